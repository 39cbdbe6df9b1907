/*
 * Unit tests for the farm client: how each farm command's request URL is built and its query
 * values percent-encoded, how a proxy record becomes HTTP client settings, and how each reader of
 * a farm reply finds the [RESULT] section and fills its outputs. The pure helpers are tested on
 * their own first. TProxyClient is then checked for applying proxies and for failing before any
 * request when the farm has no host. When built with the farm emulator, round trips against a
 * local emulated farm check that the client's methods send exactly the URLs the helpers build, in
 * the order sent, and return what the readers return.
 */
#include "UnitProxyClient.h"

#include "AppList.h"
#include "HttpClient.h"
#include "IniFile.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef KEL_FARM_EMULATOR
#include "FarmEmulator.h"
#include "ScratchFolder.h"
#endif

namespace {

// Password sent in the request URLs; the expected URLs show it passes the encoder unchanged, and
// the emulated farm's definition below lists the same value for alice and for "a&b c".
constexpr const char* kAlicePwd = "5ebe2294ecd0e0f08eab7690d2a6ee69";

// A farm whose user name and default application contain '&' and blanks, so every URL that carries
// them must encode them. AuthFlag and AuthType keep their defaults here.
TFarm AwkwardFarm() {
    TFarm farm;
    farm.FarmProtocol = "http";
    farm.FarmHost = "farm.example";
    farm.FarmPort = 8080;
    farm.UserName = "a&b c";
    farm.PassWord = kAlicePwd;
    farm.DefaultAppID = "app 1";
    farm.PwdPolicy = "8,y,y,y,n";
    return farm;
}

}  // namespace

// Only the listed ids give ZH-TW or EN; the remaining cases, including 0 and a negative id, all
// show ZH-CN as the fallback.
TEST(FarmLanguageCode, FollowsTheSystemLanguage) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {1028, "ZH-TW"}, {3076, "ZH-TW"}, {4100, "ZH-TW"}, {1033, "EN"},
        {2052, "ZH-CN"}, {2057, "ZH-CN"}, {0, "ZH-CN"},    {-1, "ZH-CN"},
    };
    // The id is streamed with a failure so the failing case can be told apart.
    for (auto& [id, code] : cases) EXPECT_EQ(FarmLanguageCode(id), code) << id;
}

TEST(UrlQueryValue, KeepsOnlyUnreservedCharacters) {
    // Letters, digits and -._~ are kept, and so is the comma, which is why the password policy
    // "8,y,y,y,n" appears unencoded in the app list URL.
    EXPECT_EQ(UrlQueryValue("AZaz09-._~,"), "AZaz09-._~,");
    // Every other byte becomes %XX with upper-case hex digits, including control bytes, bytes
    // above 0x7F and a zero byte. For example '&' gives %26 and a blank gives %20. The zero byte
    // is appended as its own string because a literal would end there.
    EXPECT_EQ(UrlQueryValue(std::string("a&b c=d+e%f#g?h/i\"\x01\x7F\xD6\xFF", 22) + std::string(1, '\0')),
              "a%26b%20c%3Dd%2Be%25f%23g%3Fh%2Fi%22%01%7F%D6%FF%00");
    EXPECT_EQ(UrlQueryValue(""), "");
}

