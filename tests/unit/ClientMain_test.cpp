#include "ClientMain.h"

#include <gtest/gtest.h>

#include "Encoding.h"
#include "IniFile.h"

#include <string>
#include <vector>

using namespace std::string_literals;

TEST(ClientMainCommandLine, JoinsParametersWithSingleBlanks) {
    EXPECT_EQ(JoinCommandLine({}), "");
    EXPECT_EQ(JoinCommandLine({"C:\\My Files\\a b.kel"}), "C:\\My Files\\a b.kel");
    EXPECT_EQ(JoinCommandLine({"KEL://ABCD", "/open", "D:\\Docs\\a.doc"}), "KEL://ABCD /open D:\\Docs\\a.doc");
    // Outer blanks of the joined text are dropped, so " x " followed by an empty parameter gives
    // just "x".
    EXPECT_EQ(JoinCommandLine({" x ", ""}), "x");
}

TEST(ClientMainCommandLine, ExtensionsInAnyLetterCase) {
    struct Case { const char* path; const char* ext; bool expected; };
    const std::vector<Case> cases = {
        {"C:\\a\\s.kel", ".KEL", true},      {"C:\\a\\s.KeL", ".KEL", true},
        {"C:\\a\\s.vul", ".VUL", true},      {"C:\\a\\s.kel /open x", ".KEL", false},
        {"C:\\a.kel\\s", ".KEL", false},     {"s", ".KEL", false},
        {"C:\\a\\s.kelx", ".KEL", false},
    };
    // The suffix must end the whole text and is compared without case, so ".kelx" or a path
    // followed by arguments does not match.
    for (const Case& c : cases) EXPECT_EQ(HasExtension(c.path, c.ext), c.expected) << c.path;
}

TEST(ClientMainCommandLine, SplitsAtTheFirstOpenSwitch) {
    struct Case { const char* text; bool found; const char* command; const char* file; };
    const std::vector<Case> cases = {
        {"KEL://AB", false, "KEL://AB", ""},
        {"KEL://AB /open D:\\x y\\a.doc", true, "KEL://AB", "D:\\x y\\a.doc"},
        {"KEL://AB/openD:\\a.doc", true, "KEL://AB", ":\\a.doc"},  // the separator is any one character
        {"KEL://AB /open", true, "KEL://AB", ""},
        {"KEL://AB /OPEN D:\\a", false, "KEL://AB /OPEN D:\\a", ""},  // the switch is case-sensitive
        {"a /open b /open c", true, "a", "b /open c"},
        {"\"KEL://AB\" /open \"D:\\x y\\a.doc\"", true, "KEL://AB", "D:\\x y\\a.doc"},
        {"KEL://AB /open \"", true, "KEL://AB", "\""},  // a lone quote is no pair
    };
    // The command is the text before the first "/open", trimmed of blanks. The file starts one
    // character after the switch, and a quote pair around either part is removed.
    for (const Case& c : cases) {
        const OpenSplit split = SplitOpenArgument(c.text);
        EXPECT_EQ(split.found, c.found) << c.text;
        EXPECT_EQ(split.command, c.command) << c.text;
        EXPECT_EQ(split.localFile, c.file) << c.text;
    }
}

TEST(ClientMainCommandLine, LauncherLinesJoinWithoutSeparator) {
    // Only each CR LF pair is removed, which rejoins a wrapped address into one line.
    EXPECT_EQ(JoinLauncherLines("KEL://4142\r\n4344\r\n"), "KEL://41424344");
    EXPECT_EQ(JoinLauncherLines("a\rb\nc"), "a\rb\nc");  // only the pair is a line break
    EXPECT_EQ(JoinLauncherLines(""), "");
}

TEST(ClientMainAddress, DecodesWhatTheFarmEncodes) {
    const FixedValues values;
    const std::string plain = "farm:8080/Vul/GetKel.aspx?App=APP1&User=bob";
    const std::string encoded = EncodeLaunchAddress(plain, values);
    ASSERT_EQ(encoded.substr(0, 6), "KEL://");
    std::string lower = "kEl://" + encoded.substr(6);

    for (const std::string& address : {encoded, lower, encoded + "/"}) {
        std::string decoded, error;
        ASSERT_TRUE(DecodeLaunchAddress(address, values, decoded, error)) << address;
        EXPECT_EQ(decoded, plain);
    }
    // Another pair from [Cipher] must be used on both sides.
    FixedValues other = values;
    other.AddressStart = 7;
    other.AddressStep = 300;
    std::string decoded, error;
    EXPECT_TRUE(DecodeLaunchAddress(EncodeLaunchAddress(plain, other), other, decoded, error));
    EXPECT_EQ(decoded, plain);
    EXPECT_NE(EncodeLaunchAddress(plain, other), encoded);
}

