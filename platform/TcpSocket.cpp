// POSIX sockets; the WinSock twin is TcpSocket_win.cpp.
#ifndef _WIN32
#include "TcpSocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The IPv4 loopback address and port, in network byte order as bind and connect take them.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// A peer that goes away while we write must give an error, not end the process.
SocketLibrary::SocketLibrary() : started_(true) { std::signal(SIGPIPE, SIG_IGN); }
SocketLibrary::~SocketLibrary() = default;

SocketHandle ListenLoopback(int port) {
    // SOCK_CLOEXEC keeps the socket from passing into programs this process starts.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    // Only lets a port in TIME_WAIT be bound again; a second listener on a
    // port in use still fails on Linux.
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    // Any failure closes the socket, so the caller holds nothing when kNoSocket comes back.
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(s, SOMAXCONN) != 0) {
        close(s);
        return kNoSocket;
    }
    return s;
}

SocketHandle AcceptConnection(SocketHandle listener) {
    for (;;) {
        // Blocks, recording nothing about the peer; the new socket gets SOCK_CLOEXEC as in
        // ListenLoopback.
        const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) return s;
        // Out of descriptors or memory for a moment: the caller comes later.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            usleep(20000);
            continue;
        }
        // An interrupted call, or a connection aborted before it was taken, is retried at once;
        // any other error returns kNoSocket.
        if (errno != EINTR && errno != ECONNABORTED) return kNoSocket;
    }
}

SocketHandle ConnectLoopback(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    const sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return kNoSocket;
    }
    return s;
}

// Reads the bound address, so with port 0 given to ListenLoopback this tells which port the system
// picked.
int LocalPortOf(SocketHandle socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

// The two belong together when the accepted socket's peer family, address and port equal the
// connected socket's own.
bool IsOtherEndOf(SocketHandle accepted, SocketHandle connected) {
    sockaddr_in peer{}, own{};
    socklen_t size = sizeof peer;
    if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    size = sizeof own;
    if (getsockname(connected, reinterpret_cast<sockaddr*>(&own), &size) != 0) return false;
    return peer.sin_family == own.sin_family && peer.sin_addr.s_addr == own.sin_addr.s_addr &&
           peer.sin_port == own.sin_port;
}

long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = recv(socket, buffer, size, 0);
        // A count of 0 is the peer's orderly end; only EINTR is retried, and every other failure
        // returns -1.
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

bool SendAll(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, as the SIGPIPE setting in
        // SocketLibrary also does.
        const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // send may take only part of the data; the rest goes in the next round.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SetNoDelay(SocketHandle socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void SetBlocking(SocketHandle socket) {
    const int flags = fcntl(socket, F_GETFL);
    // The flags are read and written back so that only O_NONBLOCK changes; if reading them fails,
    // nothing is changed.
    if (flags >= 0) fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
}

void ShutdownSocket(SocketHandle socket) { shutdown(socket, SHUT_RDWR); }

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) close(socket);
}

std::string LastSocketError() { return std::strerror(errno); }

void SetNonBlocking(SocketHandle socket) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags >= 0) fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

namespace {
long ReceiveWith(SocketHandle socket, char* buffer, std::size_t size, int flags) {
    for (;;) {
        const ssize_t n = recv(socket, buffer, size, flags);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
        if (errno != EINTR) return -1;
    }
}
}  // namespace

long ReceiveNow(SocketHandle socket, char* buffer, std::size_t size) { return ReceiveWith(socket, buffer, size, 0); }

long PeekNow(SocketHandle socket, char* buffer, std::size_t size) {
    return ReceiveWith(socket, buffer, size, MSG_PEEK);
}

long SendNow(SocketHandle socket, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
        if (n > 0) return static_cast<long>(n);
        // A send that takes nothing, including a request for zero bytes, reports kWouldBlock, so
        // callers never see 0 from it.
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
        if (errno != EINTR) return -1;
    }
}

AcceptResult AcceptNow(SocketHandle listener, SocketHandle& accepted) {
    const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) {
        accepted = s;
        return AcceptResult::Accepted;
    }
    // The out parameter is cleared on every path that takes nothing.
    accepted = kNoSocket;
    // A caller that gave up before being accepted leaves nothing to take.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        return AcceptResult::NoneWaiting;
    return AcceptResult::Failed;
}

// A pipe: its reading end stays readable for every waiter once a byte is in.
SocketStop::SocketStop() {
    // Both ends are non-blocking, so Set's write never blocks. The byte is never read back, so the
    // reading end stays readable once set.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wait_ = ends[0];
    signal_ = ends[1];
}

SocketStop::~SocketStop() {
    if (wait_ != kNoSocket) close(wait_);
    if (signal_ != kNoSocket) close(signal_);
}

