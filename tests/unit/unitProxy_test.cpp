#include "unitProxy.h"

#include "EchoServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>

namespace {

// The launch-address fetch's web client: a fresh one each time, with the
// farm's user agent and connect time-out, through the farm's proxy with
// type 1 resolved to the browser's.
TEST(RelayWebClient, ApplyHttpProxyMakesAFreshClientForTheSettings) {
    TProxy relay([](std::string& host, int& port) {
        host = "browser.example";
        port = 3128;
        return true;
    });
    relay.WebClient().SetUserAgent("left over");
    TProxySet settings;
    settings.ProxyType = ProxyBrowser;
    settings.ProxyServer = "ignored.example";
    settings.ProxyUser = "someone";
    relay.ApplyHttpProxy(settings);
    EXPECT_EQ(relay.WebClient().UserAgent(), "PEVClient/2.1");
    EXPECT_EQ(relay.WebClient().ConnectTimeoutMs(), 3000);
    HttpProxySettings expected;
    expected.type = HttpProxyType::Http;
    expected.host = "browser.example";
    expected.port = 3128;
    EXPECT_EQ(relay.WebClient().Proxy(), expected);

    settings.ProxyType = ProxySocks4;
    settings.ProxyPort = 1080;
    relay.ApplyHttpProxy(settings);
    EXPECT_EQ(relay.WebClient().Proxy().type, HttpProxyType::Socks4a);
    EXPECT_EQ(relay.WebClient().Proxy().user, "someone");
    // Nothing of this listens.
    EXPECT_FALSE(relay.Active());
    EXPECT_EQ(relay.LocalPort(), 0);
}

// Stopping wakes every copy of the relay, also of paths that are open and
// idle at both ends (the echo server keeps its end open while ours is).
TEST(RelayStop, DestroyedWithIdleConnectionsEndsThemAndReturns) {
    SocketLibrary sockets;
    EchoServer server;
    ASSERT_GT(server.Port(), 0);
    auto relay = std::make_unique<TProxy>([](std::string&, int&) { return false; });
    std::mt19937 random(std::random_device{}());
    relay->SetFirstPort(std::uniform_int_distribution<int>(41000, 60000)(random));
    TProxySet direct;
    direct.ProxyType = ProxyBrowser;  // and no browser proxy: straight to the server
    relay->SetProxySettings(direct);
    relay->SetActive(true);
    relay->SetTargetHost("127.0.0.1");
    relay->SetTargetPort(server.Port());
    std::vector<SocketHandle> idle;
    for (int i = 0; i < 2; ++i) {
        // Where the system names the owner only once it has sent, the relay
        // takes a connection it was told of.
        relay->ExpectConnection();
        idle.push_back(ConnectLoopback(relay->LocalPort()));
        ASSERT_NE(idle.back(), kNoSocket);
        char c = 'x';
        ASSERT_TRUE(SendAll(idle.back(), &c, 1));
        ASSERT_EQ(ReceiveSome(idle.back(), &c, 1), 1) << "no path";
    }
    auto destroyed = std::async(std::launch::async, [&relay] { relay.reset(); });
    if (destroyed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the relay's threads did not end";
        std::_Exit(1);  // the future would wait for ever
    }
    for (SocketHandle s : idle) {
        char c;
        EXPECT_LE(ReceiveSome(s, &c, 1), 0) << "the relay's end is closed";
        CloseSocket(s);
    }
    EXPECT_EQ(server.Accepted(), 2);
}

}  // namespace
