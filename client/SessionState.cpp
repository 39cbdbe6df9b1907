/*
 * Turns server codes into text keys and runs one session's client form through that session's
 * events, doing all its work through the SessionActions it was given. Events reach OnEvent, which
 * stops the running watchdog for anything but a disconnection, lets Handle act, and records the
 * event as the last stage. OnDisconnected uses the reason codes to choose between ending quietly,
 * waiting for the control to connect again, and showing why. The watchdog's expiry returns through
 * OnLogonTimer as a LogonWatchdog event for the stage that was timed. boxShown_, errorShown_ and
 * closePending_ limit the session to one box, suppress a disconnect message after an error, and
 * hold back a close requested while the session is active.
 */
#include "SessionState.h"

#include "ClientMain.h"

namespace {

struct CodeKey {
    std::int32_t code;
    std::string_view key;
};

// A linear search that returns the first entry with the code, or `otherwise` when none has it. No
// table here lists a code twice.
template <std::size_t N>
std::string_view FindKey(const CodeKey (&table)[N], std::int32_t code, std::string_view otherwise) {
    for (const CodeKey& entry : table)
        if (entry.code == code) return entry.key;
    return otherwise;
}

// Nonzero logon results that have a box text. Any other nonzero result closes the client without a
// box.
constexpr CodeKey kLogonResults[] = {
    {3, "KELBadProtocol"},        {4, "KELFileTTLTimeOut"}, {308, "_ServerNotActive"},
    {309, "NoThisUser"},          {310, "ErrConDb"},        {312, "_WaitToInError"},
    {313, "AccountExisted"},      {314, "AccountDisabled"}, {315, "_OutSystemResource"},
};

// Keyed by the event being timed when the watchdog ran out, which is the stage whose successor
// never came.
constexpr CodeKey kWatchdogStages[] = {
    {SessionEvent::LogonResult, "KELAuthLogonErr"}, {SessionEvent::ShellLoading, "KelShellError"},
    {SessionEvent::ShellStarted, "AppStartError"},  {SessionEvent::Reconnected, "ReconnectError"},
    {SessionEvent::Connected, "NotifyServiceError"},
};

constexpr CodeKey kFatalErrors[] = {{2, "KELSecurityOut"}, {307, "NoAppExist"}};

constexpr CodeKey kExtendedReasons[] = {
    {1, "L_DisconnectRemoteByServerTool_ErrorMessage"}, {2, "L_LogoffRemoteByServer_ErrorMessage"},
    {3, "L_DisconnectIdleTimeout_ErrorMessage"},        {4, "L_DisconnectLogonTimeout_ErrorMessage"},
    {5, "L_DisconnectByOtherConnection_ErrorMessage"},  {6, "L_ServerOutOfMemory_ErrorMessage"},
    {7, "L_ServerDeniedConnection_ErrorMessage"},
};

// Reasons that share a box share a key. A reason not listed falls back to the internal-error text.
constexpr CodeKey kDisconnectReasons[] = {
    {0, "L_ErrMsg_Text"},
    {3, "L_DisconnectRemoteByServerTool_ErrorMessage"},
    {260, "L_BadServerName_ErrorMessage"},
    {520, "L_BadServerName_ErrorMessage"},
    {776, "L_BadServerName_ErrorMessage"},
    {1288, "L_BadServerName_ErrorMessage"},
    {1540, "L_BadServerName_ErrorMessage"},
    {2052, "L_BadServerName_ErrorMessage"},
    {262, "L_LowMemory_ErrorMessage"},
    {518, "L_LowMemory_ErrorMessage"},
    {774, "L_LowMemory_ErrorMessage"},
    {1544, "L_LowMemory_ErrorMessage"},
    {264, "L_ConnectionTimeout_ErrorMessage"},
    {516, "L_NotResponding_ErrorMessage"},
    {1796, "L_NotResponding_ErrorMessage"},
    {772, "L_NetworkErr_ErrorMessage"},
    {1028, "L_NetworkErr_ErrorMessage"},
    {1030, "L_SecurityErr_ErrorMessage"},
    {1542, "L_SecurityErr_ErrorMessage"},
    {1798, "L_SecurityErr_ErrorMessage"},
    {2310, "L_SecurityErr_ErrorMessage"},
    {2566, "L_SecurityErr_ErrorMessage"},
    {1032, "L_IllegalServerName_ErrorMessage"},
    {1286, "L_EncryptionError_ErrorMessage"},
    {2822, "L_EncryptionError_ErrorMessage"},
    {3078, "L_EncryptionError_ErrorMessage"},
    {3590, "L_EncryptionError_ErrorMessage"},
    {1800, "L_CannotLoopBackConnect_ErrorMessage"},
    {3080, "L_DecompressionFailed_ErrorMessage"},
    {3334, "L_ProtocolErr_ErrorMessage"},
    {10500, "L_ProtocolErr_ErrorMessage"},
};

// The client's own disconnect: the control already knows why, nothing to tell.
constexpr std::int32_t kSilentDisconnectReason = 2308;
// The user's own disconnect; like reasons whose low byte is 1 or 2, it counts as a normal end.
constexpr std::int32_t kUserDisconnectReason = 2824;
// The extended reason for a session taken over by another connection. It turns what would be a
// normal end into a message.
constexpr std::int32_t kReplacedByOtherConnection = 5;
// Extended reasons above this are the protocol's own error codes.
constexpr std::int32_t kProtocolReasonBase = 4096;
constexpr std::string_view kProtocolErrorKey = "L_ProtocolErrWITHCODE_ErrorMessage";

// "应用程序加载完毕" in the log's code page (936).
constexpr std::string_view kAppLoadedLog = "\xD3\xA6\xD3\xC3\xB3\xCC\xD0\xF2\xBC\xD3\xD4\xD8\xCD\xEA\xB1\xCF";

constexpr std::string_view kStepLogon = "Logon";

// The box of a server that does not answer.
constexpr std::string_view kNotRespondingKey = "L_NotResponding_ErrorMessage";

}  // namespace

