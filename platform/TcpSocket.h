// Plain blocking TCP sockets for the local relay: a listener on the loopback
// address, accepted connections, and the copy of bytes between two sockets.
// The same calls on WinSock and on POSIX sockets, so that the relay's logic
// builds and runs natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(~static_cast<SocketHandle>(0));

// Holds the socket library for the object's life (WinSock 2.2 on Windows).
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// A socket bound to 127.0.0.1:port and listening; kNoSocket when the port
// cannot be had. The port is held exclusively, so a port that another
// program listens on is never shared.
SocketHandle ListenLoopback(int port);
// Blocks until a connection arrives; kNoSocket once the listener is shut down.
SocketHandle AcceptConnection(SocketHandle listener);
// A blocking connection to 127.0.0.1:port; kNoSocket on failure.
SocketHandle ConnectLoopback(int port);
// The port a socket is bound to; 0 when unknown.
int LocalPortOf(SocketHandle socket);
// Whether an accepted connection's other end is the connected socket.
bool IsOtherEndOf(SocketHandle accepted, SocketHandle connected);

// Blocks until bytes arrive: their count, 0 at the peer's end, -1 on error.
long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size);
bool SendAll(SocketHandle socket, const char* data, std::size_t size);
// Small writes leave at once instead of waiting to be joined.
void SetNoDelay(SocketHandle socket);
void SetBlocking(SocketHandle socket);
// Ends both directions; the handle stays valid until CloseSocket. Whether
// this wakes a call blocked on the socket in another thread is not the same
// on every system: a thread that must be woken waits in WaitSockets.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);
// The last socket error as text, for logs and tests.
std::string LastSocketError();

// Calls on a socket in non-blocking mode: they never wait, so that a thread
// waits only in WaitSockets, where a SocketStop reaches it.
void SetNonBlocking(SocketHandle socket);
inline constexpr long kWouldBlock = -2;
// Bytes read (> 0), 0 at the peer's end, kWouldBlock when none are there, -1 on error.
long ReceiveNow(SocketHandle socket, char* buffer, std::size_t size);
// Bytes taken (> 0), kWouldBlock when the socket takes none now, -1 on error.
long SendNow(SocketHandle socket, const char* data, std::size_t size);
// As ReceiveNow, but the bytes stay to be received.
long PeekNow(SocketHandle socket, char* buffer, std::size_t size);

// One accept on a non-blocking listener.
enum class AcceptResult { Accepted, NoneWaiting, Failed };
AcceptResult AcceptNow(SocketHandle listener, SocketHandle& accepted);

// A signal for the threads that wait on sockets: once set, every WaitSockets
// given it returns at once, now and later. Set from any thread.
class SocketStop {
public:
    SocketStop();
    ~SocketStop();
    SocketStop(const SocketStop&) = delete;
    SocketStop& operator=(const SocketStop&) = delete;
    // False when the system gave no handle for it: nothing can wait on it.
    bool Usable() const { return wait_ != kNoSocket; }
    void Set();
    bool IsSet() const;
    SocketHandle WaitHandle() const { return wait_; }

private:
    SocketHandle wait_ = kNoSocket;  // readable once set
    SocketHandle signal_ = kNoSocket;
};

// What a thread waits for on one socket, and what it found.
struct SocketWait {
    SocketHandle socket = kNoSocket;
    bool read = false;
    bool write = false;
    // Set by WaitSockets. An error or the peer's end counts as both, so that
    // the next call on the socket tells which.
    bool readable = false;
    bool writable = false;
};
enum class WaitResult { Ready, Stopped, TimedOut, Failed };
// Waits until a socket is ready as asked, the stop is set, or timeoutMs
// passes (negative: no limit). The stop goes before readiness.
WaitResult WaitSockets(SocketWait* waits, std::size_t count, const SocketStop& stop, int timeoutMs = -1);

// Who holds the other end of a connection accepted on the loopback address,
// as the system's table of connections names its owner.
enum class PeerOwner { ThisProcess, OtherProcess, Unknown };
PeerOwner LoopbackPeerOwner(SocketHandle accepted);
