// Scripted sessions against the simulator: each server script walks KelClient
// through connection, logon and shell events to a box, a quiet end or a
// session that goes on; the progress window, the form's size and region and
// the messages from KelAgent are watched on the way.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientMain.h"
#include "ClientMessages.h"
#include "DebugSwitch.h"
#include "LanguageStyle.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"
#include "SetpInfo.h"

namespace {

TLanguageStyle ClientTexts() {
    return TLanguageStyle(ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Client);
}

// The logon road up to the given shell event.
const std::string kConnected = "connected\nlogon\n";
const std::string kLogonStage = kConnected + "shell 0x1000 0\n";
const std::string kShellLoading = kLogonStage + "shell 0x2000 7\nshell 0x4000\n";
const std::string kShellStarted = kShellLoading + "shell 0x4001\n";

// A short watchdog, so that the stage that times out shows quickly.
constexpr int kShortTimeoutMs = 1500;

std::string SystemText(DWORD code) {
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n ? std::string(buffer, n) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

class SessionEvents : public SessionTest {
protected:
    const TLanguageStyle texts_ = ClientTexts();

    std::string T(const char* key) const { return texts_.GetText(key); }
    std::string FormTitle() const { return "##[" + T("VULRemoteConn") + "]\\Text Editor"; }
    std::string StepTitle() const { return "[" + T("VULRemoteConn") + "]\\Text Editor"; }

    // The main form once the shell has started and the launch went out; null
    // when that did not happen.
    HWND StartedForm(KelClientRun& client) {
        if (!client.WaitRecorded("shell-event id=0x4 ")) return nullptr;
        return client.WaitWindow(FormTitle());
    }

    // Posts the message to the form and answers the question it raises; true
    // once the question has gone, so that the form has gone on with the answer.
    bool AnswerQuestion(KelClientRun& client, HWND form, UINT message, int answer) {
        PostMessageA(form, message, 0, 0);
        HWND ask = client.WaitWindow(T("sInfoCaption"));
        if (!ask) return false;
        PostMessageA(ask, WM_COMMAND, static_cast<WPARAM>(answer), 0);
        for (int i = 0; i < 400 && IsWindow(ask); ++i) Sleep(25);
        return !IsWindow(ask);
    }

    // Everything the form sent before this call has reached the simulator:
    // the debug launch posted now goes out after it. n is how many debug
    // launches the form sent before.
    bool SentSoFar(KelClientRun& client, HWND form, int n) {
        PostMessageA(form, WM_CLIENT_DEBUGAPP, 0, 0);
        for (int i = 0; i < 600; ++i) {
            if (client.Count(kDebugLaunch) > n) return true;
            if (client.WaitExit(25) != STILL_ACTIVE) break;
        }
        return client.Count(kDebugLaunch) > n;
    }
    static constexpr const char* kDebugLaunch = "shell-event id=0x4 param1=0 param2=0 content1=APP_DEBUG01 ";
};

// One session that ends: the box it shows (caption key, text), or none, and
// the exit code of the process.
struct Ending {
    const char* name;
    std::string script;
    const char* captionKey;  // null: no box
    std::string textKey;
    std::vector<PatternArg> args;
    DWORD exitCode;
    int timeoutMs = 30000;
};

TEST_F(SessionEvents, EachEventRowEndsWithItsBoxOrQuietly) {
    const std::vector<Ending> rows = {
        {"logon refused", kConnected + "shell 0x1000 3\n", "ErrorCap", "KELBadProtocol", {}, 1},
        {"server not active", kConnected + "shell 0x1000 308\n", "ErrorCap", "_ServerNotActive", {}, 1},
        {"unknown logon result", kConnected + "shell 0x1000 316\n", nullptr, "", {}, 0},
        {"second logon", kLogonStage + "shell 0x1000 0\n", "ErrorCap", "ReconnectError2", {}, 1},
        {"account in use", kConnected + "shell 0x1001\n", "ErrorCap", "MSG_WINLOGON_MULTEACCOUNT", {}, 1},
        {"control's fatal error", "connected\nfatal 2\n", "ErrorCap", "KELSecurityOut", {}, 1},
        {"shell's fatal error", kLogonStage + "shell 0x8002 307\n", "ErrorCap", "NoAppExist", {}, 1},
        {"unknown fatal error", kLogonStage + "shell 0x8002 9\n", "ErrorCap", "KEL_UnKnowError", {}, 1},
        // The shell reports its own watchdog like ours.
        {"shell's watchdog", kLogonStage + "shell 0x2001 0x1000\n", "ErrorCap", "KELAuthLogonErr", {}, 1},
        {"watchdog after connect", "connected\n", "ErrorCap", "NotifyServiceError", {}, 1, kShortTimeoutMs},
        {"watchdog at logon", kLogonStage, "ErrorCap", "KELAuthLogonErr", {}, 1, kShortTimeoutMs},
        {"watchdog at shell load", kShellLoading, "ErrorCap", "KelShellError", {}, 1, kShortTimeoutMs},
        // A lost connection shows nothing itself, but the stage's watchdog
        // goes on and ends a connection that does not come back.
        {"lost connection at logon", kLogonStage + "disconnect 2308 0\n", "ErrorCap", "KELAuthLogonErr", {},
         1, kShortTimeoutMs},
        // The shell had started: the form logs off and waits for the server
        // to end the session, which then ends the process.
        {"watchdog at app start", kShellStarted + "wait-shell 8\nshell 0x3000\n", "ErrorCap", "AppStartError", {}, 1,
         kShortTimeoutMs},
        {"application failed", kShellStarted + "shell 0x4003 2\nwait-shell 8\ndisconnect 2824 0\n", "ErrorCap",
         "AppRunError", {2, SystemText(2)}, 1},
        // A disconnection right after connecting waits for the control to
        // connect again, under the watchdog.
        {"disconnect after connect", "connected\ndisconnect 3 0\n", "ErrorCap", "NotifyServiceError", {}, 1,
         kShortTimeoutMs},
        {"server tool disconnect", kLogonStage + "disconnect 3 0\n", "sInfoCaption",
         "L_DisconnectRemoteByServerTool_ErrorMessage", {}, 1},
        {"replaced by another connection", kLogonStage + "disconnect 1 5\n", "sInfoCaption",
         "L_DisconnectByOtherConnection_ErrorMessage", {}, 1},
        {"protocol error code", kLogonStage + "disconnect 264 4097\n", "sInfoCaption",
         "L_ProtocolErrWITHCODE_ErrorMessage", {4097}, 1},
        {"unknown extended reason", kLogonStage + "disconnect 264 12\n", "sInfoCaption", "L_ErrMsg_Text", {}, 1},
        {"not responding", kLogonStage + "disconnect 516 0\n", "sInfoCaption", "L_NotResponding_ErrorMessage", {}, 1},
        {"unknown reason", kLogonStage + "disconnect 9999 0\n", "sInfoCaption", "L_InternalErr_ErrorMessage", {}, 1},
        {"user's disconnect", kLogonStage + "disconnect 2824 0\n", nullptr, "", {}, 0},
        {"reason with low byte 2", kLogonStage + "disconnect 514 0\n", nullptr, "", {}, 0},
        {"session logged off", kShellStarted + "shell 0x3000\n", nullptr, "", {}, 0},
    };
    for (const Ending& row : rows) {
        SCOPED_TRACE(row.name);
        LocalSettings local(0, row.timeoutMs);
        ServerScript script(row.script);
        KelClientRun client(WriteKel(Session{}));
        if (row.captionKey) {
            HWND box = client.WaitWindow(T(row.captionKey));
            ASSERT_NE(box, nullptr) << "no box";
            EXPECT_EQ(KelBoxText(box), FormatTextPattern(T(row.textKey.c_str()), row.args));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        EXPECT_EQ(client.WaitExit(20000), row.exitCode);
        for (const char* caption : {"ErrorCap", "sInfoCaption"})
            EXPECT_EQ(FindWindowA(nullptr, T(caption).c_str()), nullptr) << "a second box";
    }
}

// The server drops the connection while a fatal event's box is still open:
// the box stays until the user has read it, and only then does the client end.
TEST_F(SessionEvents, DisconnectionWhileTheBoxIsOpenWaitsForTheUser) {
    struct Row {
        const char* name;
        std::string script;
        std::string textKey;
        std::vector<PatternArg> args;
    };
    const std::vector<Row> rows = {
        {"control's fatal error", kLogonStage + "fatal 2\n", "KELSecurityOut", {}},
        {"shell's fatal error", kLogonStage + "shell 0x8002 307\n", "NoAppExist", {}},
        {"account in use", kLogonStage + "shell 0x1001\n", "MSG_WINLOGON_MULTEACCOUNT", {}},
        {"logon refused", kLogonStage + "shell 0x1000 3\n", "KELBadProtocol", {}},
        {"application failed", kShellStarted + "shell 0x4003 2\n", "AppRunError", {2, SystemText(2)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LocalSettings local;
        ServerScript script(row.script + "sleep 500\ndisconnect 3 0\n");
        KelClientRun client(WriteKel(Session{}));
        HWND box = client.WaitWindow(T("ErrorCap"));
        ASSERT_NE(box, nullptr) << "no box";
        ASSERT_TRUE(client.WaitRecorded("sent disconnect"));
        // Time for the client to take the disconnection in.
        Sleep(1500);
        ASSERT_TRUE(IsWindow(box)) << "the disconnection took the box away";
        EXPECT_TRUE(IsWindowVisible(box));
        EXPECT_EQ(KelBoxText(box), FormatTextPattern(T(row.textKey.c_str()), row.args));
        EXPECT_EQ(client.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
        EXPECT_EQ(FindWindowA(nullptr, T("sInfoCaption").c_str()), nullptr) << "a second box";
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
    }
}

TEST_F(SessionEvents, ClientsOwnDisconnectShowsNothingAndKeepsTheClient) {
    ServerScript script(kLogonStage + "disconnect 2308 0\n");
    LocalSettings local;
    KelClientRun client(WriteKel(Session{}));
    ASSERT_TRUE(client.WaitRecorded("sent disconnect"));
    EXPECT_EQ(client.WaitExit(2000), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(FindWindowA(nullptr, T("sInfoCaption").c_str()), nullptr);
}

TEST_F(SessionEvents, NormalCourseMovesTheProgressShowsTheFormAndTalksToTheShell) {
    ServerScript script("connected\nsleep 1500\nlogon\nshell 0x1000 0\nsleep 1500\nshell 0x2000 7\nshell 0x4000\n"
                        "shell 0x4001\nwait-shell 4\nshell 0x4004\nwait-shell 0x1004\nshell 0x8000 5\n"
                        "wait-shell 0x8000\ndisconnect 2824 0\n");
    LocalSettings local;
    Session s;
    s.screenFull = 0;
    KelClientRun client(WriteKel(s));

    HWND step = client.WaitWindow(StepTitle());
    ASSERT_NE(step, nullptr);
    auto waitStatus = [&](const char* key) {
        const std::string wanted = T(key);
        for (int i = 0; i < 200; ++i) {
            if (WindowText(GetDlgItem(step, StepInfoStatusId)) == wanted) return true;
            Sleep(25);
        }
        return false;
    };
    EXPECT_TRUE(waitStatus("KELConnected"));
    EXPECT_TRUE(waitStatus("KELReadyAuth"));

    EXPECT_EQ(client.WaitRecorded("shell-event id=0x4 "),
              "shell-event id=0x4 param1=0 param2=0 content1=APP0007 content2=");
    // Once a second while the shell runs: what was sent and received.
    EXPECT_TRUE(client.WaitRecorded("shell-event id=0x1004 "));
    EXPECT_TRUE(client.WaitRecorded("shell-event id=0x8000 "));
    EXPECT_EQ(client.WaitExit(20000), 0u);
    EXPECT_FALSE(client.Recorded("shell-event id=0x8 "));
}

TEST_F(SessionEvents, FormTakesItsSizeAndRegionByDisplayMode) {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    struct Mode {
        int screenFull;
        int width, height;  // expected size; 0 for the work area's
        bool empty;         // nothing visible
    };
    for (const Mode mode : {Mode{0, 800, 600, false}, Mode{1, 0, 0, false}, Mode{3, 0, 0, true}}) {
        SCOPED_TRACE("mode " + std::to_string(mode.screenFull));
        ServerScript script(kShellStarted + "wait-shell 4\nsleep 60000\n");
        LocalSettings local;
        Session s;
        s.screenFull = mode.screenFull;
        KelClientRun client(WriteKel(s));
        const HWND form = StartedForm(client);
        ASSERT_NE(form, nullptr);
        RECT r{};
        GetWindowRect(form, &r);
        const int width = mode.width ? mode.width : work.right - work.left;
        const int height = mode.height ? mode.height : work.bottom - work.top;
        EXPECT_EQ(r.left, work.left);
        EXPECT_EQ(r.top, work.top);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.bottom - r.top, height);
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        const int kind = GetWindowRgn(form, region);
        RECT box{};
        GetRgnBox(region, &box);
        DeleteObject(region);
        if (mode.empty) {
            EXPECT_EQ(kind, NULLREGION);
        } else {
            EXPECT_EQ(kind, SIMPLEREGION);
            EXPECT_EQ(box.left, 0);
            EXPECT_EQ(box.top, 0);
            EXPECT_EQ(box.right, width);
            EXPECT_EQ(box.bottom, height);
        }
        // The white cover gives way to the session's picture.
        const HWND cover = GetDlgItem(form, ClientCoverPanelId);
        ASSERT_NE(cover, nullptr);
        EXPECT_FALSE(IsWindowVisible(cover));
    }
}

TEST_F(SessionEvents, AgentsMessagesAskFirst) {
    ServerScript script(kShellStarted + "wait-shell 4\nwait-shell 8\nsleep 60000\n");
    LocalSettings local;
    KelClientRun client(WriteKel(Session{}));
    const HWND form = StartedForm(client);
    ASSERT_NE(form, nullptr);

    // A text address from another process is never read.
    PostMessageA(form, WM_CLIENT_LAUNCH, 0, static_cast<LPARAM>(0x12345678));

    // Log off, answered No: nothing; answered Yes: event 8, once.
    ASSERT_TRUE(AnswerQuestion(client, form, WM_CLIENT_LOGOFF, IDNO));
    ASSERT_TRUE(SentSoFar(client, form, 0));
    EXPECT_EQ(client.Count("shell-event id=0x8 "), 0);
    ASSERT_TRUE(AnswerQuestion(client, form, WM_CLIENT_LOGOFF, IDYES));
    ASSERT_TRUE(SentSoFar(client, form, 1));
    EXPECT_EQ(client.Count("shell-event id=0x8 "), 1);
    // Hidden by its region, the form is covered again.
    const HWND cover = GetDlgItem(form, ClientCoverPanelId);
    for (int i = 0; i < 100 && !IsWindowVisible(cover); ++i) Sleep(20);
    EXPECT_TRUE(IsWindowVisible(cover));
    EXPECT_EQ(client.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
    // Besides the two debug launches, only the launch of the connection file went out.
    EXPECT_EQ(client.Count("shell-event id=0x4 "), 3);
    EXPECT_EQ(client.Count(Launch("APP0007")), 1);
}

// Anybody on the desktop can post the debug log-off: it acts, without a
// question, only on a machine whose debug switch is on.
TEST_F(SessionEvents, DebugLogoffActsOnlyWithTheDebugSwitch) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        DebugSwitch debugSwitch(on ? std::optional<std::string>("Main") : std::nullopt);
        ServerScript script(kShellStarted + "wait-shell 4\nsleep 60000\n");
        LocalSettings local;
        KelClientRun client(WriteKel(Session{}));
        const HWND form = StartedForm(client);
        ASSERT_NE(form, nullptr);
        // Through the thread, as through any of its windows; the debug launch
        // after it marks the end of what the log-off sent.
        PostThreadMessageA(GetWindowThreadProcessId(form, nullptr), RegisterWindowMessageA(WM_MSG_LOGOFF_DEBUG), 0,
                           0);
        PostMessageA(form, WM_CLIENT_DEBUGAPP, 0, 0);
        ASSERT_TRUE(client.WaitRecorded("shell-event id=0x4 param1=0 param2=0 content1=APP_DEBUG01 "));
        EXPECT_EQ(client.Count("shell-event id=0x8 "), on ? 1 : 0);
        EXPECT_EQ(FindWindowA(nullptr, T("sInfoCaption").c_str()), nullptr);
    }
}

TEST_F(SessionEvents, ConfirmedDisconnectDisconnectsWithoutLoggingOff) {
    ServerScript script(kShellStarted + "wait-shell 4\nsleep 60000\n");
    LocalSettings local;
    KelClientRun client(WriteKel(Session{}));
    const HWND form = StartedForm(client);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(AnswerQuestion(client, form, WM_CLIENT_DISCONNECT, IDYES));
    EXPECT_EQ(client.WaitExit(20000), 0u);
    EXPECT_FALSE(client.Recorded("shell-event id=0x8 "));
}

TEST_F(SessionEvents, TokenFarmNeedsTheTokenAndAsksOnceWhenItIsPulled) {
    const std::string config = scratch_.File("token.ini");
    SetEnvironmentVariableA("KEL_IKEY_CONFIG", config.c_str());
    ServerScript script(kShellStarted + "wait-shell 4\nsleep 60000\n");
    LocalSettings local;
    Session s;
    s.authType = 2;
    {
        // No token: the client never connects.
        KelClientRun client(WriteKel(s));
        HWND box = client.WaitWindow(T("ErrorCap"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(KelBoxText(box), T("NoIkeyError"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
        EXPECT_FALSE(client.Recorded("config "));
    }
    scratch_.Write("token.ini", "[Token]\r\nPresent=1\r\n");
    {
        KelClientRun client(WriteKel(s));
        ASSERT_TRUE(client.WaitRecorded("shell-event id=0x4 "));
        scratch_.Write("token.ini", "[Token]\r\nPresent=0\r\n");
        HWND ask = client.WaitWindow(T("sInfoCaption"));
        ASSERT_NE(ask, nullptr);
        EXPECT_NE(FindWindowExA(ask, nullptr, nullptr, T("VULDisconnect").c_str()), nullptr);
        PostMessageA(ask, WM_COMMAND, IDNO, 0);
        // Put back and pulled again: the watch has spoken once already.
        scratch_.Write("token.ini", "[Token]\r\nPresent=1\r\n");
        Sleep(500);
        scratch_.Write("token.ini", "[Token]\r\nPresent=0\r\n");
        Sleep(1000);
        EXPECT_EQ(FindWindowA(nullptr, T("sInfoCaption").c_str()), nullptr);
        EXPECT_EQ(client.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
    }
    SetEnvironmentVariableA("KEL_IKEY_CONFIG", nullptr);
}

}  // namespace
