/*
 * Drives SessionState, the client's session state machine, with event ids and their parameters.
 * Every action it asks of its SessionActions is recorded as a short line, so each test compares
 * the exact sequence. RecordingActions answers texts with their keys, keeps track of whether a
 * logon or reconnection watchdog runs, and can run a callback while a box is open. That callback
 * plays events arriving behind a modal box. The preludes kConnect, kLogon and kActive replay the
 * event sequences up to a connection, a logon and a running application. DecideDisconnect's reason
 * table and FormatTextPattern are checked as plain functions.
 */
#include "SessionState.h"

#include <gtest/gtest.h>

#include "ClientMain.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records what the state machine asks of the form, one short line per action.
// The language texts are their keys, with a number or two where a text is a
// pattern, so that a wrong argument shows.
class RecordingActions : public SessionActions {
public:
    // done collects the action lines. logs collects each Log call as "<category name>:<text>",
    // with the name taken from kDebugCategoryNames.
    std::vector<std::string> done;
    std::vector<std::string> logs;
    // True after either Restart call and false after StopLogonTimer. Tests read it to tell whether
    // any watchdog is still running.
    bool timerOn = false;
    // Returned by ExtendedDisconnectReason; a test sets it before sending a disconnection event.
    std::int32_t extendedReason = 0;
    // Runs while a box is open, as the box's own message loop lets events in.
    std::function<void()> duringBox;
    std::int32_t sessionNumber = -1;

    // Only four keys get a pattern. ReconnectError formatted with 12 gives "ReconnectError 12",
    // and AppRunError with code 2 gives "AppRunError 2: sys2" through SystemErrorText.
    std::string Text(std::string_view key) override {
        if (key == "ReconnectError" || key == "KelReconnect") return std::string(key) + " %d";
        if (key == "AppRunError") return "AppRunError %d: %s";
        if (key == "L_ProtocolErrWITHCODE_ErrorMessage") return std::string(key) + " %d";
        return std::string(key);
    }
    std::string SystemErrorText(std::int32_t code) override { return "sys" + std::to_string(code); }
    std::int32_t ExtendedDisconnectReason() override { return extendedReason; }
    void Log(DebugCategory category, std::string_view text) override {
        logs.push_back(std::string(kDebugCategoryNames[static_cast<int>(category)]) + ":" + std::string(text));
    }
    void StopLogonTimer() override { timerOn = false; }
    // Both restarts set timerOn, but each records its own line, so a test can tell the stage
    // watchdog from the reconnection watchdog.
    void RestartLogonTimer() override {
        timerOn = true;
        done.push_back("watchdog");
    }
    void RestartReconnectTimer() override {
        timerOn = true;
        done.push_back("reconnect watchdog");
    }
    void SetSpeedTimer(bool on) override { done.push_back(on ? "speed on" : "speed off"); }
    void ShowStep(std::string_view step) override { done.push_back("step " + std::string(step)); }
    void SetStatusText(const std::string& text) override { done.push_back("text " + text); }
    void SetProgress(int position, int step, int limit) override {
        done.push_back("progress " + std::to_string(position) + "," + std::to_string(step) + "," + std::to_string(limit));
    }
    void SetBarPosition(int position) override { done.push_back("bar " + std::to_string(position)); }
    void RepaintProgress() override { done.push_back("repaint"); }
    void CloseProgress() override { done.push_back("close progress"); }
    void ShowBox(SessionBox box, const std::string& text) override {
        done.push_back((box == SessionBox::Error ? "error " : "warning ") + text);
        WhileOpen();
    }
    void ShowBoxWithDetail(SessionBox box, const std::string& text, const std::string& detail) override {
        done.push_back((box == SessionBox::Error ? "error " : "warning ") + text + " | " + detail);
        WhileOpen();
    }
    // Moves the callback out and clears duringBox before running it. It therefore runs once,
    // behind the first box only, and a box opened from inside it does not run it again.
    void WhileOpen() {
        if (!duringBox) return;
        auto run = std::move(duringBox);
        duringBox = nullptr;
        run();
    }
    void CloseForm() override { done.push_back("close"); }
    void HideByRegion() override { done.push_back("hide"); }
    void ApplyRegion() override { done.push_back("show"); }
    void SetCursor(SessionCursor cursor) override {
        done.push_back(cursor == SessionCursor::AppStart ? "cursor appstart" : "cursor default");
    }
    void Pause(int milliseconds) override { done.push_back("pause " + std::to_string(milliseconds)); }
    void FlushLaunches(bool firstStart) override { done.push_back(firstStart ? "flush first" : "flush again"); }
    void SetSessionNumber(std::int32_t number) override {
        sessionNumber = number;
        done.push_back("session " + std::to_string(number));
    }
    void SendShellEvent(std::uint16_t event, const std::string& content) override {
        done.push_back("shell " + std::to_string(event) + " '" + content + "'");
    }
    void DisconnectControl() override { done.push_back("disconnect"); }
    void ShowImeWindow() override { done.push_back("ime show"); }
    void FreeImeWindow() override { done.push_back("ime free"); }
};

