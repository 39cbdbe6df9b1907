#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "TcpSocket.h"

#include <vector>

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

SocketLibrary::SocketLibrary() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary() {
    if (started_) WSACleanup();
}

SocketHandle ListenLoopback(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoSocket;
    // Without it another program's socket with SO_REUSEADDR could take over
    // the port while the control talks to it.
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in address = Loopback(port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(s, SOMAXCONN) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

SocketHandle AcceptConnection(SocketHandle listener) {
    for (;;) {
        const SOCKET s = accept(Native(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) return static_cast<SocketHandle>(s);
        // A caller that gave up before being accepted is no reason to stop,
        // nor a moment without handles or buffers.
        const int error = WSAGetLastError();
        if (error == WSAEMFILE || error == WSAENOBUFS) {
            Sleep(20);
            continue;
        }
        if (error != WSAECONNRESET) return kNoSocket;
    }
}

SocketHandle ConnectLoopback(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoSocket;
    const sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

int LocalPortOf(SocketHandle socket) {
    sockaddr_in address{};
    int size = sizeof address;
    if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

bool IsOtherEndOf(SocketHandle accepted, SocketHandle connected) {
    sockaddr_in peer{}, own{};
    int size = sizeof peer;
    if (getpeername(Native(accepted), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    size = sizeof own;
    if (getsockname(Native(connected), reinterpret_cast<sockaddr*>(&own), &size) != 0) return false;
    return peer.sin_family == own.sin_family && peer.sin_addr.s_addr == own.sin_addr.s_addr &&
           peer.sin_port == own.sin_port;
}

long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int n = recv(Native(socket), buffer, chunk, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

bool SendAll(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
        const int n = send(Native(socket), data, chunk, 0);
        if (n == SOCKET_ERROR) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SetNoDelay(SocketHandle socket) {
    BOOL on = TRUE;
    setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void SetBlocking(SocketHandle socket) {
    u_long nonBlocking = 0;
    ioctlsocket(Native(socket), FIONBIO, &nonBlocking);
}

void ShutdownSocket(SocketHandle socket) { shutdown(Native(socket), SD_BOTH); }

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) closesocket(Native(socket));
}

std::string LastSocketError() { return "socket error " + std::to_string(WSAGetLastError()); }

void SetNonBlocking(SocketHandle socket) {
    u_long nonBlocking = 1;
    ioctlsocket(Native(socket), FIONBIO, &nonBlocking);
}

namespace {
long ReceiveWith(SocketHandle socket, char* buffer, std::size_t size, int flags) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int n = recv(Native(socket), buffer, chunk, flags);
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}
}  // namespace

long ReceiveNow(SocketHandle socket, char* buffer, std::size_t size) { return ReceiveWith(socket, buffer, size, 0); }

long PeekNow(SocketHandle socket, char* buffer, std::size_t size) {
    return ReceiveWith(socket, buffer, size, MSG_PEEK);
}

long SendNow(SocketHandle socket, const char* data, std::size_t size) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int n = send(Native(socket), data, chunk, 0);
    if (n > 0) return n;
    if (n == 0) return kWouldBlock;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

AcceptResult AcceptNow(SocketHandle listener, SocketHandle& accepted) {
    const SOCKET s = accept(Native(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
        accepted = static_cast<SocketHandle>(s);
        return AcceptResult::Accepted;
    }
    accepted = kNoSocket;
    // A caller that gave up before being accepted leaves nothing to take.
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) return AcceptResult::NoneWaiting;
    return AcceptResult::Failed;
}

// WSAPoll waits on sockets only: the signal is a UDP socket connected to
// itself, readable once a datagram is in. Connected, it takes datagrams from
// its own address only, so no other program can set it.
SocketStop::SocketStop() {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in address = Loopback(0);
    int size = sizeof address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return;
    }
    SetNonBlocking(static_cast<SocketHandle>(s));
    wait_ = static_cast<SocketHandle>(s);
}

SocketStop::~SocketStop() {
    if (wait_ != kNoSocket) closesocket(Native(wait_));
}

void SocketStop::Set() {
    if (wait_ == kNoSocket || IsSet()) return;
    // sendto, not send: the traffic hooks count send.
    const char mark = 1;
    sendto(Native(wait_), &mark, 1, 0, nullptr, 0);
}

bool SocketStop::IsSet() const {
    if (wait_ == kNoSocket) return false;
    WSAPOLLFD p{Native(wait_), POLLRDNORM, 0};
    return WSAPoll(&p, 1, 0) > 0;
}

WaitResult WaitSockets(SocketWait* waits, std::size_t count, const SocketStop& stop, int timeoutMs) {
    std::vector<WSAPOLLFD> fds;
    std::vector<std::size_t> index;  // waits[index[k]] is fds[k]
    for (std::size_t i = 0; i < count; ++i) {
        waits[i].readable = waits[i].writable = false;
        const SHORT events = static_cast<SHORT>((waits[i].read ? POLLRDNORM : 0) | (waits[i].write ? POLLWRNORM : 0));
        // Nothing asked: the socket must not wake the wait with its end.
        if (!events) continue;
        fds.push_back({Native(waits[i].socket), events, 0});
        index.push_back(i);
    }
    // Last: Wine waits on the last socket of the set, and a wait caught by
    // the end of its process can keep that socket open after the process is
    // gone. The stop has no peer that would wait for its end; a path to the
    // server has one.
    fds.push_back({Native(stop.WaitHandle()), POLLRDNORM, 0});
    const DWORD start = GetTickCount();
    int n;
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            const DWORD spent = GetTickCount() - start;
            left = spent >= static_cast<DWORD>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
        }
        n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), left);
        if (n != SOCKET_ERROR || WSAGetLastError() != WSAEINTR) break;
    }
    if (n == SOCKET_ERROR) return WaitResult::Failed;
    if (fds.back().revents) return WaitResult::Stopped;
    if (n == 0) return WaitResult::TimedOut;
    for (std::size_t k = 0; k < index.size(); ++k) {
        SocketWait& wait = waits[index[k]];
        const SHORT got = fds[k].revents;
        if (got & POLLNVAL) return WaitResult::Failed;
        const bool broken = got & (POLLERR | POLLHUP);
        wait.readable = wait.read && (broken || (got & POLLRDNORM));
        wait.writable = wait.write && (broken || (got & POLLWRNORM));
    }
    return WaitResult::Ready;
}

PeerOwner LoopbackPeerOwner(SocketHandle accepted) {
    sockaddr_in peer{}, local{};
    int size = sizeof peer;
    if (getpeername(Native(accepted), reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET)
        return PeerOwner::Unknown;
    size = sizeof local;
    if (getsockname(Native(accepted), reinterpret_cast<sockaddr*>(&local), &size) != 0) return PeerOwner::Unknown;
    std::vector<char> buffer;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the two calls.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        ULONG bytes = static_cast<ULONG>(buffer.size());
        result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &bytes, FALSE, AF_INET,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) buffer.resize(bytes + 16 * sizeof(MIB_TCPROW_OWNER_PID));
    }
    if (result != NO_ERROR || buffer.empty()) return PeerOwner::Unknown;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        // The peer's end: its local side is our peer, its remote side us.
        if (row.dwLocalAddr != peer.sin_addr.s_addr || static_cast<u_short>(row.dwLocalPort) != peer.sin_port ||
            row.dwRemoteAddr != local.sin_addr.s_addr || static_cast<u_short>(row.dwRemotePort) != local.sin_port)
            continue;
        // Some systems name no owner (0) until the owner has used the socket.
        if (row.dwOwningPid == 0) return PeerOwner::Unknown;
        return row.dwOwningPid == GetCurrentProcessId() ? PeerOwner::ThisProcess : PeerOwner::OtherProcess;
    }
    return PeerOwner::Unknown;
}
