/*
 * Turns a connection record into the ordered list of properties for the Remote Desktop control,
 * including the server-side shell's start line. BuildRdpSettings calls BuildStartLine, which
 * checks every field with IsSafeStartLineField and aborts through Refuse with a ConfigParamError
 * before any text is assembled. ConfigErrorText later turns that error's reason into message-box
 * text. JoinPluginDlls and UsesSoftFingerprint work only on registry entries and an ini file
 * handed in by the caller, so they need no platform calls.
 */
#include "UnitRdpClient.h"

#include "Encoding.h"
#include "IniFile.h"
#include "LanguageStyle.h"

#include <cctype>
#include <cstdio>

namespace {

// The shell reads its switches as " /X:"; a field holding one could pass the
// shell a switch of the caller's choosing.
bool HoldsSwitch(std::string_view field) {
    // The bound i + 3 < size keeps the four-byte window inside the field. For example, "a /U:x"
    // (size 6) matches at i = 1, and a field shorter than four bytes never matches.
    for (size_t i = 0; i + 3 < field.size(); ++i) {
        if (field[i] == ' ' && field[i + 1] == '/' && std::isalpha(static_cast<unsigned char>(field[i + 2])) &&
            field[i + 3] == ':')
            return true;
    }
    return false;
}

// Strips every byte at or below a blank from both ends, so an all-blank text becomes empty. The
// unsigned cast keeps bytes at 0x80 and above from reading as negative and being stripped.
std::string Trimmed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

void Refuse(std::string_view what) {
    // Always throws, so callers treat it as the end of the build.
    throw ConfigParamError("The connection data holds an unusable " + std::string(what) + ".");
}

}  // namespace

std::string ConfigErrorText(std::string_view reason) {
    // CurrentLanguage may be null. With no language, or an empty text, the key itself is used:
    // reason "x" gives "x\r\nKELConfigParamErr".
    std::string text = CurrentLanguage ? CurrentLanguage->GetText(kConfigParamErr) : std::string();
    return std::string(reason) + "\r\n" + (text.empty() ? std::string(kConfigParamErr) : text);
}

bool IsSafeStartLineField(std::string_view field) {
    for (char c : field) {
        if (c == '"' || c == '\r' || c == '\n' || c == '\0') return false;
    }
    return !HoldsSwitch(field);
}

std::string BuildStartLine(const TKELFile& kel, const StartLineExtras& extras) {
    struct Field {
        const char* what;
        std::string value;
    };
    // The user name and password are hex-decoded before the check, so the check sees the very text
    // that goes into the line. The array's order is relied on by the fields[n] indexes below.
    const Field fields[] = {
        {"shell path", kel.KelShellPath.str()},
        {"user name", HexDecode(kel.UserName.str())},
        {"password", HexDecode(kel.PassWord.str())},
        {"shell token", extras.ShellToken},
        {"drive list", kel.ClientDrvType.str()},
        {"fingerprint", extras.Fingerprint},
        {"session id", kel.SessionID.str()},
    };
    // Every field is checked before any of the line is built, and the first bad field gives its
    // name to the error.
    for (const Field& f : fields)
        if (!IsSafeStartLineField(f.value)) Refuse(f.what);

    // The application to start reaches the shell later as a launch event, so
    // /N: and /H: carry fixed values.
    std::string line = "\"" + fields[0].value + "\"";
    line += " /N:APP00000000";
    line += " /U:" + fields[1].value;
    line += " /P:" + fields[2].value;
    line += " /T:" + fields[3].value;
    // SessionType and UseServerIME come from std::to_string, so they hold only digits and a sign
    // and need no check.
    line += " /S:" + std::to_string(kel.SessionType);
    line += " /D:" + fields[4].value;
    line += " /M:" + fields[5].value;
    line += " /H:";
    line += " /I:" + std::to_string(kel.UseServerIME);
    line += " /E:" + fields[6].value;
    return line;
}

// Any value outside 0..3 gets the same depth as 1.
int ColorDepthOf(std::int32_t color) {
    switch (color) {
    case 0: return 8;
    case 1: return 15;
    case 2: return 16;
    case 3: return 24;
    default: return 15;
    }
}

// No layout is returned for other values, so the property is left out and the control keeps its
// own.
std::optional<std::string> KeyboardLayoutOf(std::int32_t codeConversion) {
    switch (codeConversion) {
    case 1: return "0404";
    case 0:
    case 2:
    case 3: return "0804";
    default: return std::nullopt;
    }
}