struct Event {
    std::uint16_t id;
    std::int32_t param1 = 0;
};

using Actions = std::vector<std::string>;

// The road up to a running application, event by event.
const std::vector<Event> kConnect = {{0x8004}, {0x8003}};
// kLogon adds a logon result of 0 and 0x2000 carrying the session number 3; kActive below adds the
// three shell and application events.
const std::vector<Event> kLogon = {{0x8004}, {0x8003}, {0x1000, 0}, {0x2000, 3}};
const std::vector<Event> kActive = {{0x8004}, {0x8003}, {0x1000, 0}, {0x2000, 3}, {0x4000}, {0x4001}, {0x4004}};

class SessionStateTest : public ::testing::Test {
protected:
    RecordingActions actions;
    // Declared after actions, so the recorder exists before the state machine takes it.
    SessionState state{actions, 0};

    void Play(const std::vector<Event>& events) {
        for (const Event& e : events) state.OnEvent(e.id, e.param1);
    }
    // The actions of one event after a prelude.
    Actions After(const std::vector<Event>& prelude, Event event) {
        Play(prelude);
        actions.done.clear();
        state.OnEvent(event.id, event.param1);
        return actions.done;
    }
};

// Each step's expected lines are the whole reaction to that event. watchdogOn false after 0x2000
// and 0x4002 means those events leave no watchdog running. The 7 passed with 0x2000 becomes the
// session number, and after 0x4002 the session counts as active.
TEST_F(SessionStateTest, NormalCourseMovesProgressAndWatchdogPerStage) {
    struct Step {
        Event event;
        Actions expected;
        bool watchdogOn;
    };
    const std::vector<Step> steps = {
        {{0x8004}, {"text KELConnecting", "progress 20,5,80"}, false},
        {{0x8003}, {"text KELConnected", "progress 80,5,100", "ime show", "watchdog"}, true},
        {{0x1000, 0}, {"step Logon", "repaint", "progress 1,5,80", "text KELReadyAuth", "watchdog"}, true},
        {{0x2000, 7},
         {"session 7", "text KELLogonOK", "bar 100", "repaint", "text KELInitShell", "progress 1,5,95", "repaint"},
         false},
        {{0x4000}, {"step Logon", "text KELLoadShell", "progress 1,5,95", "watchdog"}, true},
        {{0x4001},
         {"cursor appstart", "text KELStartingShellOK", "show", "flush first", "progress 1,5,95", "watchdog",
          "speed on"},
         true},
        {{0x4002}, {"bar 100", "repaint", "pause 100", "close progress", "cursor default"}, false},
    };
    for (const Step& s : steps) {
        actions.done.clear();
        actions.timerOn = true;  // every event switches the watchdog off first
        state.OnEvent(s.event.id, s.event.param1);
        EXPECT_EQ(actions.done, s.expected) << std::hex << s.event.id;
        EXPECT_EQ(actions.timerOn, s.watchdogOn) << std::hex << s.event.id;
    }
    EXPECT_TRUE(state.SessionActive());
    EXPECT_EQ(state.SessionNumber(), 7);
    EXPECT_EQ(state.LastEvent(), 0x4002);
}