// An empty key means no box is shown for that result.
std::string_view LogonResultTextKey(std::int32_t result) { return FindKey(kLogonResults, result, {}); }
std::string_view WatchdogTextKey(std::int32_t stage) { return FindKey(kWatchdogStages, stage, {}); }
std::string_view FatalErrorTextKey(std::int32_t code) { return FindKey(kFatalErrors, code, "KEL_UnKnowError"); }

std::string_view ExtendedReasonTextKey(std::int32_t extendedReason) {
    // The test is strictly greater. Codes of 4097 and up get the protocol error text, which
    // OnDisconnected fills in with the code. 4096 itself goes through the table, is not found, and
    // gets the general error text.
    if (extendedReason > kProtocolReasonBase) return kProtocolErrorKey;
    return FindKey(kExtendedReasons, extendedReason, "L_ErrMsg_Text");
}

std::string_view DisconnectReasonTextKey(std::int32_t reason) {
    // Empty means no message.
    if (reason == kSilentDisconnectReason) return {};
    return FindKey(kDisconnectReasons, reason, "L_InternalErr_ErrorMessage");
}

DisconnectDecision DecideDisconnect(std::int32_t reason, std::int32_t extendedReason) {
    // The checks run in order, and the first that matches decides. Reason 257 (low byte 1) with
    // extended reason 0 is a normal end, but with extended reason 5 it becomes the message for a
    // connection taken over. Reason 516 with no extended reason gives the not-responding text.
    // Reason 2308 is ignored only when there is no extended reason.
    const int lowByte = reason & 0xFF;
    if ((reason == kUserDisconnectReason || lowByte == 1 || lowByte == 2) && extendedReason != kReplacedByOtherConnection)
        return {DisconnectOutcome::NormalEnd, {}};
    if (extendedReason != 0) return {DisconnectOutcome::Message, ExtendedReasonTextKey(extendedReason)};
    if (reason == kSilentDisconnectReason) return {DisconnectOutcome::Ignore, {}};
    return {DisconnectOutcome::Message, DisconnectReasonTextKey(reason)};
}

// actions_ is held by reference, so the SessionActions must outlive this object.
SessionState::SessionState(SessionActions& actions, std::int32_t sessionNumber)
    : actions_(actions), sessionNumber_(sessionNumber) {}

