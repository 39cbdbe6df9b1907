// The farm's proxy failing a session: it refuses the path, asks for
// credentials again and again, or breaks off in the middle of the session.
// KelClient must end in its box, free the relay's port and leave the next
// session unharmed.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ClientDefine.h"
#include "ClientMain.h"
#include "FaultyProxy.h"
#include "FixedValues.h"
#include "LanguageStyle.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"
#include "UnitKelMessageBox.h"
#include "unitProxy.h"

namespace {

constexpr int kShortTimeoutMs = 1500;

// The port that the relay of the next session will listen on.
int NextRelayPort() {
    const FreePort found = FindFreePort();
    CloseSocket(found.socket);
    return found.port;
}

bool Listening(int port) {
    const SocketHandle s = ConnectLoopback(port);
    if (s == kNoSocket) return false;
    CloseSocket(s);
    return true;
}

std::string BoxDetails(HWND box) {
    char memo[4096] = {};
    SendMessageA(GetDlgItem(box, KelMsgDetailMemoId), WM_GETTEXT, sizeof memo, reinterpret_cast<LPARAM>(memo));
    return memo;
}

class ProxyFaults : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(WaitSimulatorAtRest());
    }

    std::string T(const char* key) const { return texts_.GetText(key); }

    // A session through the real HTTP proxy, after the faults.
    void ExpectNextSessionWorks() {
        LocalSettings local;
        FarmProxy farm(ProxyHttp, ProxyPort("HTTP"));
        auto r = RunSession(Quoted(WriteKel(Session{})));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->logon, "accepted user=alice.remote domain=CORP");
        EXPECT_NE(r->Value("RDPPort"), Env("KEL_RDPSIM_PORT"));
    }

    SocketLibrary sockets_;
    const TLanguageStyle texts_{ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Client};
};