// Once active, the progress events of the first run mostly do nothing, or only close the progress.
// 0x2000 still takes its new session number, 0x1851 hides the form and an unknown 0x1234 does
// nothing. LastEvent still follows every event.
TEST_F(SessionStateTest, ActiveSessionIgnoresServerProgressEvents) {
    const std::vector<std::pair<Event, Actions>> cases = {
        {{0x1000, 0}, {"close progress"}},
        {{0x2000, 9}, {"session 9"}},
        {{0x4000}, {}},
        {{0x8004}, {}},
        {{0x4004}, {"bar 100", "close progress", "speed on"}},
        {{0x1851}, {"hide"}},
        {{0x1234, 5}, {}},
    };
    Play(kActive);
    for (const auto& [event, expected] : cases) {
        actions.done.clear();
        state.OnEvent(event.id, event.param1);
        EXPECT_EQ(actions.done, expected) << std::hex << event.id;
        EXPECT_EQ(state.LastEvent(), event.id);
    }
}

// Each case uses a fresh machine. The box depends on the last stage event, and 0x8000's parameter
// 12 is formatted into ReconnectError. With only 0x8004 behind it the expiry closes without a box,
// yet ErrorShown is set there too. Every expiry leaves LastEvent at 0x2001.
TEST_F(SessionStateTest, WatchdogExpiryNamesTheStageThatTimedOut) {
    struct Case {
        std::vector<Event> prelude;
        Actions expected;
    };
    const std::vector<Case> cases = {
        {kConnect, {"close progress", "error NotifyServiceError", "close"}},
        {{{0x8004}, {0x8003}, {0x1000, 0}}, {"close progress", "error KELAuthLogonErr", "close"}},
        {{{0x8004}, {0x8003}, {0x1000, 0}, {0x2000, 3}, {0x4000}}, {"close progress", "error KelShellError", "close"}},
        {{{0x8004}, {0x8003}, {0x1000, 0}, {0x2000, 3}, {0x4000}, {0x4001}},
         {"close progress", "error AppStartError", "close"}},
        {{{0x8000, 12}}, {"close progress", "error ReconnectError 12", "close"}},
        {{{0x8004}}, {"close progress", "close"}},
    };
    for (const Case& c : cases) {
        RecordingActions fresh;
        SessionState machine(fresh, 0);
        for (const Event& e : c.prelude) machine.OnEvent(e.id, e.param1);
        fresh.done.clear();
        machine.OnLogonTimer();
        EXPECT_EQ(fresh.done, c.expected) << std::hex << c.prelude.back().id;
        EXPECT_TRUE(machine.ErrorShown());
        EXPECT_EQ(machine.LastEvent(), 0x2001);
    }
}

// Logon results 3, 4 and 308 to 315, except 311, each name a box; 5, 316 and -1 close without one.
// A logon result after a completed logon gives ReconnectError2. 0x4003 puts its code and the
// system text into AppRunError. 0x8002 names boxes for 2 and 307 and KEL_UnKnowError for others.
// 0x3000 hides and disconnects without closing the form. No case leaves the session active.
TEST_F(SessionStateTest, LogonResultsAndFatalEvents) {
    struct Case {
        std::vector<Event> prelude;
        Event event;
        Actions expected;
    };
    const std::vector<Case> cases = {
        {kConnect, {0x1000, 3}, {"error KELBadProtocol", "close"}},
        {kConnect, {0x1000, 4}, {"error KELFileTTLTimeOut", "close"}},
        {kConnect, {0x1000, 308}, {"error _ServerNotActive", "close"}},
        {kConnect, {0x1000, 309}, {"error NoThisUser", "close"}},
        {kConnect, {0x1000, 310}, {"error ErrConDb", "close"}},
        {kConnect, {0x1000, 312}, {"error _WaitToInError", "close"}},
        {kConnect, {0x1000, 313}, {"error AccountExisted", "close"}},
        {kConnect, {0x1000, 314}, {"error AccountDisabled", "close"}},
        {kConnect, {0x1000, 315}, {"error _OutSystemResource", "close"}},
        {kConnect, {0x1000, 5}, {"close"}},
        {kConnect, {0x1000, 316}, {"close"}},
        {kConnect, {0x1000, -1}, {"close"}},
        {kLogon, {0x1000, 0}, {"error ReconnectError2", "close"}},
        {kConnect, {0x1001}, {"error MSG_WINLOGON_MULTEACCOUNT", "close"}},
        {kLogon, {0x4003, 2}, {"cursor default", "hide", "close progress", "error AppRunError 2: sys2", "close"}},
        {kConnect, {0x8002, 2}, {"close progress", "error KELSecurityOut", "close"}},
        {kConnect, {0x8002, 307}, {"close progress", "error NoAppExist", "close"}},
        {kConnect, {0x8002, 1}, {"close progress", "error KEL_UnKnowError", "close"}},
        {kLogon, {0x3000}, {"hide", "close progress", "disconnect"}},
    };
    for (const Case& c : cases) {
        RecordingActions fresh;
        SessionState machine(fresh, 0);
        for (const Event& e : c.prelude) machine.OnEvent(e.id, e.param1);
        fresh.done.clear();
        machine.OnEvent(c.event.id, c.event.param1);
        EXPECT_EQ(fresh.done, c.expected) << std::hex << c.event.id << std::dec << " " << c.event.param1;
        EXPECT_FALSE(machine.SessionActive());
    }
}

