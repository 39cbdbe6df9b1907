// kelbench_hook [--small]
// Many small send/recv pairs over a loopback connection, alternately with the
// traffic hooks in the import tables and without them; the figure is the
// time per call with hooks against the time without, and their difference
// per call. Under Wine one loopback call costs tens of microseconds, which
// hides the hook's own cost: a second figure times send and recv of an
// invalid socket, which the system refuses at once without I/O. That shows
// the indirection by itself (the redirected import, the hook's call on and
// its look at the result): a refused call counts nothing, so the counting of
// bytes is in the first figure only.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "uCltNetSpd.h"
#include "uTransRateHookNew.h"

namespace {

struct Pair {
    SOCKET a = INVALID_SOCKET;
    SOCKET b = INVALID_SOCKET;
};

bool Connect(Pair& pair) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    pair.a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connect(pair.a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    pair.b = accept(listener, nullptr, nullptr);
    closesocket(listener);
    BOOL on = TRUE;
    setsockopt(pair.a, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return pair.b != INVALID_SOCKET;
}

// Seconds per call for `rounds` send/recv pairs of `size` bytes.
double Transfer(const Pair& pair, int rounds, int size) {
    std::vector<char> out(size, 'x'), in(size);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (send(pair.a, out.data(), size, 0) != size) return -1;
        for (int got = 0; got < size;) {
            const int n = recv(pair.b, in.data() + got, size - got, 0);
            if (n <= 0) return -1;
            got += n;
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / (2.0 * rounds);
}

// Seconds per call for `rounds` send/recv pairs that the system refuses at
// once: the socket is none.
double Refused(const Pair&, int rounds, int size) {
    std::vector<char> buffer(size, 'x');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (send(INVALID_SOCKET, buffer.data(), size, 0) != SOCKET_ERROR) return -1;
        if (recv(INVALID_SOCKET, buffer.data(), size, 0) != SOCKET_ERROR) return -1;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / (2.0 * rounds);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double hooked = 0;    // seconds per call
    double unhooked = 0;  // seconds per call
};

// Alternating, and in both orders, keeps drifts of the machine out of the ratio.
template <class Measure>
Figures Compare(const Pair& pair, int rounds, int repeats, Measure measure) {
    std::vector<double> plain, hooked;
    for (int r = 0; r < repeats; ++r) {
        if (r % 2) plain.push_back(measure(pair, rounds, 64));
        InstallTrafficHooks(6);
        hooked.push_back(measure(pair, rounds, 64));
        RemoveTrafficHooks();
        if (r % 2 == 0) plain.push_back(measure(pair, rounds, 64));
    }
    // A failed call anywhere fails the figure.
    if (*std::min_element(plain.begin(), plain.end()) < 0 || *std::min_element(hooked.begin(), hooked.end()) < 0)
        return {-1, -1};
    return {Median(hooked), Median(plain)};
}

void Report(const char* figure, const char* anchor, const Figures& f) {
    std::printf("%s: %.0f ns/call against %s %.0f ns/call = %.3f x (%+.0f ns per call)\n", figure, f.hooked * 1e9,
                anchor, f.unhooked * 1e9, f.hooked / f.unhooked, (f.hooked - f.unhooked) * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const int rounds = small ? 500 : 1500;
    const int repeats = small ? 3 : 25;
    const int refusedRounds = small ? 2000 : 50000;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    Pair pair;
    if (!Connect(pair)) {
        std::fprintf(stderr, "no loopback connection\n");
        return 77;
    }
    if (!InstallTrafficHooks(6)) {
        std::fprintf(stderr, "the hooks could not be installed\n");
        return 1;
    }
    RemoveTrafficHooks();
    Transfer(pair, rounds / 10, 64);  // warm both paths
    Refused(pair, rounds / 10, 64);
    const std::int64_t before = ProcessTraffic().sent.total.load();
    const Figures transfer = Compare(pair, rounds, repeats, Transfer);
    const std::int64_t counted = ProcessTraffic().sent.total.load() - before;
    if (counted != std::int64_t{64} * rounds * repeats) {
        std::fprintf(stderr, "the hooks counted %lld bytes sent, not %lld\n", static_cast<long long>(counted),
                     static_cast<long long>(std::int64_t{64} * rounds * repeats));
        return 1;
    }
    const Figures refused = Compare(pair, refusedRounds, repeats, Refused);
    if (transfer.hooked <= 0 || transfer.unhooked <= 0 || refused.hooked <= 0 || refused.unhooked <= 0) return 1;
    Report("hooked send/recv on loopback", "unhooked send/recv", transfer);
    Report("hook's indirection alone, send/recv without I/O (an invalid socket, refused at once, so nothing is "
           "counted)",
           "unhooked", refused);
    closesocket(pair.a);
    closesocket(pair.b);
    WSACleanup();
    return 0;
}
