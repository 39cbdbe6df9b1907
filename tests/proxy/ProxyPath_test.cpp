// Farm requests through real proxies: each request must reach the farm
// emulator through the proxy that its farm record names, and each proxy's own
// record must show that it carried it. The proxies are started for the whole
// run by testbed/proxies/start-proxies (a ctest fixture) and found through
// their ports.ini; the farm emulator is started here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "LogTail.h"
#include "ScratchFolder.h"
#include "ClientDefine.h"
#include "FarmEmulator.h"
#include "IniFile.h"
#include "UnitProxyClient.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPolicy = "8,y,y,y,n";


class ProxyPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fs::path ports = fs::path(KEL_PROXY_DIR) / "ports.ini";
        if (!fs::exists(ports)) {
            setupError_ = ports.string() + " is missing: run testbed/proxies/start-proxies " KEL_PROXY_DIR
                          " --socks4a <kelsocks4a> first (ctest does so)";
            return;
        }
        ports_.LoadFromFile(ports.string());
        farmDir_ = fs::temp_directory_path() / ("kel-proxy-farm-" + std::to_string(getpid()));
        fs::create_directories(farmDir_);
        std::ofstream(farmDir_ / "farm.ini", std::ios::binary) << "[Farm]\nAuthType=0\nPwdPolicy=" << kPolicy << "\n";
        farmLog_ = farmDir_ / "requests.log";
        farm_ = new FarmEmulator(KEL_FARM_EXE, (farmDir_ / "farm.ini").string(), farmLog_.string());
        if (!farm_->Running()) setupError_ = farm_->Error();
    }

    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
        std::error_code ignored;
        fs::remove_all(farmDir_, ignored);
    }

    void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

    static std::string Ports(const char* section, const char* key) { return ports_.ReadString(section, key); }
    static int ProxyPort(const char* section) { return ports_.ReadInteger(section, "port", 0); }
    static fs::path ProxyLog(const char* section) { return Ports(section, "log"); }

    // A farm on the emulator, reached through the given proxy.
    static TFarm Farm(std::int32_t type, std::string_view server = {}, int port = 0, std::string_view user = {},
                      std::string_view pwd = {}) {
        TFarm farm;
        farm.FarmProtocol = "http";
        farm.FarmHost = "127.0.0.1";
        farm.FarmPort = farm_->Port();
        farm.ProxySet.ProxyType = type;
        farm.ProxySet.ProxyServer = server;
        farm.ProxySet.ProxyPort = port;
        farm.ProxySet.ProxyUser = user;
        farm.ProxySet.ProxyPwd = pwd;
        return farm;
    }

    // One farm request whose user name marks it in every log; the farm's
    // result, and the farm's log entry of it (empty when none arrived).
    static int Request(TProxyClient& client, TFarm farm, const std::string& marker, std::string& farmEntry) {
        farm.UserName = marker;
        LogTail farmLog(farmLog_);
        std::string policy, msgId, msgDesc;
        int result = client.GetPwdPolicy(farm, policy, msgId, msgDesc);
        if (result == 0) {
            EXPECT_EQ(policy, kPolicy);
        }
        farmEntry = EntryWith(farmLog.Text(), "User=" + marker + " ");
        return result;
    }

    // The farm log's entry (">>> ... <<<") that holds the text.
    static std::string EntryWith(const std::string& log, const std::string& text) {
        size_t at = log.find(text);
        if (at == std::string::npos) return {};
        size_t begin = log.rfind(">>> ", at);
        if (begin == std::string::npos) begin = 0;
        size_t end = log.find("<<<", at);
        return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }

    // danted's log lines of connections opened to the farm; each ends with
    // the destination address.
    static int SocksConnectsToFarm(const std::string& log) {
        const std::string target = " 127.0.0.1." + std::to_string(farm_->Port());
        std::istringstream lines(log);
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("tcp/connect [: ") != std::string::npos && line.ends_with(target)) count++;
        return count;
    }

    static IniFile ports_;
    static FarmEmulator* farm_;
    static fs::path farmDir_;
    static fs::path farmLog_;
    static std::string setupError_;
};

IniFile ProxyPath::ports_;
FarmEmulator* ProxyPath::farm_ = nullptr;
fs::path ProxyPath::farmDir_;
fs::path ProxyPath::farmLog_;
std::string ProxyPath::setupError_;

BrowserProxySource NoBrowserProxy() {
    return [](std::string&, int&) { return false; };
}