// In kLogon a second logon result is not recorded, so LastEvent stays 0x2000. In an active
// session, 0x8000 with 5 shows the form, takes session number 5, flushes launches again and sends
// shell event 32768 with no content.
TEST_F(SessionStateTest, SecondLogonIsNotRecordedButOneAfterReconnectionIsAccepted) {
    Play(kLogon);
    state.OnEvent(0x1000, 0);
    EXPECT_EQ(state.LastEvent(), 0x2000);

    RecordingActions fresh;
    SessionState machine(fresh, 0);
    for (const Event& e : kActive) machine.OnEvent(e.id, e.param1);
    fresh.done.clear();
    machine.OnEvent(0x8000, 5);
    EXPECT_EQ(fresh.done, (Actions{"show", "session 5", "flush again", "text KelReconnect 5", "shell 32768 ''"}));
    EXPECT_EQ(fresh.sessionNumber, 5);
    EXPECT_TRUE(machine.SessionActive());
    // The control's reconnection brings one more logon result.
    machine.OnEvent(0x8003, 0);
    fresh.done.clear();
    machine.OnEvent(0x1000, 0);
    EXPECT_EQ(fresh.done.back(), "watchdog");
}

// Each case is a reason, an extended reason, and the outcome and key expected. Extended 5 turns
// reasons 1 and 2824 into the other-connection message. Reason 3 picks its key by the extended
// code. Extended 4097 gives the coded protocol message even with 2308, which alone is ignored.
// Reason 2 with extended 3 is still a normal end. Reasons 0, 4 and -4 give messages too.
TEST(SessionDisconnect, ReasonTables) {
    struct Case {
        std::int32_t reason;
        std::int32_t extended;
        DisconnectOutcome outcome;
        std::string_view key;
    };
    using enum DisconnectOutcome;
    const std::vector<Case> cases = {
        {1, 0, NormalEnd, ""},
        {2, 0, NormalEnd, ""},
        {514, 0, NormalEnd, ""},
        {2824, 0, NormalEnd, ""},
        {2, 3, NormalEnd, ""},
        {1, 5, Message, "L_DisconnectByOtherConnection_ErrorMessage"},
        {2824, 5, Message, "L_DisconnectByOtherConnection_ErrorMessage"},
        {3, 1, Message, "L_DisconnectRemoteByServerTool_ErrorMessage"},
        {3, 2, Message, "L_LogoffRemoteByServer_ErrorMessage"},
        {3, 3, Message, "L_DisconnectIdleTimeout_ErrorMessage"},
        {3, 4, Message, "L_DisconnectLogonTimeout_ErrorMessage"},
        {3, 6, Message, "L_ServerOutOfMemory_ErrorMessage"},
        {3, 7, Message, "L_ServerDeniedConnection_ErrorMessage"},
        {3, 12, Message, "L_ErrMsg_Text"},
        {3, 4096, Message, "L_ErrMsg_Text"},
        {3, 4097, Message, "L_ProtocolErrWITHCODE_ErrorMessage"},
        {2308, 4097, Message, "L_ProtocolErrWITHCODE_ErrorMessage"},
        {0, 0, Message, "L_ErrMsg_Text"},
        {3, 0, Message, "L_DisconnectRemoteByServerTool_ErrorMessage"},
        {264, 0, Message, "L_ConnectionTimeout_ErrorMessage"},
        {1032, 0, Message, "L_IllegalServerName_ErrorMessage"},
        {1800, 0, Message, "L_CannotLoopBackConnect_ErrorMessage"},
        {2308, 0, Ignore, ""},
        {3080, 0, Message, "L_DecompressionFailed_ErrorMessage"},
        {4, 0, Message, "L_InternalErr_ErrorMessage"},
        {-4, 0, Message, "L_InternalErr_ErrorMessage"},
    };
    for (const Case& c : cases) {
        const DisconnectDecision d = DecideDisconnect(c.reason, c.extended);
        EXPECT_EQ(d.outcome, c.outcome) << c.reason << "/" << c.extended;
        EXPECT_EQ(d.key, c.key) << c.reason << "/" << c.extended;
    }
    // Reasons that share one key, each checked with extended reason 0.
    const std::vector<std::pair<std::vector<std::int32_t>, std::string_view>> groups = {
        {{260, 520, 776, 1288, 1540, 2052}, "L_BadServerName_ErrorMessage"},
        {{262, 518, 774, 1544}, "L_LowMemory_ErrorMessage"},
        {{516, 1796}, "L_NotResponding_ErrorMessage"},
        {{772, 1028}, "L_NetworkErr_ErrorMessage"},
        {{1030, 1542, 1798, 2310, 2566}, "L_SecurityErr_ErrorMessage"},
        {{1286, 2822, 3078, 3590}, "L_EncryptionError_ErrorMessage"},
        {{3334, 10500}, "L_ProtocolErr_ErrorMessage"},
    };
    for (const auto& [reasons, key] : groups)
        for (std::int32_t reason : reasons) {
            EXPECT_EQ(DecideDisconnect(reason, 0).outcome, DisconnectOutcome::Message) << reason;
            EXPECT_EQ(DecideDisconnect(reason, 0).key, key) << reason;
        }
}

