// The Remote Desktop set-up decisions: the shell's start line and its
// refusals, the property list and its mappings, plug-ins, fingerprint choice.
#include "Encoding.h"
#include "FixedValues.h"
#include "IniFile.h"
#include "LanguageStyle.h"
#include "ScratchFolder.h"
#include "UnitRdpClient.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// User name and password are stored hex-encoded and appear decoded in the start line. The login
// fields carry blanks so the trimming rules can be seen.
TKELFile SampleRecord() {
    TKELFile kel;
    kel.KelShellPath = "C:\\Program Files\\Shell\\KelShell.exe";
    kel.UserName = HexEncode("alice");
    kel.PassWord = HexEncode("s3cret");
    kel.SessionType = 2;
    kel.ClientDrvType = "C3D5";
    kel.UseServerIME = 1;
    kel.SessionID = "SID00001234";
    kel.SessionTTL = "999";
    kel.ServerIP = "10.0.0.5";
    kel.ServerPort = 5872;
    kel.Login_User = " bob ";
    kel.Login_PassWord = "  pw  ";
    kel.Login_domain = " CORP ";
    return kel;
}

// The first value appears after /M: and the second after /T: in the start line.
const StartLineExtras kExtras{"A1234ABCD", "0123456789ABCDEF0123"};

// The value a property gets, or nothing when it is not set.
const RdpSetting* Find(const std::vector<RdpSetting>& settings, const std::string& name) {
    // Returns the first setting with that name, or nullptr when none is set.
    auto it = std::find_if(settings.begin(), settings.end(), [&](const RdpSetting& s) { return s.Name == name; });
    return it == settings.end() ? nullptr : &*it;
}

std::vector<RdpSetting> Settings(const TKELFile& kel, std::string plugins = {}) {
    // The plan carries the server and port, the start-line extras and the comma-joined plug-in
    // list.
    RdpConnectPlan plan{"10.0.0.5", 5872, kExtras, std::move(plugins)};
    return BuildRdpSettings(kel, plan);
}

TEST(RdpStartLine, CarriesEveryFieldInOrder) {
    // The quoted shell path comes first, followed by the switches in a fixed order. /N is a fixed
    // value and /H is left empty.
    EXPECT_EQ(BuildStartLine(SampleRecord(), kExtras),
              "\"C:\\Program Files\\Shell\\KelShell.exe\" /N:APP00000000 /U:alice /P:s3cret "
              "/T:0123456789ABCDEF0123 /S:2 /D:C3D5 /M:A1234ABCD /H: /I:1 /E:SID00001234");
}

TEST(RdpStartLine, RefusesFieldsThatCouldAddSwitches) {
    struct Case {
        const char* label;
        void (*spoil)(TKELFile&);
    };
    const Case cases[] = {
        {"quote in user", [](TKELFile& k) { k.UserName = HexEncode("al\"ice"); }},
        {"switch in password", [](TKELFile& k) { k.PassWord = HexEncode("x /N:APP1"); }},
        {"lower-case switch", [](TKELFile& k) { k.PassWord = HexEncode("x /e:SID1"); }},
        {"CR in user", [](TKELFile& k) { k.UserName = HexEncode("a\rb"); }},
        {"LF in session id", [](TKELFile& k) { k.SessionID = "SID\n1"; }},
        {"zero byte in password", [](TKELFile& k) { k.PassWord = HexEncode(std::string("a\0b", 3)); }},
        {"quote in shell path", [](TKELFile& k) { k.KelShellPath = "C:\\a\" /X:y"; }},
    };
    // Each spoiled field must make both the start line and the settings list throw, so neither can
    // carry the injected text.
    for (const Case& c : cases) {
        TKELFile kel = SampleRecord();
        c.spoil(kel);
        EXPECT_THROW(BuildStartLine(kel, kExtras), ConfigParamError) << c.label;
        EXPECT_THROW(Settings(kel), ConfigParamError) << c.label;
    }
    // Blanks and slashes alone are ordinary password characters.
    TKELFile kel = SampleRecord();
    // Here "/b" has no colon, "c/d:" has no blank before the slash and "/1:" has a digit, and none
    // of them is refused.
    kel.PassWord = HexEncode("a /b c/d: /1:");
    EXPECT_NO_THROW(BuildStartLine(kel, kExtras));
}