// The expected URLs show that the default AuthFlag appears as Auth_Flag=0 in the application
// request but as an empty AuthFlag= in the app list request.
TEST(FarmRequestUrl, EveryCommandFollowsItsTemplateWithEncodedValues) {
    const TFarm farm = AwkwardFarm();
    TFarm typed = farm;
    typed.FarmProtocol = "http/1.1";
    // A non-empty flag and a negative type are passed through exactly as written in the
    // application request.
    typed.AuthFlag = "12AB";
    typed.AuthType = -1;
    // Every URL starts with protocol, host and port. The command paths differ in letter case from
    // one command to the next, and each must be matched exactly.
    const std::string base = "http://farm.example:8080";
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {ApplicationRequestUrl(farm, "EN"),
         base + "/KELAGENT.XGI?CMD=GETApplication&Language=EN&User=a%26b%20c&PWD=" + kAlicePwd +
             "&Auth_Flag=0&AuthType=0&AppID=app%201"},
        {ApplicationRequestUrl(typed, "ZH-TW"),
         base + "/KELAGENT.XGI?CMD=GETApplication&Language=ZH-TW&User=a%26b%20c&PWD=" + kAlicePwd +
             "&Auth_Flag=12AB&AuthType=-1&AppID=app%201"},
        {AuthTypeRequestUrl(farm), base + "/KELAGENT.xgi?CMD=GETAUTHTYPE"},
        {AppListRequestUrl(farm, "EN"),
         base + "/KELAGENT.xgi?CMD=GETAppList&Language=EN&User=a%26b%20c&PWD=" + kAlicePwd +
             "&AuthFlag=&AuthType=0&Policy=8,y,y,y,n"},
        {ChangePasswordRequestUrl(farm, "ZH-CN", "o=1", "n+2", "n#3"),
         base + "/KELAGENT.xgi?CMD=RePWD&Language=ZH-CN&User=a%26b%20c&OldPwd=o%3D1&NewPwd1=n%2B2&NewPwd2=n%233"},
        {PwdPolicyRequestUrl(farm, "EN"), base + "/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=a%26b%20c"},
        {ClientExeVerRequestUrl(farm, "EN"), base + "/KELAGENT.xgi?CMD=GetClientExeVer&Language=EN"},
        {AutoLoginRequestUrl(farm, "\xD6\xD0/x"), base + "/KelAgent.XGI?CMD=getautologin&AppID=%D6%D0%2Fx"},
        {PostAutoLoginRequestUrl(farm, "app&1"),
         base + "/KELAgent.XGI?CMD=PostAutoLogin&UserID=a%26b%20c&AppID=app%261"},
    };
    // Each case is compared with its expected URL.
    for (const auto& c : cases) EXPECT_EQ(c.url, c.expected);

    // With an empty host, each builder returns an empty string, never a URL that lacks its host.
    TFarm hostless = farm;
    hostless.FarmHost.clear();
    for (const std::string& url :
         {ApplicationRequestUrl(hostless, "EN"), AuthTypeRequestUrl(hostless), AppListRequestUrl(hostless, "EN"),
          ChangePasswordRequestUrl(hostless, "EN", "a", "b", "b"), PwdPolicyRequestUrl(hostless, "EN"),
          ClientExeVerRequestUrl(hostless, "EN"), AutoLoginRequestUrl(hostless, "x"),
          PostAutoLoginRequestUrl(hostless, "x")})
        EXPECT_EQ(url, "");
}

TEST(ProxySettingsFor, MapsEveryProxyType) {
    // Builds a proxy record from its five fields so each case fits on one line.
    auto set = [](std::int32_t type, std::string server, int port, std::string user, std::string pwd) {
        TProxySet proxy;
        proxy.ProxyType = type;
        proxy.ProxyServer = server;
        proxy.ProxyPort = port;
        proxy.ProxyUser = user;
        proxy.ProxyPwd = pwd;
        return proxy;
    };
    // 300 characters, longer than the 255 that the browser case is cut down to.
    const std::string longHost(300, 'h');
    // A browser source that reports no proxy.
    const BrowserProxySource none = [](std::string&, int&) { return false; };
    // A browser source that reports the over-long host on port 3128.
    const BrowserProxySource browser = [&](std::string& host, int& port) {
        host = longHost;
        port = 3128;
        return true;
    };
    using T = HttpProxyType;
    const struct {
        TProxySet proxy;
        BrowserProxySource source;
        HttpProxySettings expected;
    } cases[] = {
        {set(0, "p", 1, "u", "w"), none, {}},
        {set(7, "p", 1, "u", "w"), none, {}},
        {set(-1, "p", 1, "u", "w"), none, {}},
        // The browser's proxy never carries the farm's credentials.
        {set(1, "p", 1, "u", "w"), none, {}},
        {set(1, "p", 1, "u", "w"), nullptr, {}},
        {set(1, "p", 1, "u", "w"), browser, {T::Http, std::string(255, 'h'), 3128, "", "", false}},
        {set(2, "p", 8080, "u", "w"), none, {T::Http, "p", 8080, "u", "w", true}},
        {set(2, "p", 8080, "", "w"), none, {T::Http, "p", 8080, "", "w", true}},
        {set(2, "p", 8080, " \t", "\x01 "), none, {T::Http, "p", 8080, " \t", "\x01 ", false}},
        {set(2, "", 0, "", ""), none, {T::Http, "", 0, "", "", false}},
        {set(3, "s", 1080, "", "w"), none, {T::Socks4, "s", 1080, "", "", false}},
        {set(3, "s", 1080, " ", "w"), none, {T::Socks4a, "s", 1080, " ", "", false}},
        {set(4, "s", 1080, "u", "w"), none, {T::Socks5, "s", 1080, "u", "", false}},
    };
    for (const auto& c : cases) {
        const HttpProxySettings got = ProxySettingsFor(c.proxy, c.source);
        // The fields are streamed so that a failure shows what differs without needing a printer
        // for HttpProxySettings.
        EXPECT_TRUE(got == c.expected) << "type " << c.proxy.ProxyType << " got type " << static_cast<int>(got.type)
                                       << " host " << got.host << " user " << got.user << " auth " << got.basicAuth;
    }
}

