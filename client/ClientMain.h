// The session client's start-up decisions that need no window: the command
// line, the "KEL://" launch address and its fetch address, the farm's launch
// reply, the local settings of "KelClient.ini", the "/open" file as the
// session sees it, and the launches that wait for the session.
#pragma once

#include "ClientDefine.h"
#include "FixedValues.h"
#include "TextPattern.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IniFile;

// The parameters after the program name, each as the system split and
// unquoted it, joined with single blanks.
std::string JoinCommandLine(const std::vector<std::string>& parameters);

// True when the path's extension, upper-cased, is upperExtension (".KEL").
bool HasExtension(std::string_view path, std::string_view upperExtension);

// The text before and after the first "/open"; found is false (and command
// the whole text) when there is none. The character right after "/open" is
// its separator and never part of the file. Either part loses one pair of
// double quotes around it.
struct OpenSplit {
    bool found = false;
    std::string command;
    std::string localFile;
};
OpenSplit SplitOpenArgument(std::string_view commandText);

// A launcher file's text with every CR LF removed, so that an address split
// over several lines comes back whole.
std::string JoinLauncherLines(std::string_view text);

// The launch-address scramble: each byte XOR the low byte of a running key
// that starts at `start` and grows by `step` after every byte. Its own inverse.
std::string ScrambleAddress(std::string_view text, std::uint16_t start, std::uint16_t step);

// The farm's form of an address: "KEL://" and the hex text of the Base64 of
// the scrambled text.
std::string EncodeLaunchAddress(std::string_view plain, const FixedValues& values);

inline constexpr std::string_view NotKelProtocolText = "Is not KEL protocol\r\neg:KEL://xxxx";

// Undoes EncodeLaunchAddress (any letter case of "KEL://", one trailing "/"
// dropped). False with error set when the address is not a launch address or
// does not decode to a printable farm path.
bool DecodeLaunchAddress(std::string_view address, const FixedValues& values, std::string& decoded,
                         std::string& error);

// "http://" and the text before the first "/"; empty when there is no "/".
std::string LaunchFarmAddress(std::string_view decoded);
// "http://" + decoded + "&Computer=<computer>&Finger=<finger>".
std::string LaunchRequestUrl(std::string_view decoded, std::string_view computer, std::string_view finger);

enum class LaunchReplyKind {
    NoResult,        // no [RESULT]: nothing to do
    Refused,         // result neither 0 nor 6: message holds the farm's MsgDesc
    Download,        // downloadUrl holds the address for the download program
    BadDownload,     // a download address that cannot go on a command line
    ConnectionFile,  // the reply is connection-file text
};
struct LaunchReply {
    LaunchReplyKind kind = LaunchReplyKind::NoResult;
    std::string message;
    std::string downloadUrl;
};
LaunchReply ReadLaunchReply(std::string_view reply);

// The download program's command line: its full path quoted, then the URL.
std::string ZandrowCommandLine(std::string_view programFolder, std::string_view url);

inline constexpr int DefaultLogonTimeoutMs = 30000;

// Applies "KelClient.ini" (an empty document when the file is missing) to the
// record: the local switches can only turn off what the connection file
// allows. Returns the logon watchdog interval.
int ApplyLocalSettings(const IniFile& kelClientIni, TKELFile& kel);

// A local file reaches the session only through the redirected drives: the
// farm must allow them, or force them on for the application (mode 5).
bool LocalOpenAllowed(const TKELFile& kel);

enum class OpenPathResult { Ok, NotDrivePath, TooLong };
// A full local path ("D:\Docs\a.doc") as the session reaches it through the
// redirected drive ("\\tsclient\D\Docs\a.doc"). Only drive paths can be
// reached that way, and the result must fit the record's field.
OpenPathResult SessionPathOf(std::string_view fullPath, std::string& sessionPath);

// Launches that wait for the session's shell, oldest first.
class PendingLaunchList {
public:
    void Add(std::string appId, std::string path);
    // False when none waits.
    bool Take(std::string& appId, std::string& path);
    std::size_t Count() const { return entries_.size(); }

private:
    std::deque<std::pair<std::string, std::string>> entries_;
};

#ifdef _WIN32
#include <windows.h>

// The white panel that covers the main form while no session picture shows.
inline constexpr int ClientCoverPanelId = 100;

// The connection record of this process, filled once by the start-up.
TKELFile& ConnectionRecord();

// Creates the hidden main form, runs the start-up from its first timer tick
// and the message loop until the form is gone; the process exit code.
int RunClientForm(const std::string& commandText);

// Hands a launch to the session (also used by the IPC server for the launches
// that later clients of this session hand over).
void QueueLaunch(const std::string& appId, const std::string& path);

// Asks the main form, from this process's main thread, to launch appId
// (WM_CLIENT_LAUNCH); the form reads the text only during this call.
void SendClientLaunch(HWND form, const char* appId);
#endif
