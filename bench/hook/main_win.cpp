// kelbench_hook [--small]
// Many small send/recv pairs over a loopback connection, alternately with the
// traffic hooks in the import tables and without them; the figure is the
// time per call with hooks against the time without.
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
double Measure(const Pair& pair, int rounds, int size) {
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const int rounds = small ? 500 : 1500;
    const int repeats = small ? 3 : 25;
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
    Measure(pair, rounds / 10, 64);  // warm both paths
    std::vector<double> plain, hooked;
    const std::int64_t before = ProcessTraffic().sent.total.load();
    for (int r = 0; r < repeats; ++r) {
        // Alternating, and in both orders, keeps drifts of the machine out of the ratio.
        if (r % 2) plain.push_back(Measure(pair, rounds, 64));
        InstallTrafficHooks(6);
        hooked.push_back(Measure(pair, rounds, 64));
        RemoveTrafficHooks();
        if (r % 2 == 0) plain.push_back(Measure(pair, rounds, 64));
    }
    const std::int64_t counted = ProcessTraffic().sent.total.load() - before;
    if (counted != std::int64_t{64} * rounds * repeats) {
        std::fprintf(stderr, "the hooks counted %lld bytes sent, not %lld\n", static_cast<long long>(counted),
                     static_cast<long long>(std::int64_t{64} * rounds * repeats));
        return 1;
    }
    const double with = Median(hooked), without = Median(plain);
    if (with <= 0 || without <= 0) return 1;
    std::printf("hooked send/recv: %.0f ns/call against unhooked send/recv %.0f ns/call = %.3f x\n", with * 1e9,
                without * 1e9, with / without);
    closesocket(pair.a);
    closesocket(pair.b);
    WSACleanup();
    return 0;
}