TEST(ProxyClient, AppliesTheFarmsProxyToAFreshClientWithTheFixedSettings) {
    // The browser source is given at construction and is consulted when a browser-type record is
    // applied.
    TProxyClient client([](std::string& host, int& port) {
        host = "browser";
        port = 8888;
        return true;
    });
    TProxySet socks;
    socks.ProxyType = ProxySocks4;
    socks.ProxyServer = "s";
    socks.ProxyUser = "id";
    // A SOCKS4 record with a user id comes out as Socks4a, as in ProxySettingsFor.
    client.ApplyProxy(socks);
    EXPECT_EQ(client.AppliedProxy().type, HttpProxyType::Socks4a);
    TProxySet browser;
    browser.ProxyType = ProxyBrowser;
    client.ApplyProxy(browser);
    EXPECT_EQ(client.AppliedProxy(), (HttpProxySettings{HttpProxyType::Http, "browser", 8888, "", "", false}));
    // A default record clears the earlier browser proxy, so each ApplyProxy replaces the previous
    // settings rather than merging with them.
    client.ApplyProxy(TProxySet{});
    EXPECT_EQ(client.AppliedProxy(), HttpProxySettings{});
}

// Outside text must not be able to choose what libcurl does.
TEST(HttpClient, RefusesOtherSchemesAndProxyTextsThatAreNoHost) {
    HttpClient http;
    std::string body = "untouched";
    // file and dict URLs fail at once, and the body is not written.
    EXPECT_FALSE(http.Get("file:///etc/passwd", body));
    EXPECT_FALSE(http.Get("dict://127.0.0.1:1/x", body));
    // Proxy host texts that carry a scheme, credentials, a path or a blank are each refused, and
    // the error mentions the proxy.
    for (const char* host : {"socks5h://evil", "user:pw@evil", "evil/x", "evil host"}) {
        http.SetProxy({HttpProxyType::Http, host, 8080, "", "", false});
        EXPECT_FALSE(http.Get("http://127.0.0.1:1/", body)) << host;
        EXPECT_NE(http.LastError().find("proxy"), std::string::npos) << host;
    }
    // No SOCKS proxy to go through is no reason to go out directly.
    http.SetProxy({HttpProxyType::Socks5, "", 0, "", "", false});
    // Port 1 on the loopback address is the target, and the check is only that the request fails.
    EXPECT_FALSE(http.Get("http://127.0.0.1:1/", body));
    // No failed Get, whatever the cause, writes the body.
    EXPECT_EQ(body, "untouched");
}

// The failure shapes that every reader of a [RESULT] reply treats alike.
TEST(FarmReply, EveryReaderAnswersNoReplyAndPassesResultsThrough) {
    using Reader = std::function<int(std::string_view)>;
    // These outputs are shared by all readers and are overwritten freely; only the returned value
    // is checked here.
    TKELFile kel;
    TFarm farm;
    std::string id, desc, text;
    std::int32_t authType = 0;
    // Each reader is wrapped to take just the reply. The app list reader gets a std::string copy
    // and a null list callback.
    const std::pair<const char*, Reader> readers[] = {
        {"application", [&](std::string_view r) { return ReadApplicationReply(r, "http://f:1", {}, kel, id, desc); }},
        {"auth type", [&](std::string_view r) { return ReadAuthTypeReply(r, authType); }},
        {"app list", [&](std::string_view r) { return ReadAppListReply(std::string(r), farm, nullptr, id, desc); }},
        {"change password", [&](std::string_view r) { return ReadChangePasswordReply(r, id, desc); }},
        {"policy", [&](std::string_view r) { return ReadPwdPolicyReply(r, text, id, desc); }},
        {"version", [&](std::string_view r) { return ReadClientExeVerReply(r, text); }},
    };
    // Missing, empty, misplaced or non-numeric results all give -1. Section and key names match
    // whatever their case, since "[result]" with "RESULT=7" gives 7. The value is trimmed and read
    // as hex after 0x, so " 0x1F " gives 31. 0xFFFFFFFF gives -1, and a negative result such as -3
    // is returned as it is.
    const std::pair<std::string, int> cases[] = {
        {"", -1},
        {"result=0\r\n", -1},
        {"[Other]\r\nresult=0\r\n", -1},
        {"[RESULT]\r\nMsgID=3\r\n", -1},
        {"[RESULT]\r\nresult=\r\n", -1},
        {"[RESULT]\r\nresult=seven\r\n", -1},
        {std::string("\x01\xff\xfe<html>[RESULT\r\n=\r\n\x00\x80garbage]]", 31), -1},
        {"[result]\r\nRESULT=7\r\nMsgID=12\r\nMsgDesc=refused\r\n", 7},
        {"[RESULT]\r\nresult = 0x1F \r\n", 31},
        {"[RESULT]\r\nresult=0xFFFFFFFF\r\n", -1},
        {"[RESULT]\r\nresult=-3\r\n", -3},
    };
    // Every reader is run on every reply, so a reader that departs from the shared rules fails
    // with its name shown.
    for (auto& [name, read] : readers)
        for (auto& [reply, expected] : cases) EXPECT_EQ(read(reply), expected) << name << ": " << reply;
}