// The reason travels as 0x8001's parameter, and the extended reason comes from the recorder. Every
// case first stops the speed timer and frees the IME window. A normal end hides before closing the
// progress and shows no box. A message closes the progress, hides, warns with the key (4097
// formatted into it) and closes. 0x8001 never changes LastEvent.
TEST_F(SessionStateTest, DisconnectionEndsTheSession) {
    struct Case {
        std::vector<Event> prelude;
        std::int32_t reason;
        std::int32_t extended;
        Actions expected;
    };
    const std::vector<Case> cases = {
        {kActive, 1, 0, {"speed off", "ime free", "hide", "close progress", "close"}},
        {kActive, 2824, 5,
         {"speed off", "ime free", "close progress", "hide", "warning L_DisconnectByOtherConnection_ErrorMessage",
          "close"}},
        {kActive, 3, 4097,
         {"speed off", "ime free", "close progress", "hide", "warning L_ProtocolErrWITHCODE_ErrorMessage 4097",
          "close"}},
        {kLogon, 264, 0,
         {"speed off", "ime free", "close progress", "hide", "warning L_ConnectionTimeout_ErrorMessage", "close"}},
        {kActive, 2308, 0, {"speed off", "ime free", "reconnect watchdog"}},
        // Ended before any logon or shell event: the control connects again.
        {kConnect, 264, 0, {"speed off", "ime free", "watchdog"}},
    };
    for (const Case& c : cases) {
        RecordingActions fresh;
        fresh.extendedReason = c.extended;
        SessionState machine(fresh, 0);
        for (const Event& e : c.prelude) machine.OnEvent(e.id, e.param1);
        const std::uint16_t last = machine.LastEvent();
        fresh.done.clear();
        machine.OnEvent(0x8001, c.reason);
        EXPECT_EQ(fresh.done, c.expected) << c.reason << "/" << c.extended;
        EXPECT_FALSE(machine.SessionActive());
        EXPECT_EQ(machine.LastEvent(), last);
    }
}

