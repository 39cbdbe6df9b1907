// KelClient's local relay natively, through the real proxies of the run (the
// ctest fixture of testbed/proxies) to an echo server: every proxy type must
// carry the bytes both ways, and every path that cannot be opened must close
// the local connection and report the proxy's answer instead of hanging.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ClientDefine.h"
#include "CurlTunnel.h"
#include "EchoServer.h"
#include "IniFile.h"
#include "LogTail.h"
#include "TcpSocket.h"
#include "unitProxy.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 15000;

// Reads until want bytes came, the peer ended or the time ran out.
std::string ReadFor(SocketHandle s, std::size_t want, int timeoutMs = kWaitMs) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const long n = ReceiveSome(s, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// True when the peer closes the connection within the time.
bool ClosedWithin(SocketHandle s, int timeoutMs) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    return ReceiveSome(s, &c, 1) <= 0;
}

TProxySet Proxy(std::int32_t type, int port, std::string_view user = {}, std::string_view password = {}) {
    TProxySet p;
    p.ProxyType = type;
    p.ProxyServer = "127.0.0.1";
    p.ProxyPort = port;
    p.ProxyUser = user;
    p.ProxyPwd = password;
    return p;
}

BrowserProxySource NoBrowserProxy() {
    return [](std::string&, int&) { return false; };
}

// An HTTP proxy of the test's own, listening on the socket.
HttpProxySettings HttpProxyAt(SocketHandle listener) {
    HttpProxySettings settings;
    settings.type = HttpProxyType::Http;
    settings.host = "127.0.0.1";
    settings.port = LocalPortOf(listener);
    return settings;
}

// A connection to the relay's port from another loopback address, which a
// test's owner lookup tells apart from the relay's own and the control's.
SocketHandle ConnectFrom(const char* from, int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, from, &address.sin_addr);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (s >= 0) close(s);
        return kNoSocket;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return kNoSocket;
    }
    return s;
}

std::string PeerAddress(SocketHandle accepted) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
    return inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : "";
}

// What the start of a remote-desktop connection looks like on the wire.
const std::string kClientHello("\x03\x00\x00\x13\x0e\xe0\x00\x00\x00\x00\x00\x01\x00\x08\x00\x03\x00\x00\x00", 19);

std::size_t ConnectsIn(const std::string& proxyLog) {
    std::size_t paths = 0;
    for (std::size_t at = 0; (at = proxyLog.find("): CONNECT ", at)) != std::string::npos; ++at) ++paths;
    return paths;
}

// A port with nothing listening on it.
int DeadPort() {
    const SocketHandle s = ListenLoopback(0);
    const int port = LocalPortOf(s);
    CloseSocket(s);
    return port;
}

class Relay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path ports = fs::path(KEL_PROXY_DIR) / "ports.ini";
        if (fs::exists(ports)) ports_.LoadFromFile(ports.string());
    }

    void SetUp() override {
        ASSERT_GT(Port("http"), 0) << KEL_PROXY_DIR "/ports.ini is missing: ctest starts the proxies";
        ASSERT_GT(echo_.Port(), 0);
    }

    static int Port(const char* section) { return ports_.ReadInteger(section, "port", 0); }
    static std::string Value(const char* section, const char* key) { return ports_.ReadString(section, key); }

    // A relay on a port range of its own, so that the test does not race a
    // session for 5890.
    std::unique_ptr<TProxy> Start(const TProxySet& settings, const std::string& host = "127.0.0.1", int port = 0,
                                  BrowserProxySource browser = NoBrowserProxy()) {
        auto relay = std::make_unique<TProxy>(std::move(browser));
        relay->SetFirstPort(FirstPort());
        relay->SetProxySettings(settings);
        relay->SetOnPathFailed([this](const std::string& answer) {
            failures_++;
            if (failures_ == 1) failed_.set_value(answer);
        });
        relay->SetActive(true);
        relay->SetTargetHost(host);
        relay->SetTargetPort(port ? port : echo_.Port());
        return relay;
    }

    static int FirstPort() {
        static std::mt19937 random(std::random_device{}());
        return std::uniform_int_distribution<int>(20000, 40000)(random);
    }

    // Sends text through the relay and gives back what came back.
    static std::string Echo(const TProxy& relay, const std::string& text) {
        const SocketHandle s = ConnectLoopback(relay.LocalPort());
        if (s == kNoSocket) return "(no connection)";
        SendAll(s, text.data(), text.size());
        std::string got = ReadFor(s, text.size());
        CloseSocket(s);
        return got;
    }

    // Sends text on an open connection and gives back what came back.
    static std::string Echo(SocketHandle s, const std::string& text, int timeoutMs = kWaitMs) {
        SendAll(s, text.data(), text.size());
        return ReadFor(s, text.size(), timeoutMs);
    }

    // A connection whose path cannot be opened: the relay must close it and
    // report once; gives back the reported answer.
    std::string ExpectRefused(const TProxy& relay) {
        const SocketHandle s = ConnectLoopback(relay.LocalPort());
        EXPECT_NE(s, kNoSocket);
        SendAll(s, "hello", 5);
        EXPECT_TRUE(ClosedWithin(s, kWaitMs)) << "the local connection stayed open";
        CloseSocket(s);
        std::future<std::string> answer = failed_.get_future();
        if (answer.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
            ADD_FAILURE() << "no failure reported";
            return {};
        }
        return answer.get();
    }

    static IniFile ports_;
    EchoServer echo_;
    std::promise<std::string> failed_;
    std::atomic<int> failures_{0};
};