void SessionState::OnLogonTimer() {
    // The event sent below passes through OnEvent, which resets lostStage_ and connectionLost_ and
    // records LogonWatchdog as the last event.
    StopWatchdog();
    if (boxShown_) {
        // The user is reading this session's box, which closes the client.
        actions_.Log(DebugCategory::Main, "[TimerLogon]expired behind a box of this session: nothing more shown");
        return;
    }
    if (closePending_) {
        // The user asked to close and the server did not end the session in
        // time: close without asking the server any further.
        SetInactive();
        actions_.CloseForm();
        return;
    }
    // The session's picture went with its connection: no dead picture stays
    // behind the box.
    if (connectionLost_) actions_.HideByRegion();
    // lostStage_ is nonzero only after a lost connection started its own timing. Otherwise the
    // last recorded event names the stage that timed out, and that stage picks the box text in the
    // LogonWatchdog case.
    OnEvent(SessionEvent::LogonWatchdog, lostStage_ ? lostStage_ : lastEvent_, 0);
}

void SessionState::CloseRefused() {
    // While the session is active the close is only remembered. A later logoff, a Connected event,
    // a disconnection or the watchdog's expiry then closes the form.
    if (sessionActive_) closePending_ = true;
    else actions_.CloseForm();
}

void SessionState::OnRelayFailed(const std::string& answer) {
    actions_.Log(DebugCategory::Main, "[TProxy]The path to the server could not be opened: " + answer);
    StopWatchdog();
    // Set so that the disconnection that follows shows no second message.
    errorShown_ = true;
    actions_.CloseProgress();
    actions_.HideByRegion();
    if (!Ending()) Box(SessionBox::Warning, actions_.Text(kNotRespondingKey), &answer);
    // No session can go on without its path to the server.
    SetInactive();
    actions_.CloseForm();
}

void SessionState::OnEvent(std::uint16_t eventId, std::int32_t param1, std::int32_t) {
    // A lost connection leaves the watchdog of its stage running (see
    // OnDisconnected), so that a connection that never comes back ends in
    // that stage's time-out box.
    if (eventId != SessionEvent::Disconnected) {
        StopWatchdog();
        lostStage_ = 0;
        connectionLost_ = false;
    }
    // A handler that returns false leaves lastEvent_ unchanged. After a disconnection, the stage
    // it interrupted stays known; after a refused second logon, the earlier stage does.
    if (!Handle(eventId, param1)) return;
    lastEvent_ = eventId;
    actions_.Log(DebugCategory::Main, FormatTextPattern("[funOnSessionStateChanged]Last ServerEvent=%x", {lastEvent_}));
}

