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

// Blocks until bytes arrive: their count, 0 at the peer's end, -1 on error.
long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size);
bool SendAll(SocketHandle socket, const char* data, std::size_t size);
// Small writes leave at once instead of waiting to be joined.
void SetNoDelay(SocketHandle socket);
void SetBlocking(SocketHandle socket);
// Ends both directions, which wakes every call blocked on the socket in
// another thread; the handle stays valid until CloseSocket.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);
// The last socket error as text, for logs and tests.
std::string LastSocketError();
