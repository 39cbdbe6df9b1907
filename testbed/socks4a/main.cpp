// kelsocks4a: a SOCKS4 and SOCKS4A proxy on loopback that grants only one
// user id, for the proxy variant that no packaged server checks.
//
//   kelsocks4a --port N --user ID [--log FILE]
//
// Once listening it prints "listening on PORT" (flushed). Each request is
// logged as one line:
//   SOCKS4A user=ID host=NAME port=N granted
//   SOCKS4 user=ID host=A.B.C.D port=N refused: REASON
// Destinations are limited to loopback, so the peer relays nothing off this
// host. SIGTERM ends it.
#include "TestbedArgs.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <thread>

namespace {

// Bounds each read of the request through SO_RCVTIMEO, so a client that connects and sends nothing
// frees its thread after this many seconds; Serve clears the limit before relaying.
constexpr int kHandshakeTimeoutS = 10;
// Relay ends both directions once a single poll waits this long with nothing readable on either
// side.
constexpr int kIdleTimeoutMs = 120000;
// Limit for the user id and the host name, not counting the ending zero. ParseArgs refuses a
// configured user id longer than this, since it could never match.
constexpr size_t kMaxField = 255;

// Second byte of the eight-byte SOCKS4 reply; only these three codes are ever sent.
enum Reply : unsigned char {
    Granted = 90,
    Failed = 91,
    UserIdsDiffer = 93,
};

struct Options {
    int port = 0;
    std::string user;
    std::string log;
};

// Set once in main before any thread starts; after that the Serve threads only read it.
std::string g_user;
FILE* g_log = stdout;
// Serializes the lines that concurrent Serve threads write, so that each line appears whole.
std::mutex g_logLock;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

// Loops because recv may return fewer bytes than asked. A closed peer, an error or an SO_RCVTIMEO
// timeout all give false.
bool ReadExact(int fd, unsigned char* buf, size_t len) {
    while (len > 0) {
        ssize_t n = recv(fd, buf, len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* buf, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
        ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A zero-ended field of the request; false when it is longer than kMaxField
// or the client stops sending.
bool ReadField(int fd, std::string& out) {
    out.clear();
    for (;;) {
        unsigned char c;
        if (!ReadExact(fd, &c, 1)) return false;
        if (c == 0) return true;
        // The check comes before the append, so a field of exactly kMaxField bytes followed by its
        // zero is accepted, while a 256th byte is refused.
        if (out.size() == kMaxField) return false;
        out.push_back(static_cast<char>(c));
    }
}

void SendReply(int fd, Reply code) {
    // Only the code is set; the port and address bytes of the reply stay zero.
    unsigned char reply[8] = {0, code, 0, 0, 0, 0, 0, 0};
    WriteAll(fd, reply, sizeof reply);
}

// Connects to host:port when host resolves to a loopback IPv4 address;
// -1 with reason otherwise.
int ConnectLoopback(const std::string& host, int port, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        reason = std::string("cannot resolve: ") + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    reason = "not on loopback";
    for (addrinfo* a = found; a; a = a->ai_next) {
        auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        if ((ntohl(sin->sin_addr.s_addr) >> 24) != 127) continue;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            reason = std::strerror(errno);
            break;
        }
        // The first successful connect wins. After a failed one the loop tries the next loopback
        // address, and reason keeps the last error.
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        reason = std::string("cannot connect: ") + std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// Copies both ways until each side has ended its sending, or nothing moves
// for kIdleTimeoutMs.
void Relay(int client, int target) {
    // ends[i] is read and ends[1 - i] is written, so index 0 copies client to target and index 1
    // copies the reverse.
    const int ends[2] = {client, target};
    bool open[2] = {true, true};
    unsigned char buf[16384];
    while (open[0] || open[1]) {
        // A finished side leaves the poll set, which would report its hang-up forever.
        pollfd fds[2] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? target : -1, POLLIN, 0}};
        int n = poll(fds, 2, kIdleTimeoutMs);
        if (n < 0 && errno == EINTR) continue;
        // A timeout (n == 0) or a poll error ends the relay, and the caller closes both sockets.
        if (n <= 0) return;
        for (int i = 0; i < 2; i++) {
            // POLLHUP and POLLERR also lead to a recv, so that recv reports the end or the error
            // and the side gets closed.
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = recv(ends[i], buf, sizeof buf, 0);
            // An interrupted recv moves on to the other side; the next poll reports this side
            // again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                open[i] = false;
                // Half-closes toward the other end so that it sees the end of data while the
                // opposite direction keeps flowing; a read error instead ends the whole relay.
                shutdown(ends[1 - i], SHUT_WR);
                if (got < 0) return;
                continue;
            }
            if (!WriteAll(ends[1 - i], buf, static_cast<size_t>(got))) return;
        }
    }
}

void Serve(int client) {
    timeval limit{kHandshakeTimeoutS, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    unsigned char head[8];
    std::string user;
    // Byte 0 is the version, byte 1 the command, bytes 2-3 the port in network order and bytes 4-7
    // the IPv4 address.
    if (!ReadExact(client, head, sizeof head) || head[0] != 4) {
        Log("bad request: not SOCKS4");
        close(client);
        return;
    }
    if (!ReadField(client, user)) {
        Log("bad request: user id cut short or too long");
        close(client);
        return;
    }
    // Big-endian, so the bytes 0x1F 0x90 give port 8080.
    int port = (head[2] << 8) | head[3];
    // 0.0.0.x with x not 0 announces a host name after the user id.
    bool named = head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] != 0;
    std::string host;
    if (named) {
        if (!ReadField(client, host) || host.empty()) {
            Log("bad request: SOCKS4A without a host name");
            close(client);
            return;
        }
    } else {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, head + 4, text, sizeof text);
        host = text;
    }
    // The user id and host are logged as received, before any check, so a refused request still
    // shows what was asked.
    std::string line = std::string(named ? "SOCKS4A" : "SOCKS4") + " user=" + user + " host=" + host +
                       " port=" + std::to_string(port);

    // Command 1 is CONNECT; any other command gets the generic failure code.
    if (head[1] != 1) {
        Log(line + " refused: only CONNECT is served");
        SendReply(client, Failed);
        close(client);
        return;
    }
    if (user != g_user) {
        Log(line + " refused: unknown user id");
        SendReply(client, UserIdsDiffer);
        close(client);
        return;
    }
    std::string reason;
    // For plain SOCKS4 the host is the dotted address text, which getaddrinfo turns into an
    // address without a lookup.
    int target = ConnectLoopback(host, port, reason);
    if (target < 0) {
        Log(line + " refused: " + reason);
        SendReply(client, Failed);
        close(client);
        return;
    }
    Log(line + " granted");
    SendReply(client, Granted);
    timeval none{0, 0};
    // Clears the handshake limit; from here only Relay's idle timeout bounds the wait.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    Relay(client, target);
    close(target);
    close(client);
}

bool ParseArgs(int argc, char** argv, Options& opt) {
    std::map<std::string, std::string> args;
    if (!ReadNamedArgs(argc, argv, {"--port", "--user", "--log"}, args)) return false;
    if (args.count("--port") && !ParsePortArg(args["--port"], opt.port)) return false;
    opt.user = args["--user"];
    opt.log = args["--log"];
    // The port defaults to 0, which lets the kernel pick one; main prints the port actually bound.
    return !opt.user.empty() && opt.user.size() <= kMaxField;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: kelsocks4a --port N --user ID [--log FILE]\n");
        return 2;
    }
    // A write to a closed peer then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    g_user = opt.user;
    if (!opt.log.empty()) {
        // Append mode keeps the lines of earlier runs that shared the log file.
        g_log = std::fopen(opt.log.c_str(), "a");
        if (!g_log) {
            std::fprintf(stderr, "kelsocks4a: cannot write %s\n", opt.log.c_str());
            return 1;
        }
    }

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Always bound to loopback; only the port comes from the arguments.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(opt.port));
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "kelsocks4a: cannot listen on port %d: %s\n", opt.port, std::strerror(errno));
        return 1;
    }
    std::printf("listening on %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    for (;;) {
        // SOCK_CLOEXEC keeps client sockets from being inherited across exec.
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // When descriptors run out, the loop sleeps 100 ms before it retries instead of
            // spinning. Any accept error not listed here ends the program.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE) usleep(100000);
                continue;
            }
            std::fprintf(stderr, "kelsocks4a: accept: %s\n", std::strerror(errno));
            return 1;
        }
        // Each client gets a detached thread. Serve closes its own sockets, so nothing joins or
        // tracks these threads.
        std::thread(Serve, client).detach();
    }
}