bool SessionState::Handle(std::uint16_t eventId, std::int32_t param1) {
    switch (eventId) {
    case SessionEvent::LogonResult: {
        bool record = true;
        OnLogonResult(param1, record);
        return record;
    }
    case SessionEvent::AccountInUse:
        ErrorBox(actions_.Text("MSG_WINLOGON_MULTEACCOUNT"));
        Close();
        return true;
    case SessionEvent::Hide:
        actions_.HideByRegion();
        return true;
    case SessionEvent::LoggedOn:
        // The session number is taken even while active, but the progress steps happen only on the
        // first logon.
        sessionNumber_ = param1;
        actions_.SetSessionNumber(param1);
        if (sessionActive_) return true;
        StatusText("KELLogonOK");
        actions_.SetBarPosition(100);
        actions_.RepaintProgress();
        StatusText("KELInitShell");
        actions_.SetProgress(1, 5, 95);
        actions_.RepaintProgress();
        return true;
    case SessionEvent::LogonWatchdog: {
        errorShown_ = true;
        actions_.CloseProgress();
        // param1 is the timed stage that OnLogonTimer passed in. A stage with no text closes
        // without a box, but errorShown_ is still set.
        const std::string_view key = WatchdogTextKey(param1);
        if (param1 == SessionEvent::Reconnected)
            Box(SessionBox::Error, FormatTextPattern(actions_.Text(key), {sessionNumber_}));
        else if (!key.empty())
            Box(SessionBox::Error, actions_.Text(key));
        Close();
        return true;
    }
    case SessionEvent::SessionLogoff:
        SetInactive();
        actions_.HideByRegion();
        actions_.CloseProgress();
        actions_.DisconnectControl();
        actions_.Log(DebugCategory::Main, "[funOnSessionStateChanged]MSG_WINLOGON_SESSION_LOGOFF");
        // A close held back while the session was active goes through now that the server has
        // ended it.
        if (closePending_) actions_.CloseForm();
        return true;
    case SessionEvent::ShellLoading:
        if (sessionActive_) return true;
        actions_.ShowStep(kStepLogon);
        StatusText("KELLoadShell");
        actions_.SetProgress(1, 5, 95);
        // Times the shell load. The next event stops this timing, and expiry shows this stage's
        // text.
        StartWatchdog();
        return true;
    case SessionEvent::ShellStarted:
        sessionActive_ = true;
        actions_.SetCursor(SessionCursor::AppStart);
        StatusText("KELStartingShellOK");
        actions_.ApplyRegion();
        actions_.FlushLaunches(true);
        actions_.SetProgress(1, 5, 95);
        StartWatchdog();
        actions_.SetSpeedTimer(true);
        return true;
    case SessionEvent::AppLoaded:
        actions_.Log(DebugCategory::Speed, kAppLoadedLog);
        // No watchdog is started here. OnEvent already stopped the one started at ShellStarted, so
        // timing ends once the application has loaded.
        actions_.SetBarPosition(100);
        actions_.RepaintProgress();
        actions_.Pause(100);
        actions_.CloseProgress();
        actions_.SetCursor(SessionCursor::Default);
        return true;
    case SessionEvent::AppFailed:
        actions_.SetCursor(SessionCursor::Default);
        actions_.HideByRegion();
        errorShown_ = true;
        actions_.CloseProgress();
        Box(SessionBox::Error,
            FormatTextPattern(actions_.Text("AppRunError"), {param1, actions_.SystemErrorText(param1)}));
        Close();
        return true;
    case SessionEvent::AppRunning:
        actions_.SetBarPosition(100);
        actions_.CloseProgress();
        actions_.SetSpeedTimer(true);
        return true;
    case SessionEvent::Reconnected:
        actions_.ApplyRegion();
        // A reconnection starts a new connection, in which one more logon is allowed.
        logonCount_ = 0;
        sessionActive_ = true;
        sessionNumber_ = param1;
        actions_.SetSessionNumber(param1);
        actions_.FlushLaunches(false);
        actions_.SetStatusText(FormatTextPattern(actions_.Text("KelReconnect"), {sessionNumber_}));
        actions_.SendShellEvent(SessionEvent::Reconnected, "");
        return true;
    case SessionEvent::Disconnected:
        OnDisconnected(param1);
        // Returning false keeps the disconnection out of lastEvent_.
        return false;
    case SessionEvent::FatalError:
        errorShown_ = true;
        actions_.CloseProgress();
        Box(SessionBox::Error, actions_.Text(FatalErrorTextKey(param1)));
        Close();
        actions_.Log(DebugCategory::Main, "[funOnSessionStateChanged]MSG_WINLOGON_SESSION_ERROR");
        return true;
    case SessionEvent::Connected:
        SetInactive();
        StatusText("KELConnected");
        actions_.SetProgress(80, 5, 100);
        actions_.ShowImeWindow();
        StartWatchdog();
        // A close held back while active goes through at this point.
        if (closePending_) actions_.CloseForm();
        return true;
    case SessionEvent::Connecting:
        if (sessionActive_) return true;
        StatusText("KELConnecting");
        actions_.SetProgress(20, 5, 80);
        return true;
    default:
        return true;
    }
}

void SessionState::OnLogonResult(std::int32_t result, bool& record) {
    // A failed logon closes the client even when the result has no known text.
    if (result != 0) {
        const std::string_view key = LogonResultTextKey(result);
        if (!key.empty()) ErrorBox(actions_.Text(key));
        Close();
        return;
    }
    // A successful logon on an already active session is not counted.
    if (sessionActive_) {
        actions_.CloseProgress();
        return;
    }
    // One logon per connection; a second without a reconnection in between
    // means the server started over behind our back.
    if (++logonCount_ > 1) {
        ErrorBox(actions_.Text("ReconnectError2"));
        Close();
        // Not recorded, so lastEvent_ keeps the earlier stage.
        record = false;
        return;
    }
    actions_.ShowStep(kStepLogon);
    actions_.RepaintProgress();
    actions_.SetProgress(1, 5, 80);
    StatusText("KELReadyAuth");
    StartWatchdog();
}

