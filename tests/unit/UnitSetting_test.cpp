// The settings' files and decisions without a screen: what each control
// reads from and writes to "Farms.ini" and "KelClient.ini", and which panels
// a page shows.
#include "UnitSetting.h"

#include "IniFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stands for the language's default-picture caption. A picture control showing this text means no
// picture, and it is stored as an empty value.
constexpr const char* kDefaultPicture = "(default picture)";

// With an empty file, both pictures show the caption, the scheme reads 0, the tray mode reads 2,
// automatic logon is off and the board is shown. Writing those values back stores empty picture
// names, but the keys do exist, and the board flag is stored as "1".
TEST(SettingFarmsIni, EmptyFileReadsTheDefaultsAndOkWritesThemBack) {
    IniFile farms;
    TClientSettings s;
    ReadClientSettings(farms, kDefaultPicture, s);
    EXPECT_EQ(s.loginGraph, kDefaultPicture);
    EXPECT_EQ(s.desktopGraph, kDefaultPicture);
    EXPECT_EQ(s.colorScheme, 0);
    EXPECT_EQ(s.taskTray, 2);
    EXPECT_FALSE(s.autoLogin);
    EXPECT_TRUE(s.autoShowBoard);

    WriteClientSettings(farms, s, kDefaultPicture);
    // ValueExists tells an empty stored key apart from a missing one. The "x" defaults do the same
    // for ReadString.
    EXPECT_TRUE(farms.ValueExists("ClientSet", "LoginWallPaper"));
    EXPECT_EQ(farms.ReadString("ClientSet", "LoginWallPaper", "x"), "");
    EXPECT_EQ(farms.ReadString("ClientSet", "WallPaper", "x"), "");
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoShowBoard", ""), "1");
}

// Every field survives a write and a read. Keys of the same sections that the dialog does not own,
// here SortBy and FarmName, are left as they were.
TEST(SettingFarmsIni, EveryValueRoundTrips) {
    TClientSettings s;
    s.loginGraph = "C:\\pics\\login.jpg";
    s.desktopGraph = "C:\\pics\\desk.bmp";
    s.colorScheme = 2;
    s.taskTray = 1;
    s.defaultFarmHint = "https://farm.example:443";
    s.autoLogin = true;
    s.autoShowBoard = false;
    IniFile farms;
    // Keys of the farm store that the dialog must leave alone.
    farms.WriteString("ClientSet", "SortBy", "2");
    farms.WriteString("AutoFarm", "FarmName", "keep");
    WriteClientSettings(farms, s, kDefaultPicture);

    TClientSettings back;
    // The values are read back from the file's text, so they come from what was written and not
    // from the object in memory.
    ReadClientSettings(IniFile::FromText(farms.Text()), kDefaultPicture, back);
    EXPECT_EQ(back.loginGraph, s.loginGraph);
    EXPECT_EQ(back.desktopGraph, s.desktopGraph);
    EXPECT_EQ(back.colorScheme, 2);
    EXPECT_EQ(back.taskTray, 1);
    EXPECT_TRUE(back.autoLogin);
    EXPECT_FALSE(back.autoShowBoard);
    // The default farm hint is written as AutoFarm/Address.
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address", ""), "https://farm.example:443");
    EXPECT_EQ(farms.ReadString("ClientSet", "SortBy", ""), "2");
    EXPECT_EQ(farms.ReadString("AutoFarm", "FarmName", ""), "keep");
    // A stored item of 2 reads as 3 through ColorSchemeOf, so that function does not hand back the
    // raw list item.
    EXPECT_EQ(ColorSchemeOf(farms), 3);
    EXPECT_EQ(WallPaperOf(farms), s.desktopGraph);
    EXPECT_EQ(LoginWallPaperOf(farms), s.loginGraph);
}