void SocketStop::Set() {
    // Writing only when not yet set keeps repeated calls from piling bytes into the pipe.
    if (signal_ == kNoSocket || IsSet()) return;
    const char mark = 1;
    while (write(signal_, &mark, 1) < 0 && errno == EINTR) {
    }
}

bool SocketStop::IsSet() const {
    if (wait_ == kNoSocket) return false;
    pollfd p{wait_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

WaitResult WaitSockets(SocketWait* waits, std::size_t count, const SocketStop& stop, int timeoutMs) {
    std::vector<pollfd> fds;
    // The stop goes first, at index 0, so its readiness is checked before any socket's. An
    // unusable stop gives -1, which poll ignores.
    fds.push_back({stop.WaitHandle(), POLLIN, 0});
    for (std::size_t i = 0; i < count; ++i) {
        waits[i].readable = waits[i].writable = false;
        const short events = static_cast<short>((waits[i].read ? POLLIN : 0) | (waits[i].write ? POLLOUT : 0));
        // Nothing asked: the socket must not wake the wait with its end.
        fds.push_back({events ? waits[i].socket : -1, events, 0});
    }
    // The deadline is only used when timeoutMs is not negative; a negative value goes to poll
    // unchanged and waits without limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int n;
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            // Each retry waits only for what is left, rounded up. Interrupted 400.2 ms into 1000
            // ms, the next poll gets 600, not 599, so it does not wake just short of the deadline
            // and report TimedOut early.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
        }
        n = poll(fds.data(), fds.size(), left);
        if (n >= 0 || errno != EINTR) break;
    }
    if (n < 0) return WaitResult::Failed;
    // A set stop wins even when sockets are also ready.
    if (fds[0].revents) return WaitResult::Stopped;
    if (n == 0) return WaitResult::TimedOut;
    for (std::size_t i = 0; i < count; ++i) {
        const short got = fds[i + 1].revents;
        // POLLNVAL marks a handle that is not an open descriptor, and the whole wait fails.
        if (got & POLLNVAL) return WaitResult::Failed;
        const bool broken = got & (POLLERR | POLLHUP);
        waits[i].readable = waits[i].read && (broken || (got & POLLIN));
        waits[i].writable = waits[i].write && (broken || (got & POLLOUT));
    }
    return WaitResult::Ready;
}

namespace {

// "0100007F:1F90" in /proc/net/tcp: the address as the kernel holds it,
// the port in host order.
bool SameEndpoint(const std::string& text, const sockaddr_in& address) {
    // Both fields are hex. The address is compared with s_addr exactly as read; the port is
    // compared after conversion to host order.
    unsigned int ip = 0, port = 0;
    return std::sscanf(text.c_str(), "%X:%X", &ip, &port) == 2 && ip == address.sin_addr.s_addr &&
           port == ntohs(address.sin_port);
}

// The socket inode of the peer's end of an accepted connection; 0 when the
// table has no such row.
unsigned long PeerInode(const sockaddr_in& peer, const sockaddr_in& local) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line names the columns and holds no connection.
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char slot[16], own[64], remote[64], state[8], queues[40], timer[40], retransmits[16];
        unsigned long uid = 0, timeout = 0, inode = 0;
        // A row needs all ten leading fields, so a shorter or malformed line is skipped; each
        // field width stays one below its buffer's size.
        if (std::sscanf(line.c_str(), "%15s %63s %63s %7s %39s %39s %15s %lu %lu %lu", slot, own, remote, state,
                        queues, timer, retransmits, &uid, &timeout, &inode) != 10)
            continue;
        // The wanted row is the peer's own socket: its local end is our peer and its remote end is
        // us.
        if (SameEndpoint(own, peer) && SameEndpoint(remote, local)) return inode;
    }
    return 0;
}

bool ThisProcessHoldsSocket(unsigned long inode) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return false;
    // A descriptor that is a socket links to socket:[inode], so matching the link text finds the
    // socket among this process's descriptors.
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        char target[64];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink does not end the text with a zero, so only the n bytes it returned are
        // compared; "." and ".." are not links and simply fail.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && wanted == std::string_view(target, static_cast<std::size_t>(n))) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace

// Looks up the connecting socket's row in the system table, then asks whether its inode is among
// this process's descriptors; anything not found is Unknown.
PeerOwner LoopbackPeerOwner(SocketHandle accepted) {
    sockaddr_in peer{}, local{};
    socklen_t size = sizeof peer;
    if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET)
        return PeerOwner::Unknown;
    size = sizeof local;
    if (getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &size) != 0) return PeerOwner::Unknown;
    const unsigned long inode = PeerInode(peer, local);
    // Inode 0 is what PeerInode returns when no row matched.
    if (inode == 0) return PeerOwner::Unknown;
    return ThisProcessHoldsSocket(inode) ? PeerOwner::ThisProcess : PeerOwner::OtherProcess;
}
#endif
