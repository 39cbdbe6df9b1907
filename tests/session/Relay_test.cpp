// Sessions through KelClient's local relay: the farm's Farm.ini names a
// proxy, the control is pointed at the relay on 127.0.0.1, and the relay
// reaches the simulator through the real proxies of the run (tinyproxy,
// danted, the SOCKS4A peer). A path that cannot be opened must end in the
// box of a server that does not answer, never in a client left open.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ClientDefine.h"
#include "ClientMain.h"
#include "ControlKnobs.h"
#include "FixedValues.h"
#include "HostCommand.h"
#include "LanguageStyle.h"
#include "LogTail.h"
#include "ProgramHarness.h"
#include "Registry.h"
#include "ScratchFolder.h"
#include "SessionHarness.h"
#include "TcpSocket.h"
#include "UnitKelMessageBox.h"
#include "UnitRdpClient.h"
#include "unitCommon.h"
#include "unitProxy.h"

namespace {

// The browser's proxy setting of the current user, put back afterwards.
class BrowserProxySetting {
public:
    BrowserProxySetting(DWORD enable, const std::string& server) {
        RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, kKey);
        savedEnable_ = key.ReadDword("ProxyEnable");
        savedServer_ = key.ReadString("ProxyServer");
        key.WriteDword("ProxyEnable", enable);
        key.WriteString("ProxyServer", server);
    }
    ~BrowserProxySetting() {
        RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, kKey);
        if (savedEnable_) key.WriteDword("ProxyEnable", *savedEnable_);
        else key.DeleteValue("ProxyEnable");
        if (savedServer_) key.WriteString("ProxyServer", *savedServer_);
        else key.DeleteValue("ProxyServer");
    }
    BrowserProxySetting(const BrowserProxySetting&) = delete;
    BrowserProxySetting& operator=(const BrowserProxySetting&) = delete;

private:
    static constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    std::optional<DWORD> savedEnable_;
    std::optional<std::string> savedServer_;
};

