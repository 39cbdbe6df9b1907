// The farm requests of the Windows build (its own libcurl, WinSock) against
// the native farm emulator and the real proxies, run under Wine by
// run-with-peers, which passes the peers' ports, credentials and log files
// through the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "LogTail.h"
#include "ScratchFolder.h"
#include "AppList.h"
#include "ClientDefine.h"
#include "UnitProxyClient.h"

namespace {

constexpr const char* kAlicePwd = "5ebe2294ecd0e0f08eab7690d2a6ee69";
// Long enough for a loaded host, short enough that a silent peer fails the
// test well within the launcher's bound.
constexpr long kReceiveTimeoutMs = 15000;

std::string Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

// A value of the proxies' ports.ini, as the launcher exported it.
std::string ProxyValue(const std::string& section, const std::string& key) {
    return Env("KEL_PROXY_" + section + "_" + key);
}


// The farm log's entry (">>> ... <<<") that holds the text; empty when none.
std::string EntryWith(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return {};
    size_t begin = log.rfind(">>> ", at);
    if (begin == std::string::npos) begin = 0;
    const size_t end = log.find("<<<", at);
    return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string PathOf(const std::string& url) { return url.substr(url.find('/', std::string("http://").size())); }

BrowserProxySource NoBrowserProxy() {
    return [](std::string&, int&) { return false; };
}

class WineFarm : public ::testing::Test {
protected:
    void SetUp() override {
        farmPort_ = std::atoi(Env("KEL_FARM_PORT").c_str());
        farmLog_ = Env("KEL_FARM_LOG");
        ASSERT_TRUE(farmPort_ > 0 && !farmLog_.empty())
            << "no farm emulator in the environment: run this program through tests/winefarm/run-with-peers";
        client_.SetReceiveTimeoutMs(kReceiveTimeoutMs);
    }

    TFarm Farm(std::string_view user = "alice", std::string_view pwd = kAlicePwd) const {
        TFarm farm;
        farm.FarmProtocol = "http";
        farm.FarmHost = "127.0.0.1";
        farm.FarmPort = farmPort_;
        farm.UserName = user;
        farm.PassWord = pwd;
        farm.PwdPolicy = "8,y,y,y,n";
        return farm;
    }

    int farmPort_ = 0;
    std::string farmLog_;
    TProxyClient client_{NoBrowserProxy()};
};

// Each request leaves exactly its template's request line in the farm's log,
// and its answer is read.
TEST_F(WineFarm, EveryRequestReachesTheFarmAsBuiltAndReadsItsAnswer) {
    TFarm farm = Farm();
    farm.DefaultAppID = "notepad";
    // The password change has its own user, so that alice's password holds.
    const TFarm carol = Farm("carol");
    const std::string language = client_.LanguageCode();
    const std::string autoLogin = ScratchFolder::Read(KEL_WINEFARM_DATA "/autologin.txt");
    ASSERT_FALSE(autoLogin.empty());
    std::string id, desc;

    const struct {
        const char* name;
        std::function<int()> call;  // the request, with checks of what it read
        int result;
        std::string url;
        const char* method;
    } requests[] = {
        {"GetApplication",
         [&] {
             TKELFile kel;
             const int result = client_.GetApplication(farm, kel, id, desc);
             EXPECT_EQ(kel.ServerIP, "10.0.0.1");
             EXPECT_EQ(kel.App_name, "Notepad");
             return result;
         },
         0, ApplicationRequestUrl(farm, language), "GET"},
        {"GetAuthType",
         [&] {
             std::int32_t authType = -1;
             const int result = client_.GetAuthType(farm, authType);
             EXPECT_EQ(authType, 2);
             return result;
         },
         0, AuthTypeRequestUrl(farm), "GET"},
        {"GetAppList",
         [&] {
             TAppList list;
             TFarm logon = farm;
             const int result = client_.GetAppList(logon, list, id, desc);
             EXPECT_EQ(list.size(), 3u);
             return result;
         },
         0, AppListRequestUrl(farm, language), "GET"},
        {"ChangePassword",
         [&] { return client_.ChangePassword(carol, kAlicePwd, "n=1&x", "n=1&x", id, desc); }, 0,
         ChangePasswordRequestUrl(carol, language, kAlicePwd, "n=1&x", "n=1&x"), "GET"},
        {"GetPwdPolicy",
         [&] {
             std::string policy;
             const int result = client_.GetPwdPolicy(farm, policy, id, desc);
             EXPECT_EQ(policy, "8,y,y,y,n");
             return result;
         },
         0, PwdPolicyRequestUrl(farm, language), "GET"},
        {"GetClientExeVer",
         [&] {
             std::string version;
             const int result = client_.GetClientExeVer(farm, version);
             EXPECT_EQ(version, "4.3.0.7");
             return result;
         },
         0, ClientExeVerRequestUrl(farm, language), "GET"},
        {"GetAutoLogin",
         [&] {
             std::string reply;
             const int result = client_.GetAutoLogin(farm, "notepad", reply);
             EXPECT_EQ(reply, autoLogin);
             return result;
         },
         static_cast<int>(autoLogin.size()), AutoLoginRequestUrl(farm, "notepad"), "GET"},
        {"PostAutoLogin", [&] { return client_.PostAutoLogin(farm, "notepad", "QUJD&x=1\r\nline"); }, 0,
         PostAutoLoginRequestUrl(farm, "notepad"), "POST"},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        LogTail log(farmLog_);
        EXPECT_EQ(r.call(), r.result) << client_.LastError();
        const std::string logged = log.Text();
        EXPECT_EQ(FirstLine(logged), std::string(">>> ") + r.method + " " + PathOf(r.url) + " HTTP/1.1");
        EXPECT_NE(logged.find("User-Agent: PEVClient/2.1\n"), std::string::npos) << logged;
        if (std::string(r.name) == "PostAutoLogin") {
            EXPECT_NE(logged.find("[field AutoLogin]\nQUJD&x=1\r\nline\n"), std::string::npos) << logged;
        }
    }
}

// One request through each kind of proxy: it arrives at the farm exactly when
// the proxy let it through, and the proxy's own log shows that it carried it.
TEST_F(WineFarm, EachProxyTypeCarriesTheRequestOrRefusesIt) {
    const std::string authUser = ProxyValue("HTTP_AUTH", "USER"), authPassword = ProxyValue("HTTP_AUTH", "PASSWORD");
    const std::string userId = ProxyValue("SOCKS4A", "USER");
    ASSERT_FALSE(authPassword.empty() || userId.empty()) << "no proxies in the environment";
    // danted's log line of a connection it opened ends with the destination.
    const std::string socksToFarm = " 127.0.0.1." + std::to_string(farmPort_) + "\n";
    const std::string socks4aTarget = " host=localhost port=" + std::to_string(farmPort_);

    const struct {
        const char* marker;   // the user name that marks the request in every log
        std::int32_t type;
        const char* section;  // the proxy's section; nullptr for none
        std::string user, password;
        const char* farmHost;
        int result;
        std::string via;          // the Via header that the farm sees; empty: none
        std::string proxyLogged;  // what the proxy's log gains
    } cases[] = {
        {"direct", ProxyNone, nullptr, "", "", "127.0.0.1", 0, "", ""},
        {"via-http", ProxyHttp, "HTTP", "", "", "127.0.0.1", 0, "Via: 1.1 kel-http ", "User=via-http "},
        {"auth-right", ProxyHttp, "HTTP_AUTH", authUser, authPassword, "127.0.0.1", 0, "Via: 1.1 kel-http-auth ",
         "User=auth-right "},
        {"auth-wrong", ProxyHttp, "HTTP_AUTH", authUser, authPassword + "x", "127.0.0.1", -1, "",
         "User=auth-wrong "},
        {"via-socks4", ProxySocks4, "SOCKS4", "", "", "127.0.0.1", 0, "", socksToFarm},
        {"via-socks4a", ProxySocks4, "SOCKS4A", userId, "", "localhost", 0, "",
         "SOCKS4A user=" + userId + socks4aTarget + " granted"},
        {"socks4a-stranger", ProxySocks4, "SOCKS4A", userId + "x", "", "localhost", -1, "",
         "SOCKS4A user=" + userId + "x" + socks4aTarget + " refused: unknown user id"},
        {"via-socks5", ProxySocks5, "SOCKS5", "someone", "secret", "127.0.0.1", 0, "", socksToFarm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        TFarm farm = Farm(c.marker);
        farm.FarmHost = c.farmHost;
        farm.ProxySet.ProxyType = c.type;
        if (c.section) {
            farm.ProxySet.ProxyServer = ProxyValue(c.section, "HOST");
            farm.ProxySet.ProxyPort = std::atoi(ProxyValue(c.section, "PORT").c_str());
            ASSERT_GT(farm.ProxySet.ProxyPort, 0) << c.section;
        }
        farm.ProxySet.ProxyUser = c.user;
        farm.ProxySet.ProxyPwd = c.password;
        LogTail farmLog(farmLog_);
        LogTail proxyLog(c.section ? ProxyValue(c.section, "LOG") : std::string());

        std::string policy, id, desc;
        EXPECT_EQ(client_.GetPwdPolicy(farm, policy, id, desc), c.result) << client_.LastError();
        const std::string entry = EntryWith(farmLog.Text(), std::string("User=") + c.marker + " ");
        if (c.result == 0) {
            EXPECT_EQ(policy, "8,y,y,y,n");
            EXPECT_NE(entry, "");
            EXPECT_EQ(entry.find("Via:") != std::string::npos, !c.via.empty()) << entry;
            if (!c.via.empty()) {
                EXPECT_NE(entry.find(c.via), std::string::npos) << entry;
            }
        } else {
            EXPECT_EQ(entry, "") << "the farm got a request that the proxy refused";
            EXPECT_NE(client_.LastError(), "");
        }
        // The proxy's credentials stop at the proxy.
        EXPECT_EQ(entry.find("Proxy-Authorization"), std::string::npos) << entry;
        if (c.section) {
            EXPECT_NE(proxyLog.Text().find(c.proxyLogged), std::string::npos) << proxyLog.Text();
        }
    }
}

}  // namespace