TEST(FarmReply, MessagesAndValuesAreWrittenOnlyOnceResultIsFound) {
    // Sentinels that reveal whether a reader wrote an output.
    std::string id = "keep", desc = "keep", policy = "keep", version = "keep";
    // Without a [RESULT] section, no output is touched.
    EXPECT_EQ(ReadChangePasswordReply("[Other]\r\n", id, desc), -1);
    EXPECT_EQ(ReadPwdPolicyReply("", policy, id, desc), -1);
    EXPECT_EQ(ReadClientExeVerReply("[Other]\r\nVersion=1\r\n", version), -1);
    EXPECT_EQ(id + desc + policy + version, "keepkeepkeepkeep");

    // A missing MsgID is reported as "0", while MsgDesc is copied.
    EXPECT_EQ(ReadChangePasswordReply("[RESULT]\r\nresult=3\r\nMsgDesc=differ\r\n", id, desc), 3);
    EXPECT_EQ(id, "0");
    EXPECT_EQ(desc, "differ");
    // A missing MsgDesc clears the description to an empty string.
    EXPECT_EQ(ReadPwdPolicyReply("[RESULT]\r\nresult=0\r\nPwdPolicy=8,y,y,y,n\r\nMsgID=4\r\n", policy, id, desc), 0);
    EXPECT_EQ(policy, "8,y,y,y,n");
    EXPECT_EQ(id, "4");
    EXPECT_EQ(desc, "");
    // The version is written once [RESULT] is found, even though the missing result makes the call
    // return -1.
    EXPECT_EQ(ReadClientExeVerReply("[RESULT]\r\nVersion=4.3.0.7\r\n", version), -1);
    EXPECT_EQ(version, "4.3.0.7");
}

TEST(FarmReply, AuthTypeReplacesTheCallersValueOnlyWithAValidType) {
    // With result 0, only a present, non-negative, numeric AuthType replaces the caller's 9. An
    // absent value, -2 and "x" all leave it at 9.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"[RESULT]\r\nresult=0\r\n[Farm]\r\nAuthType=2\r\n", 2},
        {"[RESULT]\r\nresult=0\r\n[Farm]\r\nAuthType=0\r\n", 0},
        {"[RESULT]\r\nresult=0\r\n", 9},
        {"[RESULT]\r\nresult=0\r\n[Farm]\r\nAuthType=-2\r\n", 9},
        {"[RESULT]\r\nresult=0\r\n[Farm]\r\nAuthType=x\r\n", 9},
    };
    for (auto& [reply, expected] : cases) {
        std::int32_t authType = 9;
        EXPECT_EQ(ReadAuthTypeReply(reply, authType), 0) << reply;
        EXPECT_EQ(authType, expected) << reply;
    }
    std::int32_t authType = 9;
    // A non-zero result is returned, and the AuthType in the reply is ignored.
    EXPECT_EQ(ReadAuthTypeReply("[RESULT]\r\nresult=5\r\n[Farm]\r\nAuthType=1\r\n", authType), 5);
    EXPECT_EQ(authType, 9);
}