// Only a stored 1 ticks either flag; 2, 0 and -1 all untick. A value that is not a number falls
// back to the default: board ticked, automatic logon unticked.
TEST(SettingFarmsIni, OnlyExactlyOneTicksTheFlags) {
    struct Case {
        const char* text;
        bool board;
        bool autoLogin;
    };
    const Case cases[] = {
        {"", true, false},
        {"[AutoFarm]\r\nAutoShowBoard=1\r\nAutoLogin=1\r\n", true, true},
        {"[AutoFarm]\r\nAutoShowBoard=2\r\nAutoLogin=2\r\n", false, false},
        {"[AutoFarm]\r\nAutoShowBoard=0\r\nAutoLogin=-1\r\n", false, false},
        {"[AutoFarm]\r\nAutoShowBoard=yes\r\n", true, false},  // not a number: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IniFile farms = IniFile::FromText(c.text);
        EXPECT_EQ(AutoShowBoardOf(farms), c.board);
        TClientSettings s;
        ReadClientSettings(farms, kDefaultPicture, s);
        EXPECT_EQ(s.autoShowBoard, c.board);
        EXPECT_EQ(s.autoLogin, c.autoLogin);
    }
}

TEST(SettingDecisions, ColourItemsPicturesAndAutoStart) {
    // Items 0 and 2 map to named schemes, while items outside the list (3, -1) map to 0.
    EXPECT_EQ(ColorSchemeForItem(0), ColorSchemeBlack);
    EXPECT_EQ(ColorSchemeForItem(2), ColorSchemeSilver);
    EXPECT_EQ(ColorSchemeForItem(3), 0);
    EXPECT_EQ(ColorSchemeForItem(-1), 0);

    // Case is ignored for the extension. It must follow the last dot of the last path part: "jpg"
    // alone has no dot, "C:\x.jpg\file" only has it in a folder, and "a.jpg.png" ends in png.
    for (const char* accepted : {"a.jpg", "C:\\x\\B.JPG", "c.Jpeg", "d.bmp"}) EXPECT_TRUE(IsAcceptedPictureFile(accepted)) << accepted;
    for (const char* refused : {"a.gif", "jpg", "C:\\x.jpg\\file", "a.jpg.png", ""})
        EXPECT_FALSE(IsAcceptedPictureFile(refused)) << refused;

    EXPECT_EQ(StoredPictureName(kDefaultPicture, kDefaultPicture), "");
    // ListValue takes the list's index when it is one (2) and keeps the previous stored value when
    // the index is -1 (7).
    EXPECT_EQ(ListValue(2, 7), 2);
    EXPECT_EQ(ListValue(-1, 7), 7);  // a stored value outside the list's items stays
    EXPECT_EQ(StoredPictureName("a.bmp", kDefaultPicture), "a.bmp");

    // The arguments are whether the user wants automatic start and whether the value already
    // exists. Set only when it is wanted and absent; unticked always removes, even when nothing is
    // there.
    EXPECT_EQ(AutoStartStepFor(true, false), AutoStartStep::Set);
    // A value that is already there stays, even when it names another path.
    EXPECT_EQ(AutoStartStepFor(true, true), AutoStartStep::None);
    EXPECT_EQ(AutoStartStepFor(false, true), AutoStartStep::Remove);
    EXPECT_EQ(AutoStartStepFor(false, false), AutoStartStep::Remove);
}

// Taken: only absolute paths with a drive letter, a picture extension and no control characters.
// Refused: UNC and "//" shares, the "\\?\" prefix, a doubled separator after the drive,
// drive-relative and bare names, URLs, the caption itself and the empty string. A refused value
// becomes the default caption.
TEST(SettingDecisions, ImportedPicturesMustBeLocalPictureFiles) {
    struct Case {
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"C:\\pictures\\logon.jpg", true},
        {"d:/pictures/desk.BMP", true},
        {"\\\\fileserver\\share\\logon.jpg", false},
        {"//fileserver/share/logon.jpg", false},
        {"\\\\?\\C:\\logon.jpg", false},
        {"C:\\\\fileserver\\share\\logon.jpg", false},
        {"C:logon.jpg", false},
        {"logon.jpg", false},
        {"C:\\pictures\\logon.gif", false},
        {"C:\\pictures\\logon\x01.jpg", false},
        {"http://host/logon.jpg", false},
        {kDefaultPicture, false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IsLocalPicturePath(c.value), c.taken);
        EXPECT_EQ(ImportedPictureText(c.value, kDefaultPicture), c.taken ? c.value : kDefaultPicture);
    }
    // A drive letter that is a network drive is a share all the same.
    EXPECT_EQ(ImportedPictureText("N:\\logon.jpg", kDefaultPicture, [](std::string_view path) { return path[0] == 'N'; }),
              kDefaultPicture);
}

