#include <winsock2.h>
#include <ws2tcpip.h>

#include "TcpSocket.h"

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
        // A caller that gave up before being accepted is no reason to stop.
        if (WSAGetLastError() != WSAECONNRESET) return kNoSocket;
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