// Another program's listener on a port of the relay's range.
class TakenPort {
public:
    explicit TakenPort(int port) {
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        taken_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(socket_, 1) == 0;
    }
    ~TakenPort() { closesocket(socket_); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    bool Taken() const { return taken_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    bool taken_ = false;
};

// An environment variable of this process, and so of the programs it
// starts, for the test's time.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) { SetEnvironmentVariableA(name, value); }
    ~ScopedVariable() { SetEnvironmentVariableA(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

class RelaySession : public SessionTest {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    static void TearDownTestSuite() { WSACleanup(); }

    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_GT(ProxyPort("HTTP"), 0) << "run-with-simulator starts the proxies";
    }

    std::string T(const char* key) const { return texts_.GetText(key); }

    const TLanguageStyle texts_{ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Client};
};

TEST_F(RelaySession, SessionsReachTheServerThroughEveryProxyType) {
    const std::string target = Env("KEL_RDPSIM_PORT");
    struct Case {
        const char* section;
        int type;
        std::string user, password;
        std::string logged;
    } cases[] = {
        {"HTTP", ProxyHttp, "", "", "CONNECT"},
        {"HTTP_AUTH", ProxyHttp, ProxyEnv("HTTP_AUTH", "USER"), ProxyEnv("HTTP_AUTH", "PASSWORD"), "CONNECT"},
        {"SOCKS4", ProxySocks4, "", "", "127.0.0.1." + target},
        {"SOCKS5", ProxySocks5, "", "", "127.0.0.1." + target},
        {"SOCKS4A", ProxySocks4, ProxyEnv("SOCKS4A", "USER"), "", "user=" + ProxyEnv("SOCKS4A", "USER")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        LocalSettings local;
        FarmProxy proxy(c.type, ProxyPort(c.section), c.user, c.password);
        LogTail log(ProxyEnv(c.section, "LOG"));
        auto r = RunSession(Quoted(WriteKel(Session{})));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->logon, "accepted user=alice.remote domain=CORP");
        EXPECT_EQ(r->Value("Server"), "127.0.0.1");
        EXPECT_GE(std::atoi(r->Value("RDPPort").value_or("0").c_str()), 5890);
        EXPECT_NE(r->Value("RDPPort"), target);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
}

// Type 1 takes the browser's proxy (HKCU Internet settings) as an HTTP
// proxy; with it switched off the control goes straight to the server.
TEST_F(RelaySession, BrowserTypeFollowsTheBrowsersProxySetting) {
    LocalSettings local;
    FarmProxy proxy(ProxyBrowser, ProxyPort("HTTP_AUTH"), "nobody", "nothing");
    {
        BrowserProxySetting browser(1, "127.0.0.1:" + ProxyEnv("HTTP", "PORT"));
        LogTail log(ProxyEnv("HTTP", "LOG"));
        auto r = RunSession(Quoted(WriteKel(Session{})));
        ASSERT_TRUE(r);
        EXPECT_NE(r->Value("RDPPort"), Env("KEL_RDPSIM_PORT"));
        EXPECT_NE(log.Text().find("CONNECT"), std::string::npos) << log.Text();
    }
    BrowserProxySetting off(0, "127.0.0.1:" + ProxyEnv("HTTP", "PORT"));
    auto r = RunSession(Quoted(WriteKel(Session{})));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value("Server"), "127.0.0.1");
    EXPECT_EQ(r->Value("RDPPort"), Env("KEL_RDPSIM_PORT"));
}

// The launch-address fetch takes the proxy of the farm that serves the
// address (its web client is the relay's), and the session the proxy of the
// connection's farm: here none.
TEST_F(RelaySession, LaunchAddressFetchGoesThroughTheServingFarmsProxy) {
    LocalSettings local;
    const std::string farm = "127.0.0.1:" + Env("KEL_FARM_PORT");
    FarmProxy proxy(ProxyHttp, ProxyPort("HTTP_AUTH"), ProxyEnv("HTTP_AUTH", "USER"), ProxyEnv("HTTP_AUTH", "PASSWORD"),
                    "127.0.0.1]" + Env("KEL_FARM_PORT"));
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(Session{});
    const std::string address = EncodeLaunchAddress(farm + "/Vul/GetKel.aspx?App=APP0007", FixedValues{});
    LogTail farmLog(Env("KEL_FARM_LOG"));
    auto r = RunSession(address);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value("RDPPort"), Env("KEL_RDPSIM_PORT"));
    const std::string log = farmLog.Text();
    const std::size_t request = log.find("GET /Vul/GetKel.aspx?App=APP0007&Computer=");
    ASSERT_NE(request, std::string::npos) << log;
    const std::string entry = log.substr(request, log.find("<<<", request) - request);
    EXPECT_NE(entry.find("Via: 1.1 kel-http-auth"), std::string::npos) << entry;
    EXPECT_NE(entry.find("User-Agent: PEVClient/2.1"), std::string::npos) << entry;
}

TEST_F(RelaySession, TakenPortsArePassedOver) {
    TakenPort first(5890), second(5891);
    ASSERT_TRUE(first.Taken() && second.Taken()) << "5890 or 5891 is in use on this machine";
    LocalSettings local;
    FarmProxy proxy(ProxySocks5, ProxyPort("SOCKS5"));
    auto r = RunSession(Quoted(WriteKel(Session{})));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value("RDPPort"), "5892");
}

// While a session runs through the relay, another process (this test)
// connects to it: it is closed at once, whether it speaks or not, no path
// goes out for it, and the session goes on as if nothing happened. Nor does
// a relay failure notice that the relay did not send move the client.
TEST_F(RelaySession, AnotherProcessGetsNothingAndTheSessionGoesOn) {
    LocalSettings local;
    FarmProxy proxy(ProxyHttp, ProxyPort("HTTP"));
    ServerScript script("connected\nlogon\nshell 0x1000 0\nsleep 9000\npad 1000\ndisconnect 2824 0\n");
    KelClientRun client(WriteKel(Session{}));
    ASSERT_TRUE(client.WaitRecorded("sent logon"));
    const auto relayPort = client.WaitRecorded("config RDPPort=");
    ASSERT_TRUE(relayPort);
    const int port = std::atoi(relayPort->substr(relayPort->find('=') + 1).c_str());
    const int connections = ConnectionCount();
    LogTail proxyLog(ProxyEnv("HTTP", "LOG"));

    for (const bool speaks : {true, false}) {
        SCOPED_TRACE(speaks ? "speaks" : "silent");
        const SocketHandle stranger = ConnectLoopback(port);
        ASSERT_NE(stranger, kNoSocket);
        const std::string request = "CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n";
        if (speaks) SendAll(stranger, request.data(), request.size());
        WSAPOLLFD ended{static_cast<SOCKET>(stranger), POLLRDNORM, 0};
        ASSERT_EQ(WSAPoll(&ended, 1, 3000), 1) << "the relay kept the connection open";
        char c;
        EXPECT_LE(ReceiveSome(stranger, &c, 1), 0) << "the relay answered a stranger";
        CloseSocket(stranger);
    }
    const HWND form = client.WaitWindow("##[" + T("VULRemoteConn") + "]\\Text Editor");
    ASSERT_NE(form, nullptr);
    PostMessageA(form, kRelayFailedMessage, 0, 0);
    Sleep(1500);
    EXPECT_EQ(FindWindowA(nullptr, T("sInfoCaption").c_str()), nullptr) << "a box for a notice nobody had reason to send";
    EXPECT_EQ(client.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));