IniFile Relay::ports_;

TEST_F(Relay, EveryProxyTypeCarriesBytesBothWays) {
    struct Case {
        const char* section;
        TProxySet settings;
        std::string host;
        std::string logged;  // what the proxy's log shows of the path
    } cases[] = {
        {"http", Proxy(ProxyHttp, Port("http")), "127.0.0.1", "CONNECT"},
        {"http-auth", Proxy(ProxyHttp, Port("http-auth"), Value("http-auth", "user"), Value("http-auth", "password")),
         "127.0.0.1", "CONNECT"},
        {"socks4", Proxy(ProxySocks4, Port("socks4")), "127.0.0.1", "127.0.0.1." + std::to_string(echo_.Port())},
        {"socks5", Proxy(ProxySocks5, Port("socks5")), "127.0.0.1", "127.0.0.1." + std::to_string(echo_.Port())},
        {"socks4a", Proxy(ProxySocks4, Port("socks4a"), Value("socks4a", "user")), "localhost",
         "SOCKS4A user=" + Value("socks4a", "user") + " host=localhost port=" + std::to_string(echo_.Port()) +
             " granted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        LogTail log(Value(c.section, "log"));
        auto relay = Start(c.settings, c.host);
        const std::string text = std::string("through ") + c.section + std::string(3000, 'x') + '\0' + "end";
        EXPECT_EQ(Echo(*relay, text), text);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        EXPECT_EQ(failures_, 0);
    }
}

// Each local connection has its own path: two open at once both work, and
// closing one leaves the other running.
TEST_F(Relay, ConnectionsAtOnceEachGetTheirOwnPath) {
    auto relay = Start(Proxy(ProxySocks5, Port("socks5")));
    const SocketHandle first = ConnectLoopback(relay->LocalPort());
    const SocketHandle second = ConnectLoopback(relay->LocalPort());
    SendAll(first, "one", 3);
    SendAll(second, "two", 3);
    EXPECT_EQ(ReadFor(first, 3), "one");
    EXPECT_EQ(ReadFor(second, 3), "two");
    CloseSocket(first);
    SendAll(second, "again", 5);
    EXPECT_EQ(ReadFor(second, 5), "again");
    CloseSocket(second);
    EXPECT_EQ(echo_.Accepted(), 2);
}

// A megabyte each way in one go: nothing lost, nothing reordered.
TEST_F(Relay, LargeTransferArrivesWhole) {
    auto relay = Start(Proxy(ProxyHttp, Port("http")));
    std::string text(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : text) c = static_cast<char>(random());
    const SocketHandle s = ConnectLoopback(relay->LocalPort());
    std::thread writer([&] { SendAll(s, text.data(), text.size()); });
    const std::string got = ReadFor(s, text.size());
    writer.join();
    CloseSocket(s);
    EXPECT_TRUE(got == text) << got.size() << " bytes came back";
}

// The server end closing the path closes the local connection too.
TEST_F(Relay, ServerEndClosesTheLocalConnection) {
    const SocketHandle server = ListenLoopback(0);
    auto relay = Start(Proxy(ProxySocks5, Port("socks5")), "127.0.0.1", LocalPortOf(server));
    const SocketHandle s = ConnectLoopback(relay->LocalPort());
    const SocketHandle far = AcceptConnection(server);
    ASSERT_NE(far, kNoSocket);
    CloseSocket(far);
    EXPECT_TRUE(ClosedWithin(s, kWaitMs));
    CloseSocket(s);
    CloseSocket(server);
}

TEST_F(Relay, PathsThatCannotOpenCloseTheLocalConnectionAndReport) {
    struct Case {
        const char* what;
        TProxySet settings;
        int targetPort;  // 0: the echo server
        std::string answerHolds;
    } cases[] = {
        {"proxy down", Proxy(ProxyHttp, DeadPort()), 0, ""},
        {"no credentials", Proxy(ProxyHttp, Port("http-auth")), 0, "407"},
        // tinyproxy refuses wrong credentials with a 401 of its own.
        {"wrong password", Proxy(ProxyHttp, Port("http-auth"), Value("http-auth", "user"), "wrong"), 0, " 40"},
        {"target refused by the HTTP proxy", Proxy(ProxyHttp, Port("http")), DeadPort(), "HTTP/1."},
        {"SOCKS4A unknown user id", Proxy(ProxySocks4, Port("socks4a"), Value("socks4a", "user") + "x"), 0, ""},
        {"SOCKS5 target refused", Proxy(ProxySocks5, Port("socks5")), DeadPort(), ""},
        {"SOCKS4 proxy down", Proxy(ProxySocks4, DeadPort()), 0, ""},
        // Not straight to the server: that would pass the farm's proxy by.
        {"HTTP proxy without a server", Proxy(ProxyHttp, Port("http")), 0, "no HTTP proxy host"},
    };
    cases[std::size(cases) - 1].settings.ProxyServer = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failed_ = {};
        failures_ = 0;
        auto relay = Start(c.settings, "127.0.0.1", c.targetPort);
        const std::string answer = ExpectRefused(*relay);
        EXPECT_FALSE(answer.empty());
        EXPECT_NE(answer.find(c.answerHolds), std::string::npos) << answer;
        // The control reconnects on its own; the form has been told once.
        const SocketHandle again = ConnectLoopback(relay->LocalPort());
        EXPECT_TRUE(ClosedWithin(again, kWaitMs));
        CloseSocket(again);
        EXPECT_EQ(failures_, 1);
        EXPECT_EQ(echo_.Accepted(), 0);
    }
}

