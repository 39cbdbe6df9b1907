// The server's connection breaks at each stage of a session, without a word
// from the server: KelClient ends in the box of the stage it was in (or
// quietly where the server said goodbye), and the process ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientMain.h"
#include "LanguageStyle.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"
#include "TcpSocket.h"
#include "UnitKelMessageBox.h"

namespace {

// Quick time-outs, so that a stage that waits for a lost connection ends soon.
constexpr int kShortTimeoutMs = 1500;

const std::string kLogonStage = "connected\nlogon\nshell 0x1000 0\n";
const std::string kLoggedOn = kLogonStage + "shell 0x2000 7\n";
const std::string kLaunched = std::string(kShellStartedScript) + "wait-shell 4\n";
const std::string kRunning = kLaunched + "shell 0x4004\n";

class SessionDrops : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(WaitSimulatorAtRest());
    }

    std::string T(const std::string& key) const { return texts_.GetText(key); }

    const TLanguageStyle texts_{ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Client};
};

TEST_F(SessionDrops, EachStageEndsInItsBoxOrQuietly) {
    struct Drop {
        const char* name;
        std::string script;
        int screenFull;
        const char* textKey;  // null: no box
        std::vector<PatternArg> args;
    };
    const std::vector<Drop> drops = {
        {"while connecting", "drop\n", 0, "NotifyServiceError", {}},
        {"connected, before the logon", "connected\ndrop\n", 0, "NotifyServiceError", {}},
        {"during the logon", kLogonStage + "drop\n", 0, "KELAuthLogonErr", {}},
        {"logged on, before the shell", kLoggedOn + "drop\n", 0, "NotifyServiceError", {}},
        {"shell started", kLaunched + "drop\n", 0, "AppStartError", {}},
        {"application running", kRunning + "drop\n", 0, "ReconnectError", {7}},
        {"seamless window up",
         kRunning + "send-record CSML " + SeamlessRecordHex(4242, "Remote Ledger", 0x0001 | 0x0004) +
             "\nsleep 1500\ndrop\n",
         3, "ReconnectError", {7}},
        // The server says goodbye: the session is over, nothing to tell.
        {"server ends the session", kRunning + "close\n", 0, nullptr, {}},
        // The logon's time runs out, and the connection goes while its box
        // is open: that box is the one the user reads.
        {"box open, then dropped", kLogonStage + "sleep 2500\ndrop\n", 0, "KELAuthLogonErr", {}},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.name);
        LocalSettings local(0, kShortTimeoutMs);
        ServerScript script(d.script);
        Session s;
        s.screenFull = d.screenFull;
        KelClientRun client(WriteKel(s));
        if (d.screenFull == 3) {
            HWND window = nullptr;
            for (int i = 0; i < 400 && !window; ++i, Sleep(50)) window = FindWindowA("TKel4242", "Remote Ledger");
            EXPECT_NE(window, nullptr) << "the remote window never showed";
        }
        if (d.textKey) {
            HWND box = client.WaitWindow(T("ErrorCap"));
            ASSERT_NE(box, nullptr) << "no box";
            EXPECT_EQ(KelBoxText(box), FormatTextPattern(T(d.textKey), d.args));
            // The session's picture went with the connection.
            HRGN region = CreateRectRgn(0, 0, 0, 0);
            EXPECT_EQ(GetWindowRgn(FindWindowA(nullptr, ("##[" + T("VULRemoteConn") + "]\\Text Editor").c_str()), region),
                      NULLREGION);
            DeleteObject(region);
            // Long enough for any watchdog of the lost connection to run out
            // behind the box: nothing covers it meanwhile.
            ASSERT_TRUE(client.WaitRecorded(d.textKey ? "dropped" : "sent bye"));
            Sleep(3 * kShortTimeoutMs);
            EXPECT_EQ(ShownWindowsTitled(client.Id(), {T("ErrorCap"), T("sInfoCaption")}), 1) << "a second box";
            EXPECT_EQ(KelBoxText(box), FormatTextPattern(T(d.textKey), d.args));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        EXPECT_EQ(client.WaitExit(20000), d.textKey ? 1u : 0u);
        EXPECT_TRUE(client.Recorded(d.textKey ? "dropped" : "sent bye"));
        EXPECT_EQ(FindWindowA("TKel4242", nullptr), nullptr);
    }
}

// Nobody listens where the server should be: the connection never stands.
TEST_F(SessionDrops, ServerThatDoesNotListenEndsInTheNotRespondingBox) {
    SocketLibrary sockets;
    const SocketHandle taken = ListenLoopback(0);
    ASSERT_NE(taken, kNoSocket);
    Session s;
    s.serverPort = std::to_string(LocalPortOf(taken));
    CloseSocket(taken);
    LocalSettings local(0, kShortTimeoutMs);
    const int before = ConnectionCount();
    KelClientRun client(WriteKel(s));
    HWND box = client.WaitWindow(T("sInfoCaption"));
    ASSERT_NE(box, nullptr) << "no box";
    EXPECT_EQ(KelBoxText(box), T("L_NotResponding_ErrorMessage"));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.WaitExit(20000), 1u);
    EXPECT_EQ(ConnectionCount(), before);
}

}  // namespace