TEST_F(ProxyPath, DirectRequestPassesNoProxy) {
    TProxyClient client(NoBrowserProxy());
    std::string entry;
    ASSERT_EQ(Request(client, Farm(ProxyNone), "direct", entry), 0);
    EXPECT_NE(entry.find("User-Agent: PEVClient/2.1"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Via:"), std::string::npos) << entry;
}

TEST_F(ProxyPath, HttpProxyWithoutAuthenticationCarriesTheRequest) {
    TProxyClient client(NoBrowserProxy());
    LogTail proxyLog(ProxyLog("http"));
    std::string entry;
    ASSERT_EQ(Request(client, Farm(ProxyHttp, "127.0.0.1", ProxyPort("http")), "via-http", entry), 0)
        << client.LastError();
    EXPECT_NE(entry.find("Via: 1.1 kel-http "), std::string::npos) << entry;
    EXPECT_NE(entry.find("User-Agent: PEVClient/2.1"), std::string::npos) << entry;
    const std::string forwarded = "GET http://127.0.0.1:" + std::to_string(farm_->Port()) + "/KELAGENT.xgi?";
    EXPECT_NE(proxyLog.Text().find(forwarded), std::string::npos) << proxyLog.Text();
}

// Only the right credentials pass, and the farm never sees a refused request.
TEST_F(ProxyPath, HttpProxyWithBasicAuthenticationNeedsTheRightPassword) {
    const std::string user = Ports("http-auth", "user"), password = Ports("http-auth", "password");
    ASSERT_FALSE(password.empty());
    struct Case {
        const char* marker;
        std::string user, password;
        int result;
    } cases[] = {
        {"auth-right", user, password, 0},
        {"auth-wrong", user, password + "x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        TProxyClient client(NoBrowserProxy());
        LogTail proxyLog(ProxyLog("http-auth"));
        std::string entry;
        EXPECT_EQ(Request(client, Farm(ProxyHttp, "127.0.0.1", ProxyPort("http-auth"), c.user, c.password),
                          c.marker, entry),
                  c.result);
        // The proxy saw every attempt.
        EXPECT_NE(proxyLog.Text().find(std::string("User=") + c.marker + " "), std::string::npos);
        if (c.result == 0) {
            EXPECT_NE(entry.find("Via: 1.1 kel-http-auth "), std::string::npos) << entry;
            // The credentials are the proxy's and stop there.
            EXPECT_EQ(entry.find("Proxy-Authorization"), std::string::npos) << entry;
        } else {
            EXPECT_EQ(entry, "");
            EXPECT_NE(client.LastError(), "");
        }
    }
}

// The credentials go with the first request, unasked: the proxy without
// authentication never asks, and passes them on to the farm. Blanks and
// control characters alone count as no credentials.
TEST_F(ProxyPath, BasicCredentialsGoUnaskedUnlessBlank) {
    struct Case {
        const char* marker;
        const char* user;
        const char* password;
        const char* header;  // nullptr: none sent
    } cases[] = {
        {"basic-both", "kel", "pw", "Proxy-Authorization: Basic a2VsOnB3"},
        {"basic-pwd-only", "", "pw", "Proxy-Authorization: Basic OnB3"},
        {"basic-blank", "  ", " \t", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        TProxyClient client(NoBrowserProxy());
        std::string entry;
        ASSERT_EQ(Request(client, Farm(ProxyHttp, "127.0.0.1", ProxyPort("http"), c.user, c.password), c.marker,
                          entry),
                  0)
            << client.LastError();
        if (c.header) {
            EXPECT_NE(entry.find(c.header), std::string::npos) << entry;
        } else {
            EXPECT_EQ(entry.find("Proxy-Authorization"), std::string::npos) << entry;
        }
    }
}

// Each danted instance passes only its own SOCKS version, so a request that
// arrives at the farm proves the version spoken. SOCKS5 is offered no
// password authentication even when the record holds credentials.
TEST_F(ProxyPath, SocksProxiesCarryTheRequestInTheirVersion) {
    struct Case {
        const char* section;
        std::int32_t type;
        const char* user;
        const char* password;
    } cases[] = {
        {"socks4", ProxySocks4, "", ""},
        {"socks5", ProxySocks5, "someone", "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        TProxyClient client(NoBrowserProxy());
        LogTail proxyLog(ProxyLog(c.section));
        std::string entry;
        ASSERT_EQ(Request(client, Farm(c.type, "127.0.0.1", ProxyPort(c.section), c.user, c.password),
                          std::string("via-") + c.section, entry),
                  0)
            << client.LastError();
        EXPECT_NE(entry, "");
        EXPECT_EQ(SocksConnectsToFarm(proxyLog.Text()), 1) << proxyLog.Text();
    }
}

// With a user name, type 3 speaks SOCKS4A: the proxy gets the farm's host
// name to resolve and the user name as the user id, which the peer checks.
TEST_F(ProxyPath, Socks4aCarriesTheHostNameAndTheUserId) {
    const std::string user = Ports("socks4a", "user");
    ASSERT_FALSE(user.empty());
    const std::string target = " port=" + std::to_string(farm_->Port());
    struct Case {
        const char* marker;
        std::string user;
        int result;
        std::string logged;
    } cases[] = {
        {"via-socks4a", user, 0, "SOCKS4A user=" + user + " host=localhost" + target + " granted"},
        {"socks4a-stranger", user + "x", -1,
         "SOCKS4A user=" + user + "x host=localhost" + target + " refused: unknown user id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        TProxyClient client(NoBrowserProxy());
        LogTail proxyLog(ProxyLog("socks4a"));
        TFarm farm = Farm(ProxySocks4, "127.0.0.1", ProxyPort("socks4a"), c.user);
        farm.FarmHost = "localhost";
        std::string entry;
        EXPECT_EQ(Request(client, farm, c.marker, entry), c.result) << client.LastError();
        EXPECT_NE(proxyLog.Text().find(c.logged), std::string::npos) << proxyLog.Text();
        EXPECT_EQ(entry.empty(), c.result != 0) << entry;
    }
}

// Type 1 takes the browser's proxy as an HTTP proxy without credentials and
// ignores the record's own server; no browser proxy means a direct request.
TEST_F(ProxyPath, BrowserProxyTypeUsesTheBrowsersHttpProxy) {
    const int httpPort = ProxyPort("http");
    TProxyClient viaBrowser([&](std::string& host, int& port) {
        host = "127.0.0.1";
        port = httpPort;
        return true;
    });
    TFarm farm = Farm(ProxyBrowser, "127.0.0.1", ProxyPort("http-auth"), "nobody", "nothing");
    LogTail proxyLog(ProxyLog("http"));
    std::string entry;
    ASSERT_EQ(Request(viaBrowser, farm, "via-browser", entry), 0) << viaBrowser.LastError();
    EXPECT_NE(entry.find("Via: 1.1 kel-http "), std::string::npos) << entry;
    EXPECT_NE(proxyLog.Text().find("User=via-browser "), std::string::npos);

    TProxyClient noBrowser(NoBrowserProxy());
    ASSERT_EQ(Request(noBrowser, farm, "browser-none", entry), 0) << noBrowser.LastError();
    EXPECT_EQ(entry.find("Via:"), std::string::npos) << entry;
}

// The proxy exclusions of the environment belong to other programs: the
// farm's record alone decides, also for a farm on this very machine.
TEST_F(ProxyPath, NoProxyVariablesLeaveTheFarmsProxyInPlace) {
    struct Variables {
        Variables() {
            for (const char* name : {"NO_PROXY", "no_proxy"}) setenv(name, "*,127.0.0.1,localhost", 1);
        }
        ~Variables() {
            for (const char* name : {"NO_PROXY", "no_proxy"}) unsetenv(name);
        }
    } variables;
    TProxyClient client(NoBrowserProxy());
    std::string entry;
    ASSERT_EQ(Request(client, Farm(ProxyHttp, "127.0.0.1", ProxyPort("http")), "no-proxy-http", entry), 0)
        << client.LastError();
    EXPECT_NE(entry.find("Via: 1.1 kel-http "), std::string::npos) << entry;

    LogTail socksLog(ProxyLog("socks5"));
    ASSERT_EQ(Request(client, Farm(ProxySocks5, "127.0.0.1", ProxyPort("socks5")), "no-proxy-socks5", entry), 0)
        << client.LastError();
    EXPECT_EQ(SocksConnectsToFarm(socksLog.Text()), 1) << socksLog.Text();
}

// One client serves requests through different proxies in turn: nothing of
// the previous request's proxy carries over.
TEST_F(ProxyPath, EachRequestUsesOnlyItsOwnProxy) {
    TProxyClient client(NoBrowserProxy());
    std::string entry;
    ASSERT_EQ(Request(client, Farm(ProxyHttp, "127.0.0.1", ProxyPort("http")), "turn-http", entry), 0);
    EXPECT_NE(entry.find("Via: 1.1 kel-http "), std::string::npos) << entry;

    LogTail socksLog(ProxyLog("socks5"));
    ASSERT_EQ(Request(client, Farm(ProxySocks5, "127.0.0.1", ProxyPort("socks5")), "turn-socks5", entry), 0);
    EXPECT_EQ(entry.find("Via:"), std::string::npos) << entry;
    EXPECT_EQ(SocksConnectsToFarm(socksLog.Text()), 1) << socksLog.Text();

    LogTail socksAfter(ProxyLog("socks5"));
    ASSERT_EQ(Request(client, Farm(ProxyNone), "turn-direct", entry), 0);
    EXPECT_EQ(entry.find("Via:"), std::string::npos) << entry;
    EXPECT_EQ(SocksConnectsToFarm(socksAfter.Text()), 0) << socksAfter.Text();
}

}  // namespace