TEST(ClientMainAddress, ScrambleKeyRunsPastItsLowByte) {
    const std::string plain(700, 'a');
    // The key starts at 0xFFF0 and grows by 0xFFFF per character, and each byte is XORed with the
    // key's low byte. The first byte uses 0xF0, and the second uses 0xEF from 0xFFF0 + 0xFFFF =
    // 0x1FFEF. Scrambling twice restores the text.
    const std::string scrambled = ScrambleAddress(plain, 0xFFF0, 0xFFFF);
    EXPECT_EQ(ScrambleAddress(scrambled, 0xFFF0, 0xFFFF), plain);
    EXPECT_EQ(static_cast<unsigned char>(scrambled[0]), 'a' ^ 0xF0);
    EXPECT_EQ(static_cast<unsigned char>(scrambled[1]), 'a' ^ 0xEF);
}

TEST(ClientMainAddress, RefusesWhatIsNoLaunchAddress) {
    const FixedValues values;
    const std::vector<std::string> bad = {
        "", "KEL:/", "http://farm/x", "C:\\a.kel /open D:\\b",
        "KEL://",                                              // nothing encoded
        "KEL://zz",                                            // not hex
        EncodeLaunchAddress("farm/x\r\nHost: evil", values),  // would split the request
        EncodeLaunchAddress("farm/x y", values),
    };
    // Each refused address leaves the output untouched and gives the same error. This holds
    // whether the prefix is wrong, nothing follows it, the rest is not hex, or the decoded text
    // holds a CR LF or a blank.
    for (const std::string& address : bad) {
        std::string decoded = "untouched", error;
        EXPECT_FALSE(DecodeLaunchAddress(address, values, decoded, error)) << address;
        EXPECT_EQ(error, "Is not KEL protocol\r\neg:KEL://xxxx");
        EXPECT_EQ(decoded, "untouched");
    }
}

TEST(ClientMainAddress, FarmAndRequestAddresses) {
    EXPECT_EQ(LaunchFarmAddress("farm:8080/Vul/GetKel.aspx?a=1"), "http://farm:8080");
    EXPECT_EQ(LaunchFarmAddress("farm:8080"), "");
    EXPECT_EQ(LaunchRequestUrl("farm/get?a=1", "PC1", "F00D"), "http://farm/get?a=1&Computer=PC1&Finger=F00D");
}

TEST(ClientMainReply, ClassifiesTheFarmsAnswers) {
    struct Case { const char* reply; LaunchReplyKind kind; const char* message; const char* url; };
    const std::vector<Case> cases = {
        {"", LaunchReplyKind::NoResult, "", ""},
        {"[Server]\r\nServer_Address=h\r\n", LaunchReplyKind::NoResult, "", ""},
        {"[RESULT]\r\nresult=3\r\nMsgDesc=No licence\r\n", LaunchReplyKind::Refused, "No licence", ""},
        {"[RESULT]\r\nMsgDesc=x\r\n", LaunchReplyKind::Refused, "x", ""},  // result missing: -1
        {"[RESULT]\r\nresult=abc\r\n", LaunchReplyKind::Refused, "", ""},
        {"[RESULT]\r\nresult=6\r\n[DownLoad]\r\nURL=http://farm/c.exe\r\n", LaunchReplyKind::Download, "",
         "http://farm/c.exe"},
        {"[RESULT]\r\nresult=0\r\n[DownLoad]\r\nURL=http://farm/c.exe\" /evil\r\n", LaunchReplyKind::BadDownload,
         "", nullptr},
        {"[RESULT]\r\nresult=0\r\n[Server]\r\nServer_Address=h\r\n", LaunchReplyKind::ConnectionFile, "", ""},
    };
    // A reply without [RESULT] is NoResult. A result of 3, a missing one (-1) or a non-numeric one
    // is Refused, with MsgDesc as the message. A [DownLoad] URL holding a quote is BadDownload,
    // and result 0 with [Server] is a connection file.
    for (const Case& c : cases) {
        const LaunchReply reply = ReadLaunchReply(c.reply);
        EXPECT_EQ(reply.kind, c.kind) << c.reply;
        EXPECT_EQ(reply.message, c.message) << c.reply;
        if (c.url) {
            EXPECT_EQ(reply.downloadUrl, c.url) << c.reply;
        }
    }
    // The directory joined to Zandrow.exe is quoted, and the URL follows after one blank,
    // unquoted.
    EXPECT_EQ(ZandrowCommandLine("C:\\Program Files\\Kel\\", "http://farm/c.exe"),
              "\"C:\\Program Files\\Kel\\Zandrow.exe\" http://farm/c.exe");
}

