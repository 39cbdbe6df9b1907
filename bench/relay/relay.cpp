// Throughput and round-trip time of small messages through the local relay
// as the native build compiles it (the same TProxy code as KelClient's, on
// Linux sockets; the Windows build's relay is not measured here) over an
// HTTP CONNECT tunnel of tinyproxy to an echo server,
// against socat over the same proxy path and against a direct loopback
// connection, measured side by side in one run. tinyproxy caps both proxied
// paths far below loopback, which hides the relay's own cost, so a second
// pair compares the relay's copying alone: TProxy without a proxy (it then
// connects straight to the server) against socat forwarding straight to it.
//   bench_relay --proxies DIR [--small]
// DIR holds testbed/proxies' start-proxies and stop-proxies; socat must be
// installed (the run is skipped with 77 otherwise).
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EchoServer.h"
#include "IniFile.h"
#include "TcpSocket.h"
#include "unitProxy.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSkipped = 77;

struct Sizes {
    std::size_t bytes;
    int roundTrips;
    int rounds;  // each figure is the best of this many rounds
};

bool ReadExactly(SocketHandle s, char* buffer, std::size_t size) {
    while (size > 0) {
        const long n = ReceiveSome(s, buffer, size);
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes per second of a transfer sent through port and echoed back; the
// reader runs beside the writer, so both directions are busy at once.
double Throughput(int port, std::size_t bytes) {
    const SocketHandle s = ConnectLoopback(port);
    if (s == kNoSocket) return 0;
    SetNoDelay(s);
    const std::vector<char> data(64 * 1024, 'r');
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < bytes; sent += data.size())
            if (!SendAll(s, data.data(), std::min(data.size(), bytes - sent))) return;
    });
    std::vector<char> buffer(64 * 1024);
    std::size_t got = 0;
    while (got < bytes) {
        const long n = ReceiveSome(s, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    CloseSocket(s);
    return got == bytes ? static_cast<double>(bytes) / seconds : 0;
}

// Mean microseconds for a 64-byte message to go out and come back.
double RoundTrip(int port, int count) {
    const SocketHandle s = ConnectLoopback(port);
    if (s == kNoSocket) return 0;
    SetNoDelay(s);
    char message[64] = "ping";
    char answer[64];
    // The first exchange opens the path through the proxy: not measured.
    if (!SendAll(s, message, sizeof message) || !ReadExactly(s, answer, sizeof answer)) return 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!SendAll(s, message, sizeof message) || !ReadExactly(s, answer, sizeof answer)) return 0;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
    CloseSocket(s);
    return us;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveSocat() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

// socat listening on port and forwarding every connection to the target,
// through the proxy when there is one (proxyPort not 0).
pid_t StartSocat(int port, int proxyPort, int targetPort) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay";
        const std::string connect = proxyPort != 0 ? "PROXY:127.0.0.1:127.0.0.1:" + std::to_string(targetPort) +
                                                         ",proxyport=" + std::to_string(proxyPort) + ",nodelay"
                                                   : "TCP:127.0.0.1:" + std::to_string(targetPort) + ",nodelay";
        // socat copies 8 KB at a step unless told more, which would make it the
        // limit of a path without the proxy; the relay's and the benchmark's
        // own steps are 64 KB.
        execlp("socat", "socat", "-b", "65536", listen.c_str(), connect.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool WaitListening(int port) {
    for (int i = 0; i < 200; ++i) {
        const SocketHandle s = ConnectLoopback(port);
        if (s != kNoSocket) {
            CloseSocket(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void Report(const std::string& figure, double value, const char* unit, const char* anchor, double anchorValue) {
    std::printf("%s: %.1f %s against %s %.1f %s = %.2f x\n", figure.c_str(), value, unit, anchor, anchorValue, unit,
                anchorValue > 0 ? value / anchorValue : 0.0);
}

// One path's best figures over the rounds.
struct PathFigures {
    int port = 0;
    double bytesPerSecond = 0;
    double roundTripUs = 0;

    void Measure(std::size_t bytes, int roundTrips) {
        const double bps = Throughput(port, bytes);
        const double us = RoundTrip(port, roundTrips);
        if (bytesPerSecond == 0 || bps > bytesPerSecond) bytesPerSecond = bps;
        if (roundTripUs == 0 || (us > 0 && us < roundTripUs)) roundTripUs = us;
        if (bps == 0 || us == 0) failed = true;
    }
    bool failed = false;
};

// A relay of the same code as KelClient's, to the target, through the proxy
// settings given.
std::unique_ptr<TProxy> StartRelay(const TProxySet& settings, int targetPort) {
    auto relay = std::make_unique<TProxy>([](std::string&, int&) { return false; });
    relay->SetProxySettings(settings);
    relay->SetActive(true);
    relay->SetTargetHost("127.0.0.1");
    relay->SetTargetPort(targetPort);
    return relay;
}

// A socat on a free port from `from` upward; 0 when it did not listen.
int StartSocatOnFreePort(int from, int proxyPort, int targetPort, std::vector<pid_t>& started) {
    const FreePort free = FindFreePort(from);
    CloseSocket(free.socket);
    started.push_back(StartSocat(free.port, proxyPort, targetPort));
    return WaitListening(free.port) ? free.port : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string proxies;
    Sizes sizes{128u << 20, 10000, 3};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--small") sizes = {1u << 20, 200, 1};
        else if (arg == "--proxies" && i + 1 < argc) proxies = argv[++i];
    }
    if (proxies.empty()) {
        std::fprintf(stderr, "usage: bench_relay --proxies DIR [--small]\n");
        return 2;
    }
    if (!HaveSocat()) {
        std::fprintf(stderr, "bench_relay: socat is not installed; skipped\n");
        return kSkipped;
    }
    SocketLibrary sockets;
    const fs::path work = fs::temp_directory_path() / ("kel-bench-relay-" + std::to_string(getpid()));
    if (!Run("'" + proxies + "/start-proxies' '" + work.string() + "' >/dev/null")) {
        std::fprintf(stderr, "bench_relay: the proxies did not start\n");
        return 1;
    }
    IniFile ports;
    ports.LoadFromFile((work / "ports.ini").string());
    const int proxyPort = ports.ReadInteger("http", "port", 0);

    EchoServer echo;
    TProxySet proxied;
    proxied.ProxyType = ProxyHttp;
    proxied.ProxyServer = "127.0.0.1";
    proxied.ProxyPort = proxyPort;
    TProxySet direct;
    direct.ProxyType = ProxyNone;
    const std::unique_ptr<TProxy> relay = StartRelay(proxied, echo.Port());
    const std::unique_ptr<TProxy> directRelay = StartRelay(direct, echo.Port());

    std::vector<pid_t> socats;
    PathFigures viaRelay{relay->LocalPort()}, viaSocat, plain{echo.Port()};
    PathFigures viaDirectRelay{directRelay->LocalPort()}, viaDirectSocat;
    viaSocat.port = StartSocatOnFreePort(std::max(relay->LocalPort(), directRelay->LocalPort()) + 1, proxyPort,
                                         echo.Port(), socats);
    viaDirectSocat.port = StartSocatOnFreePort(viaSocat.port + 1, 0, echo.Port(), socats);
    int status = 0;
    if (viaSocat.port == 0 || viaDirectSocat.port == 0) {
        std::fprintf(stderr, "bench_relay: socat did not listen\n");
        status = 1;
    } else {
        // Interleaved rounds, so that a busy moment of the machine hits every path.
        for (int round = 0; round < sizes.rounds; ++round)
            for (PathFigures* path : {&viaRelay, &viaSocat, &plain, &viaDirectRelay, &viaDirectSocat})
                path->Measure(sizes.bytes, sizes.roundTrips);
        if (viaRelay.failed || viaSocat.failed || plain.failed || viaDirectRelay.failed || viaDirectSocat.failed) {
            std::fprintf(stderr, "bench_relay: a transfer failed\n");
            status = 1;
        } else {
            const double mb = 1024.0 * 1024.0;
            Report("native build's relay, throughput through tinyproxy", viaRelay.bytesPerSecond / mb, "MB/s",
                   "socat through it",
                   viaSocat.bytesPerSecond / mb);
            Report("native build's relay, throughput through tinyproxy", viaRelay.bytesPerSecond / mb, "MB/s",
                   "direct loopback",
                   plain.bytesPerSecond / mb);
            Report("native build's relay, round trip through tinyproxy", viaRelay.roundTripUs, "us", "socat through it",
                   viaSocat.roundTripUs);
            Report("native build's relay, round trip through tinyproxy", viaRelay.roundTripUs, "us", "direct loopback",
                   plain.roundTripUs);
            Report("native build's relay, throughput without a proxy (its copying alone)",
                   viaDirectRelay.bytesPerSecond / mb, "MB/s",
                   "socat forwarding", viaDirectSocat.bytesPerSecond / mb);
            Report("native build's relay, throughput without a proxy", viaDirectRelay.bytesPerSecond / mb, "MB/s",
                   "direct loopback",
                   plain.bytesPerSecond / mb);
            Report("native build's relay, round trip without a proxy (its copying alone)", viaDirectRelay.roundTripUs,
                   "us", "socat forwarding", viaDirectSocat.roundTripUs);
            Report("native build's relay, round trip without a proxy", viaDirectRelay.roundTripUs, "us",
                   "direct loopback",
                   plain.roundTripUs);
        }
    }
    for (pid_t socat : socats) {
        kill(socat, SIGTERM);
        waitpid(socat, nullptr, 0);
    }
    relay->SetActive(false);
    directRelay->SetActive(false);
    Run("'" + proxies + "/stop-proxies' '" + work.string() + "' >/dev/null");
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