void SessionState::OnDisconnected(std::int32_t reason) {
    // Read before SetInactive clears it; it chooses the reconnection timing below.
    const bool wasActive = sessionActive_;
    SetInactive();
    actions_.SetSpeedTimer(false);
    actions_.FreeImeWindow();
    connectionLost_ = true;
    if (lastEvent_ == SessionEvent::Connected) {
        // The control connects again by itself; the watchdog keeps that from
        // waiting for ever.
        if (closePending_) {
            StopWatchdog();
            actions_.CloseForm();
        } else {
            StartWatchdog();
        }
        return;
    }
    const std::int32_t extendedReason = actions_.ExtendedDisconnectReason();
    const DisconnectDecision decision = DecideDisconnect(reason, extendedReason);
    switch (decision.outcome) {
    case DisconnectOutcome::NormalEnd:
        StopWatchdog();
        actions_.HideByRegion();
        actions_.CloseProgress();
        actions_.CloseForm();
        return;
    case DisconnectOutcome::Ignore:
        // Here the control already knows the reason. Whether to start timing depends on whether
        // some stage is being timed already.
        if (closePending_) {
            StopWatchdog();
            actions_.CloseForm();
        } else if (!watchdogOn_) {
            // Where no stage is being timed (while connecting, between logon
            // and shell, once the application runs) a connection that never
            // comes back would leave the client waiting for ever: time it as
            // a reconnection, or as the wait for the session service.
            lostStage_ = wasActive ? SessionEvent::Reconnected : SessionEvent::Connected;
            if (wasActive) StartReconnectWatchdog();
            else StartWatchdog();
        }
        return;
    case DisconnectOutcome::Message:
        StopWatchdog();
        actions_.CloseProgress();
        actions_.HideByRegion();
        // A box of this session has already told the user why it ends.
        if (!errorShown_) {
            // decision.key is never empty here: 2308, the one reason without a key, ends in
            // Ignore.
            std::string text = actions_.Text(decision.key);
            if (decision.key == kProtocolErrorKey)
                text = FormatTextPattern(text, {extendedReason});
            Box(SessionBox::Warning, text);
        }
        // Closes whether or not a box was shown.
        actions_.CloseForm();
        return;
    }
}

void SessionState::SetInactive() { sessionActive_ = false; }

void SessionState::StartWatchdog() {
    // A box open over the session, or a close on its way, ends it anyway;
    // an expiry would only put a second box over the first.
    if (Ending()) return;
    actions_.RestartLogonTimer();
    // Set only when a timer was actually restarted, so watchdogOn_ stays false while Ending()
    // holds.
    watchdogOn_ = true;
}

void SessionState::StartReconnectWatchdog() {
    if (Ending()) return;
    actions_.RestartReconnectTimer();
    // The same bookkeeping for the reconnection timer; StopWatchdog is what clears watchdogOn_
    // afterwards.
    watchdogOn_ = true;
}

void SessionState::StopWatchdog() {
    actions_.StopLogonTimer();
    watchdogOn_ = false;
}

void SessionState::StatusText(std::string_view key) {
    // The same text goes both to the status line and to the speed log.
    const std::string text = actions_.Text(key);
    actions_.SetStatusText(text);
    actions_.Log(DebugCategory::Speed, text);
}

void SessionState::ErrorBox(const std::string& text) {
    // Marked even when another box already holds the place, so no disconnect message follows.
    errorShown_ = true;
    Box(SessionBox::Error, text);
}

void SessionState::Box(SessionBox box, const std::string& text, const std::string* detail) {
    // Only the first box of a session is shown; any later one is only logged with its text.
    if (boxShown_) {
        actions_.Log(DebugCategory::Main, "[funOnSessionStateChanged]A box of this session is shown already: " + text);
        return;
    }
    boxShown_ = true;
    if (detail) actions_.ShowBoxWithDetail(box, text, *detail);
    else actions_.ShowBox(box, text);
}

void SessionState::Close() {
    // The form is asked to close at once. When the session is active, closePending_ also lets
    // later events close it if that close is refused.
    if (sessionActive_) closePending_ = true;
    actions_.CloseForm();
}