TEST_F(ProxyFaults, RefusedPathEndsInItsBoxOnceAndFreesTheRelaysPort) {
    using Mode = FaultyProxy::Mode;
    struct Case {
        const char* name;
        Mode mode;
        std::string user, password;
        const char* detailHolds;
        int requests, withCredentials;
    } cases[] = {
        {"drops the request", Mode::CloseAtOnce, "", "", "", 1, 0},
        {"forbids it", Mode::Forbid, "", "", "403", 1, 0},
        {"asks with nothing stored", Mode::AlwaysAuth, "", "", "407", 1, 0},
        // Credentials go once, after the first challenge; the second is final.
        {"asks again with wrong credentials", Mode::AlwaysAuth, "kel", "wrong", "407", 2, 1},
        {"asks again and closes", Mode::AlwaysAuthClose, "kel", "wrong", "407", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Quick time-outs: a watchdog of the lost connection would run out
        // while the box is open.
        LocalSettings local(0, kShortTimeoutMs);
        FaultyProxy proxy(c.mode);
        ASSERT_GT(proxy.Port(), 0);
        FarmProxy farm(ProxyHttp, proxy.Port(), c.user, c.password);
        const int port = NextRelayPort();
        const int before = ConnectionCount();
        KelClientRun client(WriteKel(Session{}));
        HWND box = client.WaitWindow(T("sInfoCaption"));
        ASSERT_NE(box, nullptr) << "no box";
        EXPECT_EQ(KelBoxText(box), T("L_NotResponding_ErrorMessage"));
        const std::string details = BoxDetails(box);
        EXPECT_NE(details.find(c.detailHolds), std::string::npos) << details;
        // Nothing goes on behind the box, and nothing covers it.
        Sleep(3 * kShortTimeoutMs);
        EXPECT_EQ(proxy.Requests(), c.requests);
        EXPECT_EQ(proxy.WithCredentials(), c.withCredentials);
        EXPECT_EQ(ShownWindowsTitled(client.Id(), {T("ErrorCap"), T("sInfoCaption")}), 1) << "a second box";
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
        EXPECT_FALSE(Listening(port)) << "port " << port;
        EXPECT_EQ(ConnectionCount(), before);
    }
    ExpectNextSessionWorks();
}

// A proxy that takes the request and never answers: the user can give up at
// once, and a user who waits gets the box when the connection's time is up.
TEST_F(ProxyFaults, SilentProxyNeitherHoldsTheUserNorWaitsForEver) {
    for (const bool userGivesUp : {true, false}) {
        SCOPED_TRACE(userGivesUp ? "user gives up" : "time runs out");
        LocalSettings local;
        FaultyProxy proxy(FaultyProxy::Mode::Silent);
        ASSERT_GT(proxy.Port(), 0);
        FarmProxy farm(ProxyHttp, proxy.Port());
        const int port = NextRelayPort();
        KelClientRun client(WriteKel(Session{}));
        for (int i = 0; i < 400 && proxy.Requests() == 0; ++i) Sleep(50);
        ASSERT_EQ(proxy.Requests(), 1);
        if (userGivesUp) {
            const HWND form = client.WaitWindow("##[" + T("VULRemoteConn") + "]\\Text Editor");
            ASSERT_NE(form, nullptr);
            PostMessageA(form, WM_CLOSE, 0, 0);
            HWND ask = client.WaitWindow(T("sInfoCaption"));
            ASSERT_NE(ask, nullptr);
            PostMessageA(ask, WM_COMMAND, IDYES, 0);
            EXPECT_EQ(client.WaitExit(8000), 0u);
        } else {
            HWND box = client.WaitWindow(T("sInfoCaption"), 40000);
            ASSERT_NE(box, nullptr) << "no box";
            EXPECT_EQ(KelBoxText(box), T("L_NotResponding_ErrorMessage"));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(client.WaitExit(20000), 1u);
        }
        EXPECT_FALSE(Listening(port)) << "port " << port;
    }
}

// The proxy dies while the application runs: the session cannot come back,
// and the client says so once the reconnection's time is up.
TEST_F(ProxyFaults, ProxyDyingMidSessionEndsInTheReconnectionBox) {
    FaultyProxy proxy(FaultyProxy::Mode::Tunnel);
    ASSERT_GT(proxy.Port(), 0);
    {
        LocalSettings local(0, kShortTimeoutMs);
        FarmProxy farm(ProxyHttp, proxy.Port());
        ServerScript script(std::string(kShellStartedScript) + "wait-shell 4\nshell 0x4004\nsleep 60000\n");
        KelClientRun client(WriteKel(Session{}));
        const auto relayPort = client.WaitRecorded("config RDPPort=");
        ASSERT_TRUE(relayPort);
        const int port = std::atoi(relayPort->substr(relayPort->find('=') + 1).c_str());
        ASSERT_TRUE(client.WaitRecorded("shell-event id=0x4 "));
        Sleep(500);
        proxy.BreakTunnels();
        HWND box = client.WaitWindow(T("ErrorCap"));
        ASSERT_NE(box, nullptr) << "no box";
        EXPECT_EQ(KelBoxText(box), FormatTextPattern(T("ReconnectError"), {7}));
        EXPECT_TRUE(client.Recorded("peer-closed"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
        EXPECT_FALSE(Listening(port)) << "port " << port;
    }
    ExpectNextSessionWorks();
}

// The launch address is fetched through the same proxy; a proxy that never
// takes the credentials ends the fetch, and the client, with the answer.
TEST_F(ProxyFaults, LaunchFetchThroughAProxyThatAsksForEverEndsInItsBox) {
    LocalSettings local;
    FaultyProxy proxy(FaultyProxy::Mode::AlwaysAuth);
    ASSERT_GT(proxy.Port(), 0);
    FarmProxy farm(ProxyHttp, proxy.Port(), "kel", "wrong", "127.0.0.1]" + Env("KEL_FARM_PORT"));
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(Session{});
    const std::string address =
        EncodeLaunchAddress("127.0.0.1:" + Env("KEL_FARM_PORT") + "/Vul/GetKel.aspx?App=APP0007", FixedValues{});
    const int before = ConnectionCount();
    KelClientRun client(KelClientRun::Arguments{address});
    HWND box = client.WaitWindow(T("ErrorCap"));
    ASSERT_NE(box, nullptr) << "no box";
    EXPECT_EQ(KelBoxText(box), "HTTP status 407");
    EXPECT_GE(proxy.Requests(), 1);
    EXPECT_LE(proxy.Requests(), 2);
    EXPECT_GE(proxy.WithCredentials(), 1);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.WaitExit(20000), 1u);
    EXPECT_EQ(ConnectionCount(), before);
}

}  // namespace
