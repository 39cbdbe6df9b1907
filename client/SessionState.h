// The session state machine of KelClient's main form: every step of a
// session (the control's events, the server-side shell's events, the logon
// watchdog) passes through SessionState::OnEvent, which decides and asks the
// form to act through SessionActions. Keeping the decisions here lets them be
// checked without a window or a control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DebugLog.h"

namespace SessionEvent {
inline constexpr std::uint16_t LogonResult = 0x1000;
inline constexpr std::uint16_t AccountInUse = 0x1001;
inline constexpr std::uint16_t Hide = 0x1851;
inline constexpr std::uint16_t LoggedOn = 0x2000;
inline constexpr std::uint16_t LogonWatchdog = 0x2001;
inline constexpr std::uint16_t SessionLogoff = 0x3000;
inline constexpr std::uint16_t ShellLoading = 0x4000;
inline constexpr std::uint16_t ShellStarted = 0x4001;
inline constexpr std::uint16_t AppLoaded = 0x4002;
inline constexpr std::uint16_t AppFailed = 0x4003;
inline constexpr std::uint16_t AppRunning = 0x4004;
inline constexpr std::uint16_t Reconnected = 0x8000;
inline constexpr std::uint16_t Disconnected = 0x8001;
inline constexpr std::uint16_t FatalError = 0x8002;
inline constexpr std::uint16_t Connected = 0x8003;
inline constexpr std::uint16_t Connecting = 0x8004;
}  // namespace SessionEvent

// Error: caption "ErrorCap", error icon. Warning: caption "sInfoCaption",
// warning icon. Both carry the connection record in their details.
enum class SessionBox { Error, Warning };
enum class SessionCursor { Default, AppStart };

// What the main form does for the state machine.
class SessionActions {
public:
    virtual ~SessionActions() = default;

    // The language text of key; empty when the file lacks it.
    virtual std::string Text(std::string_view key) = 0;
    // The system's message text for an error code.
    virtual std::string SystemErrorText(std::int32_t code) = 0;
    // The control's extended disconnect reason of the last disconnection.
    virtual std::int32_t ExtendedDisconnectReason() = 0;
    // Written only when the category is on.
    virtual void Log(DebugCategory category, std::string_view text) = 0;

    virtual void StopLogonTimer() = 0;
    // Off, interval := the logon time-out, on.
    virtual void RestartLogonTimer() = 0;
    // The same timer for an active session's lost connection: off, interval
    // := ReconnectWaitFactor logon time-outs, on.
    virtual void RestartReconnectTimer() = 0;
    virtual void SetSpeedTimer(bool on) = 0;

    virtual void ShowStep(std::string_view step) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgress(int position, int step, int limit) = 0;
    virtual void SetBarPosition(int position) = 0;
    virtual void RepaintProgress() = 0;
    virtual void CloseProgress() = 0;

    virtual void ShowBox(SessionBox box, const std::string& text) = 0;
    // The same box with one more line of details (what a peer answered).
    virtual void ShowBoxWithDetail(SessionBox box, const std::string& text, const std::string& detail) {
        ShowBox(box, text);
    }
    // Closing the main form ends the process; while the session is active the
    // form refuses and only hides (the state machine closes it again later).
    virtual void CloseForm() = 0;
    virtual void HideByRegion() = 0;
    virtual void ApplyRegion() = 0;
    virtual void SetCursor(SessionCursor cursor) = 0;
    virtual void Pause(int milliseconds) = 0;

    virtual void FlushLaunches(bool firstStart) = 0;
    virtual void SetSessionNumber(std::int32_t number) = 0;
    virtual void SendShellEvent(std::uint16_t event, const std::string& content) = 0;
    virtual void DisconnectControl() = 0;
    virtual void ShowImeWindow() = 0;
    virtual void FreeImeWindow() = 0;
};

// A lost connection of an active session may come back through the
// control's own reconnection, which takes longer than a logon stage: it is
// given this many logon time-outs (three minutes by default).
inline constexpr int ReconnectWaitFactor = 6;

// Language keys of the decisions; empty when there is no box.
std::string_view LogonResultTextKey(std::int32_t result);
std::string_view WatchdogTextKey(std::int32_t stage);
std::string_view FatalErrorTextKey(std::int32_t code);
std::string_view ExtendedReasonTextKey(std::int32_t extendedReason);
std::string_view DisconnectReasonTextKey(std::int32_t reason);

enum class DisconnectOutcome {
    NormalEnd,  // the session ended as the user or the server meant: no box
    Ignore,     // nothing shown, nothing closed
    Message,    // a warning box with the text of key
};
struct DisconnectDecision {
    DisconnectOutcome outcome = DisconnectOutcome::Message;
    std::string_view key;
};
DisconnectDecision DecideDisconnect(std::int32_t reason, std::int32_t extendedReason);

class SessionState {
public:
    SessionState(SessionActions& actions, std::int32_t sessionNumber);

    // funOnSessionStateChanged. Param2 is the shell's and not used here.
    void OnEvent(std::uint16_t eventId, std::int32_t param1, std::int32_t param2 = 0);
    // The logon watchdog's expiry.
    void OnLogonTimer();
    // The local relay could not open the path to the server: without this
    // the control would only report a lost connection, for which nothing is
    // shown. answer: the proxy's answer, for the box's details.
    void OnRelayFailed(const std::string& answer);
    // The form refused a close because the session was active; it is carried
    // out as soon as the session is no longer active.
    void CloseRefused();

    bool SessionActive() const { return sessionActive_; }
    bool ErrorShown() const { return errorShown_; }
    bool ClosePending() const { return closePending_; }
    int LogonCount() const { return logonCount_; }
    std::uint16_t LastEvent() const { return lastEvent_; }
    std::int32_t SessionNumber() const { return sessionNumber_; }

private:
    // False when the event must not be recorded as LastEvent.
    bool Handle(std::uint16_t eventId, std::int32_t param1);
    void OnLogonResult(std::int32_t result, bool& record);
    void OnDisconnected(std::int32_t reason);
    void SetInactive();
    void StartWatchdog();
    void StartReconnectWatchdog();
    void StopWatchdog();
    void StatusText(std::string_view key);
    void ErrorBox(const std::string& text);
    // Every box of the session passes here: the first one tells the user why
    // the session ends, and no later one may cover it.
    void Box(SessionBox box, const std::string& text, const std::string* detail = nullptr);
    // A box of this session was shown, or the session waits to close: no
    // watchdog starts and nothing more is shown.
    bool Ending() const { return boxShown_ || closePending_; }
    void Close();

    SessionActions& actions_;
    std::int32_t sessionNumber_;
    bool sessionActive_ = false;
    bool errorShown_ = false;
    bool closePending_ = false;
    int logonCount_ = 0;
    std::uint16_t lastEvent_ = 0;
    bool boxShown_ = false;
    bool watchdogOn_ = false;
    // The stage a lost connection is timed as, where no stage was timed.
    std::uint16_t lostStage_ = 0;
    // Since the last disconnection, nothing has come from the session.
    bool connectionLost_ = false;
};