// Another program on the machine gets nothing out of the relay: its
// connection is closed at once, whether it speaks or not, no path goes out
// for it, and ours goes on untouched.
TEST_F(Relay, AnotherProcessIsClosedAtOnceAndGetsNoPath) {
    LogTail log(Value("http", "log"));
    auto relay = Start(Proxy(ProxyHttp, Port("http")));
    const SocketHandle ours = ConnectLoopback(relay->LocalPort());
    EXPECT_EQ(Echo(ours, "ours"), "ours");
    for (const char* send : {"echo hello >&3;", ""}) {
        SCOPED_TRACE(*send ? "speaks" : "silent");
        // bash's own connection; cat ends at the relay's close, timeout's 124
        // says it did not.
        const std::string command = "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(relay->LocalPort()) +
                                    " || exit 3; " + send + " timeout 5 cat <&3 >/dev/null 2>&1; exit $?'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 3) << "could not connect";
        EXPECT_NE(WEXITSTATUS(status), 124) << "the relay kept the connection open";
    }
    EXPECT_EQ(Echo(ours, "still ours"), "still ours");
    CloseSocket(ours);
    EXPECT_EQ(echo_.Accepted(), 1);
    EXPECT_EQ(ConnectsIn(log.Text()), 1u) << log.Text();
    EXPECT_EQ(failures_, 0) << "another process's connection is none of the session's business";
}

