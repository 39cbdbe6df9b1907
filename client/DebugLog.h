// KelClient's diagnostic log for support staff. A machine-wide registry
// switch chooses the categories of ordinary entries; exception entries are
// written whatever it says. The log holds the last session only.
//
// The log is plain text that anyone on the machine can read: never write a
// password, the shell's start line, or a launch address with its query
// (pass addresses through LogSafeAddress).
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <string_view>

enum class DebugCategory : int { Main, Shell, Sml, Tray, Print, Folder, Speed };
inline constexpr int kDebugCategoryCount = 7;

using DebugFlagSet = std::array<bool, kDebugCategoryCount>;

// Names in the switch, in category order.
inline constexpr std::array<std::string_view, kDebugCategoryCount> kDebugCategoryNames = {
    "Main", "Shell", "Sml", "Tray", "Print", "Folder", "Speed"};

// One flag per category, all off until the switch is loaded.
extern DebugFlagSet DebugFlags;

inline bool DebugOn(DebugCategory category) {
    return DebugFlags[static_cast<int>(category)];
}

// True when the switch names at least one category: the machine is set up
// for diagnosis.
inline bool DebugSwitchOn() {
    for (bool on : DebugFlags)
        if (on) return true;
    return false;
}

// "all" in any letter case, or comma text naming categories in any letter case.
DebugFlagSet ParseDebugSwitch(std::string_view switchText);

// Sets DebugFlags from the switch and deletes the log of an earlier run.
void LoadDebugSwitch(std::string_view switchText);
// Win32: reads the switch from the registry (read-only), then as above.
// Runs once at start, before the main form exists.
void LoadDebugSwitch();
// Win32: HKLM "SoftWare\Lindqvale\Debug" value "KelClient"; empty when it is
// missing, not a string or cannot be read.
std::string ReadDebugSwitch();

// "c:\KelClient.log" unless tests choose another file.
void SetDebugLogPath(std::string path);
const std::string& DebugLogPath();

// "yyyy-mm-dd hh:nn:ss " followed by the text, without the line break.
std::string FormatDebugLine(const std::tm& localTime, std::string_view text);

// Appends the bytes at the file's end in one write, creating the file; the
// writers of all processes take turns, so that they never overwrite each
// other. False when the bytes could not all be written.
bool AppendToLogFile(const std::string& path, std::string_view bytes) noexcept;

// Appends one line stamped with the local time, opening and closing the file
// so that it is on disk at once. Does not look at the flags. Never throws:
// callers write from their own error handlers; false when the entry is lost.
bool WriteDebugLog(std::string_view text) noexcept;

// An ordinary entry: written only when its category is on.
inline void WriteDebugLog(DebugCategory category, std::string_view text) noexcept {
    if (DebugOn(category))
        WriteDebugLog(text);
}

// An exception entry: the handler's fixed text followed by the message.
void WriteExceptionLog(std::string_view prefix, std::string_view message) noexcept;

// The fixed texts of the exception entries, in the ANSI code page (936) that
// the log is written in.
namespace DebugExceptionText {
inline constexpr std::string_view kTrayMessage = "[TMsgTray]Exception:";
// "[截屏接收消息]Exception:"
inline constexpr std::string_view kSeamlessMessage =
    "[\xBD\xD8\xC6\xC1\xBD\xD3\xCA\xD5\xCF\xFB\xCF\xA2]Exception:";
inline constexpr std::string_view kFormChannelSend = "[TfrmClientForm.OnChannelSendData]Exception:";
// "向服务器发送消息出错:"
inline constexpr std::string_view kShellEventSend =
    "\xCF\xF2\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xA2\xCB\xCD\xCF\xFB\xCF\xA2\xB3\xF6\xB4\xED:";
inline constexpr std::string_view kShellReceive = "[OnRecvbuffer]:";
inline constexpr std::string_view kShellProcess = "[ProcessShellMsg]:";
inline constexpr std::string_view kControlChannelReceive = "[TRdpClient.OnChannelReceivedData]Exception:";
inline constexpr std::string_view kControlChannelSend = "[TRdpClient.SendBuffer]Exception:";
}  // namespace DebugExceptionText

// An address fit for the log: without user name and password before the host,
// and without the query and fragment, where a launch address carries the
// user's credentials and tokens.
std::string LogSafeAddress(std::string_view address);