// 307 shows the fatal box. The disconnection with 264 that follows, which alone gives a
// ConnectionTimeout warning in the test above, now closes without a second box.
TEST_F(SessionStateTest, FatalBoxWhileActiveSuppressesSecondBoxButNeverTheClose) {
    Play(kActive);
    actions.done.clear();
    state.OnEvent(0x8002, 307);
    // The form refuses this close while the session is active.
    EXPECT_TRUE(state.ClosePending());
    actions.done.clear();
    actions.extendedReason = 0;
    state.OnEvent(0x8001, 264);
    EXPECT_EQ(actions.done, (Actions{"speed off", "ime free", "close progress", "hide", "close"}));

    // Even where a disconnection would close nothing, a refused close is carried out.
    RecordingActions fresh;
    SessionState machine(fresh, 0);
    for (const Event& e : kActive) machine.OnEvent(e.id, e.param1);
    // After this event, a 2308 disconnection, which alone only starts the reconnection watchdog,
    // ends with the close.
    machine.OnEvent(0x2001, 0x4001);
    fresh.done.clear();
    machine.OnEvent(0x8001, 2308);
    EXPECT_EQ(fresh.done, (Actions{"speed off", "ime free", "close"}));
}

// A lost connection (2308) shows nothing itself; the watchdog of the stage
// goes on, so a connection that never comes back ends with its time-out box.
TEST_F(SessionStateTest, LostConnectionLeavesTheStageWatchdogRunning) {
    // The prelude stops at the logon stage, whose watchdog is running. Its expiry after the lost
    // connection shows the same box as an expiry without one, but hides the form first.
    Play({{0x8004}, {0x8003}, {0x1000, 0}});
    ASSERT_TRUE(actions.timerOn);
    actions.done.clear();
    state.OnEvent(0x8001, 2308);
    EXPECT_EQ(actions.done, (Actions{"speed off", "ime free"}));
    EXPECT_TRUE(actions.timerOn);
    actions.done.clear();
    state.OnLogonTimer();
    EXPECT_EQ(actions.done, (Actions{"hide", "close progress", "error KELAuthLogonErr", "close"}));
}

// Where no stage is timed, a lost connection that never comes back would
// leave the client waiting for ever: it is timed as a reconnection once the
// session was active, else as the wait for the session service. A
// connection that comes back is timed by its own stages again.
TEST_F(SessionStateTest, LostConnectionWithoutAStageWatchdogIsTimedToo) {
    // The control's own reconnection of an active session takes longer
    // than a logon stage: it gets the longer bound.
    struct Case {
        const char* name;
        std::vector<Event> prelude;
        std::string watchdog;
        std::string box;
    } cases[] = {
        {"while connecting", {{0x8004}}, "watchdog", "error NotifyServiceError"},
        {"between logon and shell", kLogon, "watchdog", "error NotifyServiceError"},
        {"application running", kActive, "reconnect watchdog", "error ReconnectError 3"},
    };
    // Every prelude ends with no watchdog running, so the 2308 disconnection must start one.
    // Before the session is active it expires with NotifyServiceError. Once active, it expires
    // with ReconnectError 3, where 3 is the session number that kActive's 0x2000 set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingActions fresh;
        SessionState machine(fresh, 0);
        for (const Event& e : c.prelude) machine.OnEvent(e.id, e.param1);
        ASSERT_FALSE(fresh.timerOn);
        fresh.done.clear();
        machine.OnEvent(0x8001, 2308);
        EXPECT_EQ(fresh.done, (Actions{"speed off", "ime free", c.watchdog}));
        fresh.done.clear();
        machine.OnLogonTimer();
        EXPECT_EQ(fresh.done, (Actions{"hide", "close progress", c.box, "close"}));
    }

    // After the lost connection, 0x8000 and then 0x4001 restart the stage watchdog, and its expiry
    // names the application start, as on a first launch.
    Play(kActive);
    state.OnEvent(0x8001, 2308);
    state.OnEvent(0x8000, 5);
    state.OnEvent(0x4001, 0);
    actions.done.clear();
    state.OnLogonTimer();
    EXPECT_EQ(actions.done, (Actions{"close progress", "error AppStartError", "close"}));
}