// With no section, every mapping is ticked except printer and server IME, code conversion is 0,
// the fingerprint is hard, and the colour is the sessions' default without following the list.
TEST(SettingLocalProperty, MissingSectionTicksAllButPrinterAndTakesTheSessionsColour) {
    const TLocalProperty p = ReadLocalProperty(IniFile());
    EXPECT_EQ(p.winColors, SessionColorDefault);
    EXPECT_FALSE(p.colorFollowsList);
    EXPECT_TRUE(p.mapUSB && p.mapCOM && p.mapDisk && p.mapSound && p.savePrinter && p.mapTray && p.mapDDE &&
                p.mapClipboard);
    EXPECT_FALSE(p.mapPrinter);
    EXPECT_FALSE(p.serverIME);
    EXPECT_EQ(p.codeConversion, 0);
    EXPECT_TRUE(p.hardFingerprint);

    IniFile ini;
    WriteLocalProperty(ini, p);
    const char* keys[] = {"WinColors", "MapUSB",  "MapCOM",       "MapDisk",      "MapSound",       "MapPrinter",
                          "SavePrinter", "MapTray", "MapDDE", "MapClipboard", "UseServerIME", "CodeConversion"};
    // No "Color" yet: nothing said that the sessions' limit should change.
    const std::vector<std::string> expected(std::begin(keys), std::end(keys));
    // ReadSection returns keys in file order, so the order of the twelve written keys is checked
    // as well as their names.
    EXPECT_EQ(ini.ReadSection("Local Property"), expected);
    // USE=0 is the hard fingerprint. The last test shows that any non-zero value reads as soft.
    EXPECT_EQ(ini.ReadString("FingerPrints", "USE", ""), "0");
}

// Color is written only when the user picked a colour or the file already held a Color. In the
// first row, the first OK writes WinColors without Color; the second read finds WinColors, treats
// it as the dialog's own choice, and the second OK writes it to Color as well. In the second row,
// a Color without WinColors is shown and kept as it is.
TEST(SettingLocalProperty, OkRaisesNoColourLimitThatTheUserDidNotChoose) {
    struct Case {
        const char* file;
        int shown;                // the list's item
        const char* afterFirst;   // "Color" after one OK ("" missing)
        const char* afterSecond;  // and after a second one
    };
    const Case cases[] = {
        {"", SessionColorDefault, "", "1"},                           // the sessions' default, unchanged
        {"[Local Property]\r\nColor=0\r\n", 0, "0", "0"},              // an administrator's limit
        {"[Local Property]\r\nColor=2\r\nWinColors=3\r\n", 3, "3", "3"},  // the dialog's own choice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        IniFile ini = IniFile::FromText(c.file);
        const TLocalProperty first = ReadLocalProperty(ini);
        EXPECT_EQ(first.winColors, c.shown);
        WriteLocalProperty(ini, first);
        EXPECT_EQ(ini.ReadString("Local Property", "Color", ""), c.afterFirst);
        const TLocalProperty second = ReadLocalProperty(IniFile::FromText(ini.Text()));
        EXPECT_EQ(second.winColors, c.shown);
        WriteLocalProperty(ini, second);
        EXPECT_EQ(ini.ReadString("Local Property", "Color", ""), c.afterSecond);
    }
    // A pick of the user's own reaches the sessions.
    TLocalProperty picked = ReadLocalProperty(IniFile());
    picked.winColors = 3;
    picked.colorFollowsList = true;
    IniFile ini;
    WriteLocalProperty(ini, picked);
    EXPECT_EQ(ini.ReadInteger("Local Property", "Color", -1), 3);
}