// A few connections at once; one more is closed at once, and a place
// freed is taken again.
TEST_F(Relay, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    auto relay = Start(Proxy(ProxySocks5, Port("socks5")));
    std::vector<SocketHandle> open;
    for (int i = 0; i < kRelayMaxConnections; ++i) {
        open.push_back(ConnectLoopback(relay->LocalPort()));
        EXPECT_EQ(Echo(open.back(), "n" + std::to_string(i)), "n" + std::to_string(i));
    }
    const SocketHandle extra = ConnectLoopback(relay->LocalPort());
    EXPECT_TRUE(ClosedWithin(extra, 3000));
    CloseSocket(extra);
    EXPECT_EQ(Echo(open.front(), "first"), "first");
    CloseSocket(open.front());
    open.erase(open.begin());
    // Its thread ends a moment after the close.
    SocketHandle again = kNoSocket;
    std::string answer;
    for (int attempt = 0; attempt < 50 && answer != "again"; ++attempt) {
        CloseSocket(again);
        again = ConnectLoopback(relay->LocalPort());
        answer = Echo(again, "again", 200);
    }
    EXPECT_EQ(answer, "again");
    CloseSocket(again);
    for (SocketHandle s : open) CloseSocket(s);
    EXPECT_EQ(failures_, 0);
}

// Where the system names none of this process's connections (here: the
// lookup names only those from 127.0.0.3), the relay holds unnamed
// connections while the control connects and serves the first that speaks;
// silence proves nothing, and strangers that connect first, more of them
// than the relay serves at once, keep nothing out. An attempt ends with the
// first of its connections served, named or not.
TEST_F(Relay, UnknownOwnersAreServedOnlyWhenTheySpeakWhileTheControlConnects) {
    std::mutex lock;
    std::deque<PeerOwner> answers;  // what the system says, call by call; then Unknown
    auto says = [&](std::initializer_list<PeerOwner> next) {
        std::lock_guard<std::mutex> guard(lock);
        answers.assign(next);
    };
    LogTail log(Value("http", "log"));
    auto relay = std::make_unique<TProxy>(NoBrowserProxy());
    relay->SetFirstPort(FirstPort());
    relay->SetOwnerLookup([&](SocketHandle accepted) {
        if (PeerAddress(accepted) == "127.0.0.3") return PeerOwner::ThisProcess;
        std::lock_guard<std::mutex> guard(lock);
        if (answers.empty()) return PeerOwner::Unknown;
        const PeerOwner owner = answers.front();
        answers.pop_front();
        return owner;
    });
    relay->SetProxySettings(Proxy(ProxyHttp, Port("http")));
    relay->SetActive(true);
    relay->SetTargetHost("127.0.0.1");
    relay->SetTargetPort(echo_.Port());
    auto refused = [&](const char* what, bool speaks = true) {
        SCOPED_TRACE(what);
        const SocketHandle s = ConnectLoopback(relay->LocalPort());
        if (speaks) SendAll(s, "hello", 5);
        EXPECT_TRUE(ClosedWithin(s, kRelayFirstBytesMs + 3000));
        CloseSocket(s);
    };

    refused("nothing expected");
    relay->ExpectConnection();
    refused("silent, and the control never comes", false);
    EXPECT_EQ(echo_.Accepted(), 0) << "a path went out for silence";
    says({PeerOwner::Unknown, PeerOwner::OtherProcess});
    refused("named another process once it spoke");
    says({});

    std::vector<SocketHandle> strangers;
    for (int i = 0; i < kRelayMaxUnnamed; ++i) strangers.push_back(ConnectLoopback(relay->LocalPort()));
    const SocketHandle control = ConnectLoopback(relay->LocalPort());
    EXPECT_EQ(Echo(control, "control"), "control") << "silent strangers that came first kept the control out";
    for (SocketHandle s : strangers) {
        EXPECT_TRUE(ClosedWithin(s, kRelayFirstBytesMs + 3000)) << "a silent stranger was kept";
        CloseSocket(s);
    }
    refused("one connection per attempt");
    relay->ExpectConnection();
    relay->EndConnecting();
    refused("the attempt is over");

    // Held when its attempt ends: whatever it sends then, it gets no path.
    relay->ExpectConnection();
    const SocketHandle late = ConnectLoopback(relay->LocalPort());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    relay->EndConnecting();
    SendAll(late, "hello", 5);
    EXPECT_TRUE(ClosedWithin(late, kRelayFirstBytesMs + 3000)) << "held past its attempt";
    CloseSocket(late);

    // A named connection served ends its attempt too: one held beside it is
    // closed at once, not at the end of the wait, and none is served after it.
    relay->ExpectConnection();
    const SocketHandle held = ConnectLoopback(relay->LocalPort());
    const SocketHandle named = ConnectFrom("127.0.0.3", relay->LocalPort());
    EXPECT_EQ(Echo(named, "named"), "named");
    EXPECT_TRUE(ClosedWithin(held, kRelayFirstBytesMs / 2)) << "still held once the attempt's connection was served";
    CloseSocket(held);
    refused("the attempt ended with the named connection");
    CloseSocket(named);

    EXPECT_EQ(Echo(control, "goes on"), "goes on");
    CloseSocket(control);
    EXPECT_EQ(echo_.Accepted(), 2);
    EXPECT_EQ(ConnectsIn(log.Text()), 2u) << log.Text();
    EXPECT_EQ(failures_, 0);
}