// A relay that cannot open its path says so in the box of a server that does
// not answer, with the proxy's answer in the details, and ends the client
// whatever the session's state; the lost connection that follows adds nothing.
TEST_F(SessionStateTest, RelayFailureShowsTheNotRespondingBoxAndCloses) {
    // The same outcome for a session that is only connecting, one that has logged on, and one that
    // runs an application. timerOn is set first, so false afterwards proves the failure stopped
    // the watchdog. The 516 disconnection that follows maps to the same NotResponding key in the
    // reason table, but shows no second box.
    for (const std::vector<Event>& prelude : {std::vector<Event>{{0x8004}}, kLogon, kActive}) {
        RecordingActions fresh;
        SessionState machine(fresh, 0);
        for (const Event& e : prelude) machine.OnEvent(e.id, e.param1);
        fresh.timerOn = true;
        fresh.done.clear();
        machine.OnRelayFailed("HTTP/1.1 407 Proxy Authentication Required");
        EXPECT_EQ(fresh.done, (Actions{"close progress", "hide",
                                       "warning L_NotResponding_ErrorMessage | HTTP/1.1 407 Proxy Authentication Required",
                                       "close"}));
        EXPECT_FALSE(fresh.timerOn);
        EXPECT_FALSE(machine.SessionActive());
        EXPECT_TRUE(machine.ErrorShown());
        fresh.done.clear();
        machine.OnEvent(0x8001, 516);
        EXPECT_EQ(fresh.done, (Actions{"speed off", "ime free", "close progress", "hide", "close"}));
    }
}

// A box runs its own message loop, so the session's events go on behind it.
// Whatever comes then, the user reads one box: no watchdog starts for a
// connection lost behind it, and no later box covers it.
TEST_F(SessionStateTest, NothingCoversTheFirstBoxOfTheSession) {
    struct Behind {
        const char* name;
        std::function<void(SessionState&)> run;
    } behind[] = {
        {"connection lost", [](SessionState& m) { m.OnEvent(0x8001, 2308); }},
        {"the watchdog's time", [](SessionState& m) { m.OnLogonTimer(); }},
        {"the relay fails", [](SessionState& m) { m.OnRelayFailed("HTTP/1.1 403 Forbidden"); }},
        {"disconnected with a reason", [](SessionState& m) { m.OnEvent(0x8001, 264); }},
        {"a fatal error", [](SessionState& m) { m.OnEvent(0x8002, 2); }},
    };
    struct First {
        const char* name;
        std::vector<Event> prelude;
        std::function<void(SessionState&)> open;
        std::string box;
    } firsts[] = {
        {"logon refused", {{0x8004}, {0x8003}, {0x1000, 0}}, [](SessionState& m) { m.OnEvent(0x1000, 309); },
         "error NoThisUser"},
        {"fatal error while logging on", {{0x8004}, {0x8003}, {0x1000, 0}},
         [](SessionState& m) { m.OnEvent(0x8002, 307); }, "error NoAppExist"},
        {"application failed", kActive, [](SessionState& m) { m.OnEvent(0x4003, 2); }, "error AppRunError 2: sys2"},
        {"relay failed", {{0x8004}},
         [](SessionState& m) { m.OnRelayFailed("HTTP/1.1 407 Proxy Authentication Required"); },
         "warning L_NotResponding_ErrorMessage | HTTP/1.1 407 Proxy Authentication Required"},
    };
    // Each first box is paired with each event behind it. timerBehind takes the timer state as
    // soon as the event behind has run, while the box is still open. Only lines starting "error "
    // or "warning " count as boxes.
    for (const First& first : firsts) {
        for (const Behind& b : behind) {
            SCOPED_TRACE(std::string(first.name) + ", behind it: " + b.name);
            RecordingActions fresh;
            SessionState machine(fresh, 0);
            for (const Event& e : first.prelude) machine.OnEvent(e.id, e.param1);
            bool timerBehind = true;
            fresh.duringBox = [&] {
                b.run(machine);
                timerBehind = fresh.timerOn;
            };
            fresh.done.clear();
            first.open(machine);
            EXPECT_FALSE(timerBehind);
            EXPECT_FALSE(fresh.timerOn);
            Actions boxes;
            for (const std::string& line : fresh.done)
                if (line.starts_with("error ") || line.starts_with("warning ")) boxes.push_back(line);
            EXPECT_EQ(boxes, Actions{first.box});
            // The box's own close is never lost.
            EXPECT_NE(std::find(fresh.done.begin(), fresh.done.end(), "close"), fresh.done.end());
        }
    }
}