TEST(RdpStartLine, ErrorTextEndsWithTheLanguagesConfigParamErr) {
    // With no language loaded, the key name itself is appended after CRLF; the previous language
    // is restored at the end.
    TLanguageStyle* saved = std::exchange(CurrentLanguage, nullptr);
    EXPECT_EQ(ConfigErrorText("Bad field."), "Bad field.\r\nKELConfigParamErr");

    ScratchFolder folder;
    folder.Write("Resource.ini", "[DefaultLanguage]\r\nLG=English\r\n[English]\r\nIniPath=English.ini\r\n");
    folder.Write("English.ini", "[TEXT]\r\nKELConfigParamErr=Check the settings.\r\n");
    TLanguageStyle language(folder.File("Resource.ini"), 1033, LanguageVariant::Client);
    CurrentLanguage = &language;
    EXPECT_EQ(ConfigErrorText("Bad field."), "Bad field.\r\nCheck the settings.");
    CurrentLanguage = saved;
}

TEST(RdpMappings, ColourKeyboardAudio) {
    // Colour codes 0 to 3 give 8, 15, 16 and 24 bits; other codes here, such as 5 and -1, fall
    // back to 15.
    const std::pair<int, int> colours[] = {{0, 8}, {1, 15}, {2, 16}, {3, 24}, {5, 15}, {-1, 15}};
    for (auto [color, depth] : colours) EXPECT_EQ(ColorDepthOf(color), depth) << color;

    // Only 1 gives "0404"; 0, 2 and 3 give "0804"; other codes give no layout.
    const std::pair<int, std::optional<std::string>> layouts[] = {
        {1, "0404"}, {0, "0804"}, {2, "0804"}, {3, "0804"}, {7, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [code, layout] : layouts) EXPECT_EQ(KeyboardLayoutOf(code), layout) << code;

    // Redirect 1 gives mode 0, 0 gives mode 2, and 2 gives no mode at all.
    const std::pair<int, std::optional<int>> audio[] = {{1, 0}, {0, 2}, {2, std::nullopt}};
    for (const auto& [redirect, mode] : audio) EXPECT_EQ(AudioRedirectionModeOf(redirect), mode) << redirect;
}

TEST(RdpSettings, CredentialsAndServer) {
    const auto s = Settings(SampleRecord());
    EXPECT_EQ(std::get<std::string>(Find(s, "Server")->Value), "10.0.0.5");
    EXPECT_EQ(std::get<std::int32_t>(Find(s, "RDPPort")->Value), 5872);
    // The user name keeps its blanks, while the password and domain are trimmed.
    EXPECT_EQ(std::get<std::string>(Find(s, "UserName")->Value), " bob ");  // not trimmed
    EXPECT_EQ(std::get<std::string>(Find(s, "ClearTextPassword")->Value), "pw");
    EXPECT_EQ(std::get<std::string>(Find(s, "Domain")->Value), "CORP");
    EXPECT_EQ(Find(s, "StartProgram")->Target, RdpTarget::Secured);
    EXPECT_EQ(Find(s, "PluginDlls"), nullptr);

    TKELFile blank = SampleRecord();
    blank.Login_PassWord = "   ";
    // A password of blanks only is not set at all. A non-empty plug-in list becomes PluginDlls.
    EXPECT_EQ(Find(Settings(blank), "ClearTextPassword"), nullptr);
    EXPECT_EQ(std::get<std::string>(Find(Settings(blank, "a.dll,b.dll"), "PluginDlls")->Value), "a.dll,b.dll");
}

TEST(RdpSettings, RedirectionsOnlyForOne) {
    TKELFile kel = SampleRecord();
    // Only the value 1 turns a redirection on, so 2 and 0 both give false. Redirect_usb drives
    // RedirectSmartCards.
    kel.Redirect_drive = 1;
    kel.Redirect_printer = 2;
    kel.Redirect_port = 0;
    kel.Redirect_usb = 1;
    const auto s = Settings(kel);
    EXPECT_TRUE(std::get<bool>(Find(s, "RedirectDrives")->Value));
    EXPECT_FALSE(std::get<bool>(Find(s, "RedirectPrinters")->Value));
    EXPECT_FALSE(std::get<bool>(Find(s, "RedirectPorts")->Value));
    EXPECT_TRUE(std::get<bool>(Find(s, "RedirectSmartCards")->Value));
}

TEST(RdpSettings, HotKeysByDisplayMode) {
    struct Case {
        int screen, appTypeMode, windowsKey;
        std::set<std::string> zeroed;
    };
    const std::set<std::string> all = {"HotKeyCtrlAltDel", "HotKeyAltEsc",  "HotKeyFullScreen",
                                       "HotKeyCtrlEsc",    "HotKeyAltTab", "HotKeyAltShiftTab"};
    // Seamless mode zeroes all six hot keys and the Windows key, whatever the app type mode.
    // Window mode zeroes only Ctrl+Alt+Del. Work-area mode zeroes none.
    const Case cases[] = {
        {ScreenSeamless, 1, 0, all},
        {ScreenSeamless, 0, 0, all},
        {ScreenWindow, 0, 1, {"HotKeyCtrlAltDel"}},
        {ScreenWorkArea, 1, 1, {}},
    };
    for (const Case& c : cases) {
        TKELFile kel = SampleRecord();
        kel.Screen_FULL = c.screen;
        kel.App_type_mode = c.appTypeMode;
        const auto s = Settings(kel);
        EXPECT_EQ(std::get<std::int32_t>(Find(s, "EnableWindowsKey")->Value), c.windowsKey);
        std::set<std::string> zeroed;
        for (const RdpSetting& setting : s)
            if (setting.Name.rfind("HotKey", 0) == 0 && std::get<std::int32_t>(setting.Value) == 0) zeroed.insert(setting.Name);
        EXPECT_EQ(zeroed, c.zeroed) << c.screen << "/" << c.appTypeMode;
    }
}

TEST(RdpSettings, UnmappedValuesLeaveControlDefaults) {
    TKELFile kel = SampleRecord();
    // Unmapped codes leave their properties unset, so the control keeps its own defaults.
    // PerformanceFlags is still set, to -1.
    kel.CodeConversion = 7;
    kel.Redirect_audio = 5;
    const auto s = Settings(kel);
    EXPECT_EQ(Find(s, "KeyBoardLayoutStr"), nullptr);
    EXPECT_EQ(Find(s, "AudioRedirectionMode"), nullptr);
    EXPECT_EQ(std::get<std::int32_t>(Find(s, "PerformanceFlags")->Value), -1);
}

TEST(RdpPlugins, SkipsFirstRdpdrAndMissingFiles) {
    const std::vector<PluginEntry> entries = {
        {"one", "C:\\a.dll"}, {"rdpDR", "C:\\rdpdr.dll"}, {"two", "C:\\missing.dll"},
        {"three", std::nullopt}, {"RDPDR", "C:\\second-rdpdr.dll"}, {"four", "C:\\b.dll"}};
    const std::set<std::string> existing = {"C:\\a.dll", "C:\\rdpdr.dll", "C:\\second-rdpdr.dll", "C:\\b.dll"};
    // The first entry named rdpdr, in any letter case, is skipped, as are entries with no path or
    // a file that does not exist. The rest are comma-joined in order, including a later rdpdr
    // entry.
    EXPECT_EQ(JoinPluginDlls(entries, [&](const std::string& p) { return existing.count(p) > 0; }),
              "C:\\a.dll,C:\\second-rdpdr.dll,C:\\b.dll");
    EXPECT_EQ(JoinPluginDlls({}, [](const std::string&) { return true; }), "");
}

TEST(RdpFingerprint, ChoiceFromIni) {
    // Only USE=1 turns the soft fingerprint on; a missing value, 0 and "yes" do not.
    EXPECT_FALSE(UsesSoftFingerprint(IniFile()));
    EXPECT_FALSE(UsesSoftFingerprint(IniFile::FromText("[FingerPrints]\nUSE=0\n")));
    EXPECT_TRUE(UsesSoftFingerprint(IniFile::FromText("[FingerPrints]\nUSE=1\n")));
    EXPECT_FALSE(UsesSoftFingerprint(IniFile::FromText("[FingerPrints]\nUSE=yes\n")));
}

TEST(RdpShellToken, IniOverrideMustBeTwentyHexDigits) {
    EXPECT_EQ(FixedValuesFromIni(IniFile()).ShellToken, BuiltInShellToken);
    // Exactly 20 hex digits, in either case, replace the built-in token. 19 digits or any non-hex
    // text keep the built-in one.
    const std::pair<const char*, std::string> cases[] = {
        {"00112233445566778899", "00112233445566778899"},
        {"aabbccddeeff00112233", "aabbccddeeff00112233"},
        {"0011223344556677889", std::string(BuiltInShellToken)},        // 19 digits
        {"001122334455667788 /E:X", std::string(BuiltInShellToken)},  // not hex
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(FixedValuesFromIni(IniFile::FromText(std::string("[Cipher]\nShellToken=") + value + "\n")).ShellToken,
                  expected)
            << value;
}

TEST(RdpFarmAddress, KeysTheFarmFolder) {
    TKELFile kel;
    kel.FarmProtocol = "https";
    kel.FarmHost = "farm.example";
    kel.FarmPort = 8443;
    // The address is protocol, "://", host, ':' and port.
    EXPECT_EQ(FarmAddressOf(kel), "https://farm.example:8443");
}

}  // namespace