namespace {

// All six switches start at 1, so each test shows which ones the local settings clear.
TKELFile AllRedirectionsOn() {
    TKELFile kel;
    kel.Redirect_usb = kel.Redirect_port = kel.Redirect_drive = 1;
    kel.Redirect_audio = kel.Redirect_printer = kel.Redirect_clip = 1;
    return kel;
}

}  // namespace

TEST(ClientMainLocalSettings, DefaultsWithoutTheFile) {
    TKELFile kel = AllRedirectionsOn();
    kel.Color = 3;
    kel.UseServerIME = 5;
    // With no file the timeout is 30000, audio and printer are cleared, and the other four stay
    // on. Color becomes 1 and UseServerIME becomes 0.
    EXPECT_EQ(ApplyLocalSettings(IniFile{}, kel), 30000);
    EXPECT_EQ(kel.Redirect_usb, 1);
    EXPECT_EQ(kel.Redirect_port, 1);
    EXPECT_EQ(kel.Redirect_drive, 1);
    EXPECT_EQ(kel.Redirect_audio, 0);
    EXPECT_EQ(kel.Redirect_printer, 0);
    EXPECT_EQ(kel.Redirect_clip, 1);
    EXPECT_EQ(kel.Color, 1);
    EXPECT_EQ(kel.UseServerIME, 0);
}

TEST(ClientMainLocalSettings, FileCanOnlyTurnOffWhatTheRecordAllows) {
    const IniFile ini = IniFile::FromText(
        "[KelClient]\nTimeOut=45000\n[Local Property]\nMapUSB=0\nMapCOM=1\nMapDisk=0\nMapSound=1\n"
        "MapPrinter=1\nMapClipboard=0\nUseServerIME=1\nCodeConversion=2\nColor=3\n");
    TKELFile kel = AllRedirectionsOn();
    kel.Redirect_port = 0;  // the farm said no: the file cannot change that
    kel.Redirect_audio = 2;
    kel.Color = 1;
    // A file value of 0 clears a switch, but a 1 never raises a switch the record holds at 0, and
    // a 2 stays 2. Color stays 1 despite the file's 3, while UseServerIME, CodeConversion and the
    // 45000 timeout come from the file.
    EXPECT_EQ(ApplyLocalSettings(ini, kel), 45000);
    EXPECT_EQ(kel.Redirect_usb, 0);
    EXPECT_EQ(kel.Redirect_port, 0);
    EXPECT_EQ(kel.Redirect_drive, 0);
    EXPECT_EQ(kel.Redirect_audio, 2);
    EXPECT_EQ(kel.Redirect_printer, 1);
    EXPECT_EQ(kel.Redirect_clip, 0);
    EXPECT_EQ(kel.UseServerIME, 1);
    EXPECT_EQ(kel.CodeConversion, 2);
    EXPECT_EQ(kel.Color, 1);

    TKELFile drives = AllRedirectionsOn();
    drives.App_type_mode = 5;
    // With App_type_mode 5 drive redirection stays on despite MapDisk=0.
    ApplyLocalSettings(ini, drives);
    EXPECT_EQ(drives.Redirect_drive, 1);
}