    // The session's own bytes still flow to the end, which is a normal one.
    EXPECT_TRUE(client.WaitRecorded("sent pad 1000", 20000));
    EXPECT_EQ(client.WaitExit(20000), 0u);
    EXPECT_EQ(ConnectionCount(), connections) << "a path went out for the stranger";
    EXPECT_EQ(proxyLog.Text().find("CONNECT"), std::string::npos) << proxyLog.Text();
}

// A host program (not a Wine one: the system never names its owner) at the
// relay over and over from the moment it listens, before, while and after
// the control connects, silent or sending at once what a remote-desktop
// client sends first. The system names the relay's own connections once they
// have sent, so every one of the stranger's is closed without a path: at
// once when it speaks, within the wait when it stays silent. The control's
// connection, which comes late, still gets through.
TEST_F(RelaySession, AStrangerAtTheRelayFromTheStartGetsNoPathAndTheControlGetsThrough) {
    const SocketHandle listening = ConnectLoopback(kRelayFirstPort);
    CloseSocket(listening);
    ASSERT_EQ(listening, kNoSocket) << "something already listens on " << kRelayFirstPort;
    // Long enough that the stranger comes many times while the control connects.
    ScopedVariable late(kControlConnectDelayVariable, "1500");
    const std::string port = std::to_string(kRelayFirstPort);
    struct Case {
        const char* name;
        const char* sends;  // printf's text, sent at once on every connection
        int closedWithinS;
    } cases[] = {
        {"silent", "", (kRelayFirstBytesMs + 1000) / 1000},
        // Well inside the wait a silent one is given.
        {"speaking", R"(\x03\x00\x00\x13\x0e\xe0\x00\x00\x00\x00\x00\x01\x00\x08\x00\x03\x00\x00\x00)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings local;
        FarmProxy proxy(ProxyHttp, ProxyPort("HTTP"));
        LogTail proxyLog(ProxyEnv("HTTP", "LOG"));
        // Writes "closed N" once told to stop (N connections, each closed
        // within closedWithinS without a byte), or at the first connection
        // that was not: "open", or "answered N" (N bytes came).
        const std::string result = HostPath(scratch_.File(std::string(c.name) + ".txt"));
        const std::string stop = HostPath(scratch_.File(std::string(c.name) + ".stop"));
        ASSERT_FALSE(result.empty()) << "not under Wine";
        const std::string script = std::string(c.name) + ".sh";
        const std::string wait = std::to_string(c.closedWithinS);
        scratch_.Write(script,
                       "trap '' PIPE\n"
                       "now() { date +%s%3N; }\n"
                       "end=$(( $(now) + 60000 ))\n"
                       "n=0\n"
                       "while [ ! -e '" + stop + "' ] && [ $(now) -lt $end ]; do\n"
                       "  { exec 3<>/dev/tcp/127.0.0.1/" + port + "; } 2>/dev/null || { sleep 0.002; continue; }\n"
                       "  [ -n '" + c.sends + "' ] && printf '" + c.sends + "' >&3 2>/dev/null\n"
                       "  timeout " + wait + " cat <&3 >'" + result + ".bytes' 2>/dev/null; status=$?\n"
                       "  exec 3<&-\n"
                       "  if [ $status = 124 ]; then echo open; break; fi\n"
                       "  if [ -s '" + result + ".bytes' ]; then echo \"answered $(wc -c <'" + result +
                           ".bytes')\"; break; fi\n"
                       "  n=$((n + 1))\n"
                       "done >'" + result + ".new'\n"
                       "[ -s '" + result + ".new' ] || echo \"closed $n\" >'" + result + ".new'\n"
                       "mv '" + result + ".new' '" + result + "'\n");
        ASSERT_TRUE(StartHostCommand("/bin/bash " + HostPath(scratch_.File(script))));
        ServerScript session("connected\nlogon\nshell 0x1000 0\nsleep 3000\npad 1000\ndisconnect 2824 0\n");
        KelClientRun client(WriteKel(Session{}));
        EXPECT_TRUE(client.WaitRecorded("sent logon")) << "the control's connection did not get through";
        EXPECT_EQ(client.WaitRecorded("config RDPPort="), "config RDPPort=" + port);
        scratch_.Write(std::string(c.name) + ".stop", "");
        const std::string answered = scratch_.File(std::string(c.name) + ".txt");
        for (int i = 0; i < 200 && !std::filesystem::exists(answered); ++i) Sleep(50);
        const std::string stranger = std::filesystem::exists(answered) ? ScratchFolder::Read(answered) : "no verdict";
        EXPECT_EQ(stranger.rfind("closed ", 0), 0u) << stranger;
        EXPECT_NE(stranger, "closed 0\n") << "the stranger never reached the relay";
        EXPECT_TRUE(client.WaitRecorded("sent pad 1000", 20000));
        EXPECT_EQ(client.WaitExit(20000), 0u);
        const std::string logged = proxyLog.Text();
        EXPECT_EQ(CountOf(logged, "): CONNECT "), 1u) << "a path went out for the stranger:\n" << logged;
    }
}

TEST_F(RelaySession, PathThatCannotOpenEndsInTheNotRespondingBox) {
    struct Case {
        const char* name;
        int type;
        int port;
        std::string user, password;
        std::string detailHolds;
    } cases[] = {
        {"proxy down", ProxyHttp, 1, "", "", "port 1"},
        // tinyproxy refuses wrong credentials with a 401 of its own.
        {"CONNECT refused", ProxyHttp, ProxyPort("HTTP_AUTH"), ProxyEnv("HTTP_AUTH", "USER"), "wrong", "HTTP/1.0 401"},
        {"SOCKS refusal", ProxySocks4, ProxyPort("SOCKS4A"), ProxyEnv("SOCKS4A", "USER") + "x", "", "SOCKS4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings local;
        FarmProxy proxy(c.type, c.port, c.user, c.password);
        AgentPresent agent;
        const int before = ConnectionCount();
        Process client('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(WriteKel(Session{})));
        ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
        HWND box = nullptr;
        for (int i = 0; i < 400 && !box; ++i) {
            box = FindWindowA(nullptr, T("sInfoCaption").c_str());
            if (!box && client.WaitExit(50) != STILL_ACTIVE) break;
        }
        ASSERT_NE(box, nullptr) << "no box";
        EXPECT_EQ(KelBoxText(box), T("L_NotResponding_ErrorMessage"));
        char memo[4096] = {};
        SendMessageA(GetDlgItem(box, KelMsgDetailMemoId), WM_GETTEXT, sizeof memo, reinterpret_cast<LPARAM>(memo));
        const std::string details = memo;
        EXPECT_NE(details.find(c.detailHolds), std::string::npos) << details;
        EXPECT_EQ(details.rfind(T("L_NotResponding_ErrorMessage") + "\r\n", 0), 0u) << details;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
        EXPECT_EQ(ConnectionCount(), before);
    }
}

}  // namespace