// Where the system names this process's connections, at once or (as Wine
// does) once they have sent, one it cannot name is a stranger's (here: those
// from 127.0.0.2): closed at once and given no path, before, during and
// after the control's attempt, however much it looks like the control. A
// silent one can be told apart only where naming is at once; elsewhere it
// goes within the wait. The control's own goes through.
TEST_F(Relay, WhereTheSystemNamesOurConnectionsAnUnnamedOneIsClosedAndGetsNoPath) {
    struct Case {
        const char* system;
        bool namesAtOnce;
    } cases[] = {{"names at once", true}, {"names once sent", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        const int paths = echo_.Accepted();
        LogTail log(Value("http", "log"));
        auto relay = std::make_unique<TProxy>(NoBrowserProxy());
        relay->SetFirstPort(FirstPort());
        relay->SetOwnerLookup([&c](SocketHandle accepted) {
            char first;
            const bool sent = recv(accepted, &first, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
            if (PeerAddress(accepted) == "127.0.0.2" || (!c.namesAtOnce && !sent)) return PeerOwner::Unknown;
            return LoopbackPeerOwner(accepted);
        });
        relay->SetProxySettings(Proxy(ProxyHttp, Port("http")));
        relay->SetActive(true);
        relay->SetTargetHost("127.0.0.1");
        relay->SetTargetPort(echo_.Port());
        // Well inside the wait that a held connection is given.
        constexpr int kAtOnceMs = kRelayFirstBytesMs / 2;
        auto stranger = [&](const char* when) {
            for (const bool speaks : {true, false}) {
                SCOPED_TRACE(std::string(when) + (speaks ? ", speaking" : ", silent"));
                const SocketHandle s = ConnectFrom("127.0.0.2", relay->LocalPort());
                ASSERT_NE(s, kNoSocket);
                if (speaks) SendAll(s, kClientHello.data(), kClientHello.size());
                EXPECT_TRUE(ClosedWithin(s, speaks || c.namesAtOnce ? kAtOnceMs : kRelayFirstBytesMs + 3000));
                CloseSocket(s);
            }
        };

        stranger("before the control's attempt");
        relay->ExpectConnection();
        stranger("while the control connects");
        const SocketHandle control = ConnectLoopback(relay->LocalPort());
        EXPECT_EQ(Echo(control, kClientHello), kClientHello);
        stranger("after the control came");
        relay->EndConnecting();
        stranger("after the attempt");
        EXPECT_EQ(Echo(control, "goes on"), "goes on");
        CloseSocket(control);
        EXPECT_EQ(echo_.Accepted() - paths, 1);
        EXPECT_EQ(ConnectsIn(log.Text()), 1u) << log.Text();
        EXPECT_EQ(failures_, 0);
    }
}

// Stopping wakes every copy, also of paths that are open and idle at both ends.
TEST_F(Relay, DestroyedWithIdleConnectionsEndsThemAndReturns) {
    auto relay = Start(Proxy(ProxyHttp, Port("http")));
    std::vector<SocketHandle> idle;
    for (const char* text : {"one", "two"}) {
        idle.push_back(ConnectLoopback(relay->LocalPort()));
        ASSERT_EQ(Echo(idle.back(), text), text);
    }
    auto destroyed = std::async(std::launch::async, [&relay] { relay.reset(); });
    if (destroyed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the relay's threads did not end";
        std::_Exit(1);  // the future would wait for ever
    }
    for (SocketHandle s : idle) {
        EXPECT_TRUE(ClosedWithin(s, kWaitMs));
        CloseSocket(s);
    }
}

// An accept that fails for a while (here: no descriptor left) is no reason
// to stop serving.
TEST_F(Relay, AcceptFailingForAWhileDoesNotEndTheRelay) {
    auto relay = Start(Proxy(ProxySocks5, Port("socks5")));
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(relay->LocalPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    // The relay wakes for it and cannot take it.
    const int connected = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    // That one may have been taken once possible, or refused when its owner
    // could not be looked up meanwhile; the next one is served.
    close(s);
    EXPECT_EQ(Echo(*relay, "later"), "later");
}

// Proxy type 1 takes the browser's proxy as an HTTP proxy without
// credentials; without one the relay connects directly.
TEST_F(Relay, BrowserTypeUsesTheBrowsersProxyOrNone) {
    const int httpPort = Port("http");
    {
        LogTail log(Value("http", "log"));
        auto relay = Start(Proxy(ProxyBrowser, Port("http-auth"), "nobody", "nothing"), "127.0.0.1", 0,
                           [httpPort](std::string& host, int& port) {
                               host = "127.0.0.1";
                               port = httpPort;
                               return true;
                           });
        EXPECT_EQ(relay->OutgoingProxy().type, HttpProxyType::Http);
        EXPECT_EQ(relay->OutgoingProxy().port, httpPort);
        EXPECT_FALSE(relay->OutgoingProxy().basicAuth);
        EXPECT_EQ(Echo(*relay, "via browser"), "via browser");
        EXPECT_NE(log.Text().find("CONNECT"), std::string::npos) << log.Text();
    }
    auto direct = Start(Proxy(ProxyBrowser, Port("http-auth")));
    EXPECT_EQ(direct->OutgoingProxy().type, HttpProxyType::Direct);
    EXPECT_EQ(Echo(*direct, "direct"), "direct");
}

// The listener binds the real socket from the first port upward: ports in
// use are passed over, and none free is an error, never port 0.
TEST(RelayPort, TakenPortsArePassedOverAndNoneFreeFails) {
    int base = 0;
    SocketHandle taken[2] = {kNoSocket, kNoSocket};
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20 && !base; ++attempt) {
        const int b = std::uniform_int_distribution<int>(41000, 60000)(random);
        taken[0] = ListenLoopback(b);
        taken[1] = ListenLoopback(b + 1);
        if (taken[0] != kNoSocket && taken[1] != kNoSocket) base = b;
        else CloseSocket(taken[0]), CloseSocket(taken[1]);
    }
    ASSERT_NE(base, 0);
    {
        TProxy relay(NoBrowserProxy());
        relay.SetFirstPort(base);
        TProxySet settings;
        settings.ProxyType = ProxySocks5;
        relay.SetProxySettings(settings);
        relay.SetActive(true);
        EXPECT_EQ(relay.LocalPort(), base + 2);
    }
    const FreePort none = FindFreePort(base, base + 1);
    EXPECT_EQ(none.socket, kNoSocket);
    EXPECT_EQ(none.port, 0);
    CloseSocket(taken[0]);
    CloseSocket(taken[1]);

    const SocketHandle last = ListenLoopback(kRelayLastPort);
    if (last != kNoSocket) {
        TProxy relay(NoBrowserProxy());
        relay.SetFirstPort(kRelayLastPort);
        EXPECT_THROW(relay.SetActive(true), std::runtime_error);
        EXPECT_EQ(relay.LocalPort(), 0);
        CloseSocket(last);
    }
}

// A proxy whose answer to CONNECT is anything but a well-formed 2xx status
// line has not opened the tunnel.
TEST(RelayAnswer, OnlyAWellFormed2xxStatusLineOpensTheTunnel) {
    struct Case {
        const char* answer;
        bool opens;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", true},
        {"HTTP/1.0 200\r\nProxy-agent: x\r\n\r\n", true},
        {"HTTP/1.1 204 No Content\r\n\r\n", true},
        {"HTTP/1.1 abc OK\r\n\r\n", false},
        {"\r\n", false},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", false},
        {"SSH-2.0-something\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const SocketHandle proxy = ListenLoopback(0);
        std::thread peer([&] {
            const SocketHandle s = AcceptConnection(proxy);
            std::string request;
            char buffer[1024];
            for (long n; request.find("\r\n\r\n") == std::string::npos &&
                         (n = ReceiveSome(s, buffer, sizeof buffer)) > 0;)
                request.append(buffer, static_cast<std::size_t>(n));
            SendAll(s, c.answer, std::strlen(c.answer));
            ReadFor(s, 1, 3000);
            CloseSocket(s);
        });
        {
            CurlTunnel tunnel;
            EXPECT_EQ(tunnel.Open(HttpProxyAt(proxy), "127.0.0.1", 9, 5000), c.opens) << tunnel.Answer();
        }
        peer.join();
        CloseSocket(proxy);
    }
    EXPECT_TRUE(IsTunnelAccepted("HTTP/1.1 200 OK"));
    EXPECT_FALSE(IsTunnelAccepted("HTTP/1.1 2000 OK"));
    EXPECT_FALSE(IsTunnelAccepted("HTTP/1.1 20"));
}

// Credentials go to an HTTP proxy only after it asked for them with a 407,
// on the same connection while the proxy keeps it open.
TEST(RelayAnswer, BasicCredentialsFollowA407Only) {
    const SocketHandle proxy = ListenLoopback(0);
    std::vector<std::string> requests;
    std::thread peer([&] {
        const SocketHandle s = AcceptConnection(proxy);
        std::string pending;
        char buffer[1024];
        for (int answered = 0; answered < 2;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const long n = ReceiveSome(s, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            requests.push_back(pending.substr(0, end));
            pending.erase(0, end + 4);
            const char* answer = answered++ == 0 ? "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                                   "Proxy-Authenticate: Basic realm=\"kel\"\r\nContent-Length: 0\r\n\r\n"
                                                 : "HTTP/1.1 200 Connection established\r\n\r\n";
            SendAll(s, answer, std::strlen(answer));
        }
        ReadFor(s, 1, 3000);
        CloseSocket(s);
    });
    HttpProxySettings settings = HttpProxyAt(proxy);
    settings.user = "relay";
    settings.password = "pass word";
    settings.basicAuth = true;
    {
        CurlTunnel tunnel;
        EXPECT_TRUE(tunnel.Open(settings, "server.example", 5872, 5000)) << tunnel.Answer();
    }
    peer.join();
    CloseSocket(proxy);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("CONNECT server.example:5872 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos) << requests[0];
    // "relay:pass word" in Base64.
    EXPECT_NE(requests[1].find("Proxy-Authorization: Basic cmVsYXk6cGFzcyB3b3Jk"), std::string::npos) << requests[1];
}

// The relay leaves the path's socket out of the session's traffic from its
// first byte, the proxy's handshake included, to its close.
TEST(RelayAnswer, ThePathsSocketIsToldOfBeforeItsFirstByteAndBeforeItsClose) {
    const SocketHandle proxy = ListenLoopback(0);
    std::atomic<SocketHandle> opened{kNoSocket}, closing{kNoSocket};
    std::atomic<bool> toldBeforeRequest{false};
    std::thread peer([&] {
        const SocketHandle s = AcceptConnection(proxy);
        std::string request;
        char buffer[1024];
        for (long n; request.find("\r\n\r\n") == std::string::npos && (n = ReceiveSome(s, buffer, sizeof buffer)) > 0;)
            request.append(buffer, static_cast<std::size_t>(n));
        toldBeforeRequest = opened.load() != kNoSocket;
        const std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
        SendAll(s, answer.data(), answer.size());
        ReadFor(s, 1, 3000);
        CloseSocket(s);
    });
    SocketHandle path = kNoSocket;
    {
        CurlTunnel tunnel;
        tunnel.SetSocketWatch({[&](SocketHandle s) { opened = s; }, [&](SocketHandle s) { closing = s; }});
        EXPECT_TRUE(tunnel.Open(HttpProxyAt(proxy), "127.0.0.1", 9, 5000)) << tunnel.Answer();
        path = tunnel.Socket();
        EXPECT_EQ(closing.load(), kNoSocket);
    }
    peer.join();
    CloseSocket(proxy);
    EXPECT_TRUE(toldBeforeRequest);
    EXPECT_EQ(opened.load(), path);
    EXPECT_EQ(closing.load(), path);
}

}  // namespace