TEST(FarmReply, TextMessageLogonTakesTheOneTimePasswordWhateverTheResult) {
    struct Case {
        std::int32_t authType;
        const char* reply;
        int result;
        const char* password;
        bool listRead;
    } cases[] = {
        {3, "[RESULT]\r\nresult=0\r\n[dynpwd]\r\ndynpwd=otp1\r\n", 0, "otp1", true},
        {3, "[RESULT]\r\nresult=1\r\nMsgID=1\r\n", 1, "", false},
        {3, "[RESULT]\r\nresult=0\r\n", 0, "", true},
        {3, "[dynpwd]\r\ndynpwd=otp1\r\n", -1, "typed", false},
        {0, "[RESULT]\r\nresult=0\r\n[dynpwd]\r\ndynpwd=otp1\r\n", 0, "typed", true},
    };
    for (const Case& c : cases) {
        TFarm farm;
        farm.AuthType = c.authType;
        farm.PassWord = "typed";
        std::string id, desc;
        // Set by the callback, which shows whether the reader handed the reply on to read the
        // list.
        bool listRead = false;
        EXPECT_EQ(ReadAppListReply(c.reply, farm, [&](const IniFile&) { listRead = true; }, id, desc), c.result)
            << c.reply;
        EXPECT_EQ(farm.PassWord, c.password) << c.reply;
        EXPECT_EQ(listRead, c.listRead) << c.reply;
    }
    // A list that cannot be read fails the logon; the message stays.
    TFarm farm;
    std::string id, desc;
    // An EInvalidImage thrown by the list callback turns result 0 into -1, while the MsgID already
    // read stays in id.
    EXPECT_EQ(ReadAppListReply("[RESULT]\r\nresult=0\r\nMsgID=8\r\n", farm,
                               [](const IniFile&) { throw EInvalidImage("bad icon"); }, id, desc),
              -1);
    EXPECT_EQ(id, "8");
}

// Fixture that calls ReadApplicationReply with a farm HTTP proxy and a record holding values that
// tell which fields the reader overwrote.
class ApplicationReply : public ::testing::Test {
protected:
    ApplicationReply() {
        farmProxy.ProxyType = ProxyHttp;
        farmProxy.ProxyServer = "proxy";
        kel.App_name = "before";
        // Neither value appears in the replies below, so later checks show whether the reader kept
        // a field the reply does not set.
        kel.PIN = "1234";
    }
    // Resets the message outputs to the "unreachable" pair before each call, so a test sees
    // whether the reader replaced them.
    int Read(std::string_view reply) {
        msgId = "0";
        msgDesc = FarmUnreachableText;
        return ReadApplicationReply(reply, "http://farm:80", farmProxy, kel, msgId, msgDesc);
    }

    TProxySet farmProxy;
    TKELFile kel;
    std::string msgId, msgDesc;
};

TEST_F(ApplicationReply, ConnectionDataFillsTheRecordWithTheFarmsProxy) {
    EXPECT_EQ(Read("[RESULT]\r\nresult=0\r\n[Application]\r\nApp_name=Notepad\r\n[Server]\r\n"
                   "Server_Address=10.0.0.1:3389\r\n"),
              0);
    EXPECT_EQ(kel.App_name, "Notepad");
    EXPECT_EQ(kel.ServerIP, "10.0.0.1");
    // The farm's proxy record is copied into the connection record.
    EXPECT_EQ(kel.ProxySet.ProxyServer, "proxy");
    EXPECT_EQ(kel.PIN, "1234");
    // On success, the description is cleared.
    EXPECT_EQ(msgDesc, "");
}

TEST_F(ApplicationReply, DownloadAsksForTheClientAndLeavesTheRecordAlone) {
    // A [DownLoad] section wins over [Server] and returns -9, with the full download address in
    // msgDesc.
    EXPECT_EQ(Read("[RESULT]\r\nresult=0\r\n[DownLoad]\r\nURL=Download.XGI?pram=App&id=3\r\n[Server]\r\n"
                   "Server_Address=x\r\n"),
              -9);
    EXPECT_EQ(msgDesc, "http://farm:80/Download.XGI?pram=App&id=3");
    EXPECT_EQ(kel.App_name, "before");
    // An empty proxy server shows the farm's proxy was not copied into the record.
    EXPECT_EQ(kel.ProxySet.ProxyServer, "");
}