TEST(ClientMainOpenPath, OnlyDrivePathsThatFitTheField) {
    std::string out = "untouched";
    EXPECT_EQ(SessionPathOf("D:\\Docs\\a.doc", out), OpenPathResult::Ok);
    EXPECT_EQ(out, "\\\\tsclient\\D\\Docs\\a.doc");
    EXPECT_EQ(SessionPathOf("c:\\x:\\y", out), OpenPathResult::Ok);
    EXPECT_EQ(out, "\\\\tsclient\\c\\x:\\y");

    out = "untouched";
    // UNC, relative, bare-drive, empty and digit-drive paths are refused and leave the output as
    // it was.
    for (const char* path : {"\\\\server\\share\\a.doc", "Docs\\a.doc", "D:", "", "1:\\a"})
        EXPECT_EQ(SessionPathOf(path, out), OpenPathResult::NotDrivePath) << path;
    EXPECT_EQ(out, "untouched");

    const std::string fits = "D:\\" + std::string(255 - 13, 'a');  // 13 = "\\tsclient\D\"
    // The 13 prefix characters plus 242 letters make exactly 255, the longest accepted; one letter
    // more gives TooLong.
    EXPECT_EQ(SessionPathOf(fits, out), OpenPathResult::Ok);
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(SessionPathOf(fits + "a", out), OpenPathResult::TooLong);
}

TEST(ClientMainOpenPath, LocalFileNeedsDrivesAllowedOrForcedByTheFarm) {
    const struct {
        int redirectDrive;
        int appTypeMode;
        bool allowed;
    } cases[] = {
        {1, 0, true}, {1, 1, true}, {0, 0, false}, {2, 0, false}, {0, -1, false},
        // Mode 5 forces drive redirection on whatever the record's switch says.
        {0, 5, true}, {2, 5, true},
    };
    for (const auto& c : cases) {
        TKELFile kel;
        kel.Redirect_drive = c.redirectDrive;
        kel.App_type_mode = c.appTypeMode;
        // Drives are allowed only when Redirect_drive is 1 or App_type_mode is 5; a switch of 2
        // counts as off.
        EXPECT_EQ(LocalOpenAllowed(kel), c.allowed) << c.redirectDrive << " " << c.appTypeMode;
    }
}

TEST(ClientMainText, FormatsOnlyStringSlots) {
    EXPECT_EQ(FormatTextPattern("File %s not found", {"a.doc"}), "File a.doc not found");
    EXPECT_EQ(FormatTextPattern("##[%s]\\%s", {"Remote", "Ledger"}), "##[Remote]\\Ledger");
    // Only %s takes an argument. A slot past the last argument becomes empty and %% becomes one %.
    // Other conversions such as %d and %n are copied as they stand, and a trailing lone % stays.
    EXPECT_EQ(FormatTextPattern("%s %s %d %n 100%%", {"x"}), "x  %d %n 100%");
    EXPECT_EQ(FormatTextPattern("end%", {}), "end%");
}

TEST(ClientMainPending, TakesOldestFirstAndKeepsIdsWhole) {
    PendingLaunchList list;
    std::string id, path;
    EXPECT_FALSE(list.Take(id, path));
    list.Add("APP1", "\\\\tsclient\\D\\a.doc");
    list.Add("APP=2", "");
    // Ids and paths containing '=', or an empty path, come back unchanged in the order they were
    // added.
    list.Add("APP3", "x=y");
    EXPECT_EQ(list.Count(), 3u);
    ASSERT_TRUE(list.Take(id, path));
    EXPECT_EQ(id, "APP1");
    EXPECT_EQ(path, "\\\\tsclient\\D\\a.doc");
    ASSERT_TRUE(list.Take(id, path));
    EXPECT_EQ(id, "APP=2");
    EXPECT_EQ(path, "");
    ASSERT_TRUE(list.Take(id, path));
    EXPECT_EQ(path, "x=y");
    EXPECT_FALSE(list.Take(id, path));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(ClientMainAddress, CipherSectionOverridesTheScramblePair) {
    const FixedValues builtIn;
    const FixedValues values = FixedValuesFromIni(IniFile::FromText("[Cipher]\nAddressStart=12\nAddressStep=70000\n"));
    EXPECT_EQ(values.AddressStart, 12);
    // The start value 12 is taken from [Cipher]. The step 70000 is rejected, and FieldKey, absent
    // from the section, keeps its built-in value.
    EXPECT_EQ(values.AddressStep, builtIn.AddressStep);  // out of range keeps the built-in step
    EXPECT_EQ(values.FieldKey, builtIn.FieldKey);
}
