#include "unitProxy.h"

#include <gtest/gtest.h>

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

}  // namespace