TEST_F(ApplicationReply, RefusesWhatCannotBeLaunched) {
    const struct {
        const char* reply;
        const char* msgDesc;
    } cases[] = {
        // The download address later stands quoted in a command line.
        {"[RESULT]\r\nresult=0\r\n[DownLoad]\r\nURL=a\" /evil\r\n", FarmUnreachableText.data()},
        {"[RESULT]\r\nresult=0\r\n[DownLoad]\r\nURL=set up.exe\r\n", FarmUnreachableText.data()},
        // After result 0 the farm's text announces success: it is no reason.
        {"[RESULT]\r\nresult=0\r\nMsgDesc=Done\r\n[DownLoad]\r\nURL=a\tb\r\n", FarmUnreachableText.data()},
        // Success without a server to connect to.
        {"[RESULT]\r\nresult=0\r\n[Application]\r\nApp_name=x\r\n", FarmUnreachableText.data()},
        {"[RESULT]\r\nresult=0\r\nMsgDesc=Done\r\n", FarmUnreachableText.data()},
        // A refusal keeps the farm's message.
        {"[RESULT]\r\nresult=2\r\nMsgID=2\r\nMsgDesc=No such application\r\n[Server]\r\nServer_Address=x\r\n",
         "No such application"},
    };
    for (const auto& c : cases) {
        // None of these replies succeeds or touches the record. Unsafe download addresses and a
        // success without a server leave the "unreachable" text in place.
        EXPECT_NE(Read(c.reply), 0) << c.reply;
        EXPECT_EQ(msgDesc, c.msgDesc) << c.reply;
        EXPECT_EQ(kel.App_name, "before") << c.reply;
    }
    // Bytes above 0x7F are allowed in a download address.
    EXPECT_TRUE(IsSafeDownloadUrl("http://farm:80/Download.XGI?pram=Client&x=\xD6\xD0"));
    // A blank, a quote, DEL, CR and LF each make the address unsafe.
    for (const char* url : {"a b", "a\"b", "a\x7f", "a\r", "a\n"}) EXPECT_FALSE(IsSafeDownloadUrl(url)) << url;
}

TEST(ProxyClient, FarmWithoutHostFailsBeforeAnyRequest) {
    TProxyClient client;
    TFarm farm;
    TKELFile kel;
    // Sentinels, so the checks show that methods failing for lack of a host leave text and
    // authType alone.
    std::string id = "x", desc = "x", text = "keep";
    std::int32_t authType = 5;
    EXPECT_EQ(client.GetApplication(farm, kel, id, desc), -1);
    // GetApplication still reports the standard pair: id "0" and the unreachable text.
    EXPECT_EQ(id, "0");
    EXPECT_EQ(desc, FarmUnreachableText);
    EXPECT_EQ(client.GetAuthType(farm, authType), -1);
    EXPECT_EQ(client.GetAppList(farm, nullptr, id, desc), -1);
    EXPECT_EQ(client.ChangePassword(farm, "a", "b", "b", id, desc), -1);
    EXPECT_EQ(client.GetPwdPolicy(farm, text, id, desc), -1);
    EXPECT_EQ(client.GetClientExeVer(farm, text), -1);
    EXPECT_EQ(client.GetAutoLogin(farm, "x", text), -1);
    EXPECT_EQ(client.PostAutoLogin(farm, "x", "v"), -1);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(authType, 5);
}

#ifdef KEL_FARM_EMULATOR

namespace {

// The emulated farm's definition. The tests below rely on alice and "a&b c" sharing a password, on
// bob having the one-time password otp123, on notepad having a connection file and a 120-byte
// auto-login file, on setup and broken being downloads, with broken's path containing a blank, and
// on the refusal message for a wrong password.
const char* const kFarmDefinition = R"([Farm]
AuthType=2
PwdPolicy=8,y,y,y,n
ClientExeVersion=4.3.0.7
RefuseMsgID=1
RefuseMsgDesc=Invalid user name or password
[Users0]
alice=5ebe2294ecd0e0f08eab7690d2a6ee69
a&b c=5ebe2294ecd0e0f08eab7690d2a6ee69
[Users3]
bob=typed
[DynPwd]
bob=otp123
[Apps]
1=notepad
2=setup
3=broken
[App notepad]
Name=Notepad
ConnectionFile=notepad.kel
AutoLoginFile=autologin.txt
[App setup]
Name=Setup
Download=download/setup.exe
[App broken]
Name=Broken
Download=download/set up.exe
[Folders]
1=DIR_NULL
2=tools
[Folder DIR_NULL]
Apps=notepad
[Folder tools]
Name=Tools
Apps=setup
)";