// Every value is set away from its default, so a field the reader ignores would show up.
// colorFollowsList sends winColors to Color, and the soft fingerprint writes USE=1.
TEST(SettingLocalProperty, EveryValueRoundTripsAndTheColourReachesTheSession) {
    TLocalProperty p;
    p.winColors = 1;
    p.mapUSB = false;
    p.mapCOM = false;
    p.mapDisk = false;
    p.mapSound = false;
    p.mapPrinter = true;
    p.savePrinter = false;
    p.mapTray = false;
    p.mapDDE = false;
    p.mapClipboard = false;
    p.serverIME = true;
    p.codeConversion = 2;
    p.hardFingerprint = false;
    p.colorFollowsList = true;
    IniFile ini;
    WriteLocalProperty(ini, p);
    const TLocalProperty back = ReadLocalProperty(IniFile::FromText(ini.Text()));
    EXPECT_EQ(back.winColors, 1);
    EXPECT_FALSE(back.mapUSB || back.mapCOM || back.mapDisk || back.mapSound || back.savePrinter || back.mapTray ||
                 back.mapDDE || back.mapClipboard);
    EXPECT_TRUE(back.mapPrinter);
    EXPECT_TRUE(back.serverIME);
    EXPECT_EQ(back.codeConversion, 2);
    EXPECT_FALSE(back.hardFingerprint);
    EXPECT_EQ(ini.ReadInteger("Local Property", "Color", -1), 1);
    EXPECT_EQ(ini.ReadString("FingerPrints", "USE", ""), "1");
    // Any non-zero fingerprint choice is the soft one.
    EXPECT_FALSE(ReadLocalProperty(IniFile::FromText("[FingerPrints]\r\nUSE=7\r\n")).hardFingerprint);
}

// The printing page has three panels, with the paper panel last and folded. Pages outside the
// range (3, -1) have none, and the optimisation panel is on no page.
TEST(SettingPages, PanelsOfEachPageStackFromTheTop) {
    const auto print = PanelsOfPage(1);
    ASSERT_EQ(print.size(), 3u);
    EXPECT_EQ(print[2].panel, FlipPanel::PaperSet);
    EXPECT_FALSE(print[2].expanded);
    EXPECT_TRUE(PanelsOfPage(3).empty());
    EXPECT_TRUE(PanelsOfPage(-1).empty());
    for (int page = 0; page < SettingPageCount; ++page)
        for (const PagePanel& p : PanelsOfPage(page)) EXPECT_NE(p.panel, FlipPanel::Optimization);

    int heights[FlipPanelCount] = {};
    heights[static_cast<int>(FlipPanel::PrintType)] = 60;
    heights[static_cast<int>(FlipPanel::PrinterSet)] = 120;
    heights[static_cast<int>(FlipPanel::PaperSet)] = 190;
    // Tops add up the heights above them: 0, 60, 60 + 120 = 180. The folded paper panel gets the
    // 22-pixel header height in place of its 190.
    const auto places = StackPanels(print, heights, 22);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].top, 0);
    EXPECT_EQ(places[1].top, 60);
    EXPECT_EQ(places[2].top, 180);
    EXPECT_EQ(places[2].height, 22);
}

TEST(SettingPages, CheckBoxKeysFollowTheirNames) {
    // Most check boxes take "Agent_Set_" plus their name, but AutoShowBoard's key has no "chb"
    // prefix.
    EXPECT_EQ(CheckBoxCaptionKey("chbMapUSB"), "Agent_Set_chbMapUSB");
    EXPECT_EQ(CheckBoxCaptionKey("chbAutoShowBoard"), "Agent_Set_AutoShowBoard");
}

}  // namespace