// A close the user asked for while the session was active waits for the
// server; a watchdog that runs out, or a relay that fails, meanwhile closes
// without a box.
TEST_F(SessionStateTest, WhileACloseWaitsNothingEndsInABox) {
    // After CloseRefused, a failing relay closes the form without a box.
    RecordingActions fresh;
    SessionState machine(fresh, 0);
    for (const Event& e : kActive) machine.OnEvent(e.id, e.param1);
    machine.CloseRefused();
    fresh.done.clear();
    machine.OnRelayFailed("HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(fresh.done, (Actions{"close progress", "hide", "close"}));

    // The prelude stops at 0x4001, so the application start watchdog runs while the close waits.
    // Its expiry then only closes and ends the session.
    Play({{0x8004}, {0x8003}, {0x1000, 0}, {0x2000, 3}, {0x4000}, {0x4001}});
    ASSERT_TRUE(actions.timerOn);
    state.CloseRefused();
    actions.done.clear();
    state.OnLogonTimer();
    EXPECT_EQ(actions.done, (Actions{"close"}));
    EXPECT_FALSE(state.SessionActive());
    // Nor does a lost connection start another.
    actions.done.clear();
    state.OnEvent(0x8001, 2308);
    EXPECT_FALSE(actions.timerOn);
}

// At 0x3000 the waiting close follows the usual hide, progress close and disconnect. A machine
// that never ran closes at once when the close is refused.
TEST_F(SessionStateTest, RefusedUserCloseIsCarriedOutAtLogoff) {
    Play(kActive);
    state.CloseRefused();
    actions.done.clear();
    state.OnEvent(0x3000, 0);
    EXPECT_EQ(actions.done, (Actions{"hide", "close progress", "disconnect", "close"}));

    RecordingActions fresh;
    SessionState idle(fresh, 0);
    idle.CloseRefused();
    EXPECT_EQ(fresh.done, (Actions{"close"}));
}

// Each event except 0x8001 writes a Main line with LastEvent in upper-case hex without leading
// zeros, so 0x2 gives "2". The first log line is the Speed entry that 0x4001 writes before its
// Main line.
TEST_F(SessionStateTest, LogsLastEventInUpperCaseHex) {
    Play({{0x4001}, {0x8003}, {0x1851}, {0x8001, 1}, {0x2}});
    const std::vector<std::string> expected = {
        "Main:[funOnSessionStateChanged]Last ServerEvent=4001",
        "Main:[funOnSessionStateChanged]Last ServerEvent=8003",
        "Main:[funOnSessionStateChanged]Last ServerEvent=1851",
        "Main:[funOnSessionStateChanged]Last ServerEvent=2",
    };
    std::vector<std::string> mainLogs;
    for (const std::string& line : actions.logs)
        if (line.starts_with("Main:")) mainLogs.push_back(line);
    EXPECT_EQ(mainLogs, expected);
    EXPECT_EQ(actions.logs[0], "Speed:KELStartingShellOK");
}

// %d prints decimal and %x upper-case hex of the value as 32 bits, so -1 gives FFFFFFFF. %s prints
// whatever it is given, so 7 gives "7".
TEST(FormatTextPattern, NumbersInDecimalAndHex) {
    EXPECT_EQ(FormatTextPattern("%d/%x/%s", {-5, 0x4001, 7}), "-5/4001/7");
    EXPECT_EQ(FormatTextPattern("%x", {-1}), "FFFFFFFF");
    EXPECT_EQ(FormatTextPattern("%x", {std::uint16_t{0xABC}}), "ABC");
    EXPECT_EQ(FormatTextPattern("Error %d: %s", {2, "not found"}), "Error 2: not found");
    // A pattern from a file that asks for more or other than it is given.
    EXPECT_EQ(FormatTextPattern("%d %s %d %x %n", {"text"}), "text  %d %x %n");
    EXPECT_EQ(FormatTextPattern("%s%", {0}), "0%");
}

}  // namespace