// kelfarm with the definition above plus extra lines, in a scratch folder.
class FarmRun {
public:
    // Writes the files the definition names, plus farm.ini with any extra lines appended, then
    // starts the emulator program at the KEL_FARM_EMULATOR path with a log file.
    explicit FarmRun(const std::string& extra = {}) {
        folder_.Write("notepad.kel", "[Application]\r\nApp_ID=notepad\r\nApp_name=Notepad\r\n[Server]\r\n"
                                     "Server_Address=10.0.0.1:3389\r\n");
        // 120 bytes, which GetAutoLogin later returns as its count.
        folder_.Write("autologin.txt", std::string(120, 'd'));
        folder_.Write("farm.ini", std::string(kFarmDefinition) + extra);
        farm_ = std::make_unique<FarmEmulator>(KEL_FARM_EMULATOR, folder_.File("farm.ini"), folder_.File("log.txt"));
    }
    FarmEmulator& emulator() { return *farm_; }
    // A farm pointing at the emulator's port on the loopback address, logged on as alice by
    // default.
    TFarm Farm(std::string_view user = "alice", std::string_view pwd = kAlicePwd) const {
        TFarm farm;
        farm.FarmProtocol = "http";
        farm.FarmHost = "127.0.0.1";
        farm.FarmPort = farm_->Port();
        farm.UserName = user;
        farm.PassWord = pwd;
        farm.PwdPolicy = "8,y,y,y,n";
        return farm;
    }

private:
    // Declared before farm_, so the emulator is destroyed first and the folder it reads and logs
    // into outlives it.
    ScratchFolder folder_;
    std::unique_ptr<FarmEmulator> farm_;
};

std::string PathOf(const std::string& url) { return url.substr(url.find('/', std::string("http://").size())); }

}  // namespace

TEST(ProxyClientWithFarm, EveryRequestReachesTheFarmAsBuiltAndReadsItsAnswer) {
    FarmRun run;
    ASSERT_TRUE(run.emulator().Running()) << run.emulator().Error();
    TProxyClient client;
    // URLs built by the same helpers, pushed in the order the client sends them, for comparison
    // with the farm's log.
    std::vector<std::string> sent;
    std::string id, desc;

    // The awkward user name checks that the encoded value reaches the farm and is matched to its
    // user.
    TFarm farm = run.Farm("a&b c");
    farm.DefaultAppID = "notepad";
    TKELFile kel;
    EXPECT_EQ(client.GetApplication(farm, kel, id, desc), 0) << client.LastError();
    EXPECT_EQ(kel.ServerIP, "10.0.0.1");
    EXPECT_EQ(kel.App_name, "Notepad");
    sent.push_back(ApplicationRequestUrl(farm, client.LanguageCode()));

    std::int32_t authType = -1;
    EXPECT_EQ(client.GetAuthType(farm, authType), 0);
    EXPECT_EQ(authType, 2);
    sent.push_back(AuthTypeRequestUrl(farm));

    TAppList list;
    EXPECT_EQ(client.GetAppList(farm, list, id, desc), 0);
    // The tools folder comes between notepad and setup, and setup names tools as its parent.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->ID, "notepad");
    EXPECT_TRUE(list[1]->IsDir);
    EXPECT_EQ(list[2]->ParentID, "tools");
    sent.push_back(AppListRequestUrl(farm, client.LanguageCode()));

    std::string policy, version, autoLogin;
    EXPECT_EQ(client.GetPwdPolicy(farm, policy, id, desc), 0);
    EXPECT_EQ(policy, "8,y,y,y,n");
    sent.push_back(PwdPolicyRequestUrl(farm, client.LanguageCode()));
    EXPECT_EQ(client.GetClientExeVer(farm, version), 0);
    EXPECT_EQ(version, "4.3.0.7");
    sent.push_back(ClientExeVerRequestUrl(farm, client.LanguageCode()));
    // The return value is the length of the auto-login text.
    EXPECT_EQ(client.GetAutoLogin(farm, "notepad", autoLogin), 120);
    EXPECT_EQ(autoLogin, std::string(120, 'd'));
    sent.push_back(AutoLoginRequestUrl(farm, "notepad"));
    // The value contains '&', '=' and CRLF; the log check below shows it arrived byte for byte as
    // a posted field.
    EXPECT_EQ(client.PostAutoLogin(farm, "notepad", "QUJD&x=1\r\nline"), 0);
    sent.push_back(PostAutoLoginRequestUrl(farm, "notepad"));
    EXPECT_EQ(client.ChangePassword(farm, kAlicePwd, "n=1", "n=1", id, desc), 0);
    sent.push_back(ChangePasswordRequestUrl(farm, client.LanguageCode(), kAlicePwd, "n=1", "n=1"));
    // The farm took "n=1" as the password, so the encoded value arrived whole.
    farm.PassWord = "n=1";
    // This app list request is sent but not pushed to sent, so it is only covered by the size
    // check below.
    EXPECT_EQ(client.GetAppList(farm, list, id, desc), 0);

    const std::vector<std::string> logged = run.emulator().RequestLines();
    ASSERT_GE(logged.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++) {
        // Entry 6 is PostAutoLogin, the only POST; the others are GET requests.
        const std::string method = i == 6 ? "POST " : "GET ";
        EXPECT_EQ(logged[i], method + PathOf(sent[i]) + " HTTP/1.1");
    }
    const std::string log = run.emulator().Log();
    EXPECT_NE(log.find("User-Agent: PEVClient/2.1\n"), std::string::npos);
    EXPECT_NE(log.find("[field AutoLogin]\nQUJD&x=1\r\nline\n"), std::string::npos);
    // The default client has no proxy, so no proxy credentials are sent.
    EXPECT_EQ(log.find("Proxy-Authorization"), std::string::npos);
}