std::optional<int> AudioRedirectionModeOf(std::int32_t redirectAudio) {
    switch (redirectAudio) {
    case 1: return 0;  // play on this computer
    case 0: return 2;  // do not play
    default: return std::nullopt;
    }
}

// The vector's order is the order in which the properties are put. BuildStartLine may throw here,
// before anything is returned.
std::vector<RdpSetting> BuildRdpSettings(const TKELFile& kel, const RdpConnectPlan& plan) {
    using T = RdpTarget;
    std::vector<RdpSetting> s;
    s.push_back({T::Control, "Server", plan.Server});
    s.push_back({T::Advanced, "RDPPort", plan.Port});
    // The user name keeps its blanks: some directories allow them.
    s.push_back({T::Control, "UserName", kel.Login_User.str()});
    // Without a password the control must not be handed an empty one: the
    // server then asks for it.
    if (std::string password = Trimmed(kel.Login_PassWord.str()); !password.empty())
        s.push_back({T::Advanced, "ClearTextPassword", std::move(password)});
    // Unlike the user name, the domain is trimmed.
    s.push_back({T::Control, "Domain", Trimmed(kel.Login_domain.str())});
    s.push_back({T::Secured, "StartProgram", BuildStartLine(kel, plan.Extras)});
    s.push_back({T::Advanced, "EnableAutoReconnect", true});
    s.push_back({T::Advanced, "MaximizeShell", 0});
    s.push_back({T::Advanced, "DoubleClickDetect", 1});
    if (!plan.PluginDlls.empty()) s.push_back({T::Advanced, "PluginDlls", plan.PluginDlls});
    s.push_back({T::Control, "ColorDepth", ColorDepthOf(kel.Color)});
    s.push_back({T::Advanced, "PerformanceFlags", -1});
    // Each redirection is on only for exactly 1; 0, 2 or any other value turns it off.
    s.push_back({T::Advanced, "RedirectDrives", kel.Redirect_drive == 1});
    s.push_back({T::Advanced, "RedirectPrinters", kel.Redirect_printer == 1});
    s.push_back({T::Advanced, "RedirectPorts", kel.Redirect_port == 1});
    s.push_back({T::Advanced, "RedirectSmartCards", kel.Redirect_usb == 1});
    if (auto layout = KeyboardLayoutOf(kel.CodeConversion)) s.push_back({T::Advanced, "KeyBoardLayoutStr", *layout});
    if (auto audio = AudioRedirectionModeOf(kel.Redirect_audio)) s.push_back({T::Secured, "AudioRedirectionMode", *audio});
    s.push_back({T::Advanced, "Compress", 1});
    s.push_back({T::Advanced, "CachePersistenceActive", 1});
    if (kel.Screen_FULL == ScreenSeamless) {
        // Seamless windows sit among local ones: the local system keeps its keys.
        s.push_back({T::Advanced, "EnableWindowsKey", 0});
        for (const char* key : {"HotKeyCtrlAltDel", "HotKeyAltEsc", "HotKeyFullScreen", "HotKeyCtrlEsc",
                                "HotKeyAltTab", "HotKeyAltShiftTab"})
            s.push_back({T::Advanced, key, 0});
    } else {
        // With Windows keys enabled, HotKeyCtrlAltDel is still zeroed unless App_type_mode is 1.
        s.push_back({T::Advanced, "EnableWindowsKey", 1});
        if (kel.App_type_mode != 1) s.push_back({T::Advanced, "HotKeyCtrlAltDel", 0});
    }
    return s;
}

// Only the first RDPDR is skipped; a later one is handled like any other entry. For example,
// [RDPDR:a, X:b present, Y:no name, Z:c present] gives "b,c".
std::string JoinPluginDlls(const std::vector<PluginEntry>& entries,
                           const std::function<bool(const std::string&)>& fileExists) {
    std::string list;
    bool skippedRdpdr = false;
    for (const PluginEntry& e : entries) {
        if (!skippedRdpdr && SameText(e.SubKey, "RDPDR")) {
            skippedRdpdr = true;
            continue;
        }
        if (!e.Name || e.Name->empty() || !fileExists(*e.Name)) continue;
        // The comma goes only between kept names, so the list never starts or ends with one.
        if (!list.empty()) list += ',';
        list += *e.Name;
    }
    return list;
}

bool UsesSoftFingerprint(const IniFile& kelClientIni) {
    // Any nonzero USE, negative included, selects the soft fingerprint.
    return kelClientIni.ReadInteger("FingerPrints", "USE", 0) != 0;
}