TEST(ProxyClientWithFarm, RefusalsDownloadsAndTheOneTimePassword) {
    FarmRun run;
    ASSERT_TRUE(run.emulator().Running()) << run.emulator().Error();
    TProxyClient client;
    std::string id, desc;
    TAppList list;

    TFarm wrong = run.Farm("alice", "wrong");
    // A wrong password returns the farm's refusal result 1 with its message, and leaves the list
    // empty.
    EXPECT_EQ(client.GetAppList(wrong, list, id, desc), 1);
    EXPECT_EQ(id, "1");
    EXPECT_EQ(desc, "Invalid user name or password");
    EXPECT_TRUE(list.empty());

    TFarm bob = run.Farm("bob", "typed");
    bob.AuthType = 3;
    // Bob logs on with auth type 3, so the one-time password from the farm replaces the typed one.
    EXPECT_EQ(client.GetAppList(bob, list, id, desc), 0);
    EXPECT_EQ(bob.PassWord, "otp123");

    TKELFile kel;
    bob.DefaultAppID = "setup";
    // The download address is the farm's base address joined with the download path.
    EXPECT_EQ(client.GetApplication(bob, kel, id, desc), -9);
    EXPECT_EQ(desc, "http://127.0.0.1:" + std::to_string(run.emulator().Port()) + "/download/setup.exe");
    bob.DefaultAppID = "broken";
    // The path with a blank is refused and reported as unreachable.
    EXPECT_EQ(client.GetApplication(bob, kel, id, desc), -1);
    EXPECT_EQ(desc, FarmUnreachableText);
    bob.DefaultAppID = "ghost";
    // An unknown application gets the farm's refusal, 2, with its message.
    EXPECT_EQ(client.GetApplication(bob, kel, id, desc), 2);
    EXPECT_EQ(desc, "No such application");

    std::string reply = "keep";
    EXPECT_EQ(client.GetAutoLogin(bob, "setup", reply), -1);  // empty definition
    EXPECT_EQ(reply, "keep");
}

// Each fault hits GetClientExeVer; the short receive time-out ends the wait
// for a farm that answers late or never.
TEST(ProxyClientWithFarm, FaultsOfTheFarmGiveNoReply) {
    const std::pair<const char*, const char*> faults[] = {
        {"http500", "HTTP status 500"}, {"http404", "HTTP status 404"}, {"silent", "no answer"},
        {"slow:5000", "no answer"},     {"empty", ""},                   {"noresult", ""},
        {"garbage", ""},
    };
    for (auto& [fault, error] : faults) {
        // The fault applies only to GetClientExeVer, so the later GetAuthType shows that the farm
        // and the client still work.
        FarmRun run(std::string("[Faults]\nGetClientExeVer=") + fault + "\n");
        ASSERT_TRUE(run.emulator().Running()) << run.emulator().Error();
        TProxyClient client;
        // 300 ms is well under the 5000 ms delay of slow:5000, so that case ends as "no answer".
        client.SetReceiveTimeoutMs(300);
        std::string version = "keep";
        EXPECT_EQ(client.GetClientExeVer(run.Farm(), version), -1) << fault;
        EXPECT_EQ(version, "keep") << fault;
        // The farm's broken answers arrive whole; only the exchange faults leave an error.
        EXPECT_EQ(client.LastError().substr(0, std::string_view(error).size()), error) << fault;
        EXPECT_EQ(client.LastError().empty(), *error == '\0') << fault;
        std::int32_t authType = -1;
        EXPECT_EQ(client.GetAuthType(run.Farm(), authType), 0) << fault << ": the next request still works";
    }
}

TEST(ProxyClientWithFarm, NoFarmListeningGivesNoReply) {
    TProxyClient client;
    TFarm farm;
    farm.FarmProtocol = "http";
    farm.FarmHost = "127.0.0.1";
    // Port 1 on the loopback address is expected to have no listener, so the request fails with an
    // error set.
    farm.FarmPort = 1;
    std::string version = "keep";
    EXPECT_EQ(client.GetClientExeVer(farm, version), -1);
    EXPECT_FALSE(client.LastError().empty());
    EXPECT_EQ(version, "keep");
}

#endif
