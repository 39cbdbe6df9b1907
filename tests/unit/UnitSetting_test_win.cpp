// The settings dialog on real windows: every control shows what its file
// holds and OK writes it back; Cancel undoes the colour preview and writes
// nothing; the page buttons show their panels. Files live in a scratch
// folder; the layout comes from KelAgent.exe beside the test program.
#include "UnitSetting.h"

#include "AgentResources.h"
#include "IniFile.h"
#include "KelAgentRes.h"
#include "LanguageStyle.h"
#include "Registry.h"
#include "Panel.h"
#include "ScratchFolder.h"
#include "SecretStore.h"
#include "SessionManager.h"
#include "SystemDialogs.h"
#include "UnitFarm.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Searches all descendants, since the controls sit inside the page panels and not directly on the
// form.
HWND Find(HWND root, int id) { return FindDescendant(root, id); }

// Only BST_CHECKED counts; an indeterminate box reads as unticked.
bool Checked(HWND root, int id) { return SendMessageA(Find(root, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
int Selection(HWND root, int id) { return static_cast<int>(SendMessageA(Find(root, id), CB_GETCURSEL, 0, 0)); }
// Reads at most 511 characters, which is enough for every value these tests set.
std::string TextOf(HWND root, int id) {
    char text[512] = {};
    GetWindowTextA(Find(root, id), text, sizeof text);
    return text;
}
// Pumps after the click so that the dialog's handlers have run before the test reads any state.
void Click(HWND root, int id) {
    SendMessageA(Find(root, id), BM_CLICK, 0, 0);
    PumpMessages();
}
// A user's pick in a drop-down list, with the notification the list sends.
void Pick(HWND root, int id, int index) {
    // CB_SETCURSEL by itself sends no notification, so the CBN_SELCHANGE that a user's pick would
    // cause is sent to the parent by hand.
    HWND list = Find(root, id);
    SendMessageA(list, CB_SETCURSEL, index, 0);
    SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    PumpMessages();
}
bool Visible(HWND root, int id) { return IsWindowVisible(Find(root, id)) != FALSE; }
// Characters as the keyboard sends them.
void Type(HWND root, int id, const std::string& text) {
    // Sending WM_CHAR per character makes the box's character filter see each key. SetWindowTextA
    // goes around that filter, as the pasted-text case shows.
    HWND box = Find(root, id);
    for (char c : text) SendMessageA(box, WM_CHAR, static_cast<unsigned char>(c), 0);
    PumpMessages();
}
// The user goes into a box and out of it again.
void EnterAndLeave(HWND root, int id, const std::function<void()>& inside = {}) {
    // Focus moves on to the OK button so that the box gets its leave handling; `inside` runs while
    // the box still has focus.
    SetFocus(Find(root, id));
    PumpMessages();
    if (inside) inside();
    SetFocus(Find(root, IDC_SET_OK));
    PumpMessages();
}
// A window's own wide text, past the ANSI conversion of WM_GETTEXT.
std::u16string WideText(HWND window) {
    wchar_t text[512] = {};
    // The length returned by the call bounds the string, so the zero fill of the buffer is not
    // copied.
    const int length = InternalGetWindowText(window, text, 512);
    return std::u16string(text, text + length);
}
// Every value of an INI file as "section/key=value", for comparing files
// whose secrets are sealed afresh at every write.
std::vector<std::string> Values(const std::string& path) {
    // Sections and keys are listed in file order, so two files compare equal only if their values
    // and their order agree.
    IniFile ini;
    ini.LoadFromFile(path);
    std::vector<std::string> values;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section))
            values.push_back(section + "/" + key + "=" + ini.ReadString(section, key, ""));
    return values;
}

// Each test gets its own scratch folder, the agent's resources and a language object. The
// automatic-start value under HKLM's Run key is deleted before and after every test, so no test
// sees another's value; this needs write access to that key.
class SettingDialog : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadAgentResources();
        ASSERT_NE(module_, nullptr);
        // Other suites of this program expect no language object: it goes again in TearDown.
        ownLanguage_ = !CurrentLanguage;
        if (ownLanguage_) CreateCurrentLanguage(LanguageVariant::Agent);
        // The trailing backslash lets file names be appended directly.
        folder_ = folder.File("") + "\\";
        RegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_ALL_ACCESS)
            .DeleteValue("KELClientAgent");
    }
    void TearDown() override {
        RegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_ALL_ACCESS)
            .DeleteValue("KELClientAgent");
        if (module_) FreeLibrary(module_);
        if (ownLanguage_) FreeCurrentLanguage();
        // Tests set the global current farm, so it is cleared for the next test.
        CurrentFarm = TFarm{};
    }

    // Program and data folders both point at the scratch folder. The scheme callbacks read and
    // record scheme_, so preview and restore can be checked, and each tray-mode switch is counted.
    SettingHost Host() {
        SettingHost host;
        host.programFolder = folder_;
        host.dataFolder = folder_;
        host.resources = module_;
        host.colorScheme = [this] { return scheme_; };
        host.setColorScheme = [this](int scheme) { scheme_ = scheme; };
        host.applyTaskTrayMode = [this] { ++trayModes_; };
        return host;
    }
    IniFile Ini(const char* name) const {
        IniFile ini;
        ini.LoadFromFile(folder_ + name);
        return ini;
    }
    void Write(const char* name, const char* text) const { folder.Write(name, text); }

    ScratchFolder folder;
    std::string folder_;
    HMODULE module_ = nullptr;
    bool ownLanguage_ = false;
    // The scheme in force before the dialog opens, which Cancel must bring back.
    int scheme_ = ColorSchemeBlue;
    int trayModes_ = 0;
};

TEST_F(SettingDialog, ControlsShowTheFilesAndOkWritesThemBack) {
    // SortBy is not the dialog's, so OK must leave it as it is. AutoShowBoard=2 reads as unticked.
    Write("Farms.ini",
          "[ClientSet]\r\nLoginWallPaper=C:\\logon.jpg\r\nColorScheme=2\r\nTaskTray=0\r\nSortBy=1\r\n"
          "[AutoFarm]\r\nAutoLogin=1\r\nAutoShowBoard=2\r\n");
    // SpliteMM is stored with a decimal comma, which the box shows as "2.5".
    Write("KelClient.ini",
          "[Local Property]\r\nWinColors=1\r\nMapUSB=0\r\nMapPrinter=1\r\nUseServerIME=1\r\nCodeConversion=2\r\n"
          "[FingerPrints]\r\nUSE=1\r\n[Printer]\r\nPrintType=show\r\nPaperSelect=1\r\nSpliteMM=2,5\r\nPageCount=7\r\n");
    // The current farm supplies both the default farm's shown name and the address that OK writes.
    CurrentFarm.FarmName = "Lab";
    CurrentFarm.FarmProtocol = "http";
    CurrentFarm.FarmHost = "10.1.2.3";
    CurrentFarm.FarmPort = 8080;

    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    const std::string defaultPicture = CurrentLanguage->GetText("Agent_Set_DefaultPictureName");
    EXPECT_EQ(TextOf(form, IDC_SET_LOGINGRAPH), "C:\\logon.jpg");
    EXPECT_EQ(TextOf(form, IDC_SET_DESKTOPGRAPH), defaultPicture);
    EXPECT_EQ(Selection(form, IDC_SET_COLORSCHEME), 2);
    EXPECT_EQ(scheme_, ColorSchemeSilver);  // the stored scheme is previewed
    EXPECT_EQ(trayModes_, 0);               // loading the tray list switches nothing
    EXPECT_EQ(Selection(form, IDC_SET_TASKTRAY), 0);
    EXPECT_EQ(TextOf(form, IDC_SET_DEFAULTFARM), "Lab");
    EXPECT_TRUE(Checked(form, IDC_SET_AUTOLOGIN));
    // Only a stored 1 ticks the board flag.
    EXPECT_FALSE(Checked(form, IDC_SET_AUTOSHOWBOARD));
    // SetUp removed the Run value, so automatic start reads as unticked.
    EXPECT_FALSE(Checked(form, IDC_SET_AUTOSTART));
    EXPECT_EQ(Selection(form, IDC_SET_CLIENTWINCOLORS), 1);
    EXPECT_FALSE(Checked(form, IDC_SET_MAPUSB));
    // MapCOM is not in the file, and a missing mapping reads as ticked.
    EXPECT_TRUE(Checked(form, IDC_SET_MAPCOM));
    EXPECT_TRUE(Checked(form, IDC_SET_MAPPRINTER));
    EXPECT_TRUE(Checked(form, IDC_SET_SERVERIME));
    EXPECT_FALSE(Checked(form, IDC_SET_LOCALIME));
    EXPECT_EQ(Selection(form, IDC_SET_CONVERSIONCODE), 2);
    // USE=1 is the soft fingerprint.
    EXPECT_TRUE(Checked(form, IDC_SET_SOFTFP));
    EXPECT_FALSE(TextOf(form, IDC_SET_HARDFP_EDIT).empty());
    // PrintType "show" ticks the PDF choice; the click on the local printer below turns it into
    // "print".
    EXPECT_TRUE(Checked(form, IDC_SET_PRINTPDF));
    EXPECT_TRUE(Checked(form, IDC_SET_SPECIFIESPAPER));
    EXPECT_EQ(TextOf(form, IDC_SET_SPLITEMM), "2.5");
    EXPECT_EQ(TextOf(form, IDC_SET_PAGECOUNT), "7");

    // The user's changes.
    Pick(form, IDC_SET_COLORSCHEME, 0);
    // A pick is previewed through the host at once, before OK.
    EXPECT_EQ(scheme_, ColorSchemeBlack);
    Pick(form, IDC_SET_TASKTRAY, 1);
    // A tray pick applies the mode once; loading the list did not.
    EXPECT_EQ(trayModes_, 1);
    Click(form, IDC_SET_AUTOSHOWBOARD);
    Click(form, IDC_SET_AUTOSTART);
    Click(form, IDC_SET_MAPUSB);
    Click(form, IDC_SET_LOCALIME);
    Click(form, IDC_SET_HARDFP);
    Pick(form, IDC_SET_CLIENTWINCOLORS, 3);
    Click(form, IDC_SET_PRINTLOCAL);
    Click(form, IDC_SET_AUTOSELECTPAPER);
    Click(form, IDC_SET_OK);
    PumpMessages();
    EXPECT_EQ(dialog.Result(), IDOK);

    const IniFile farms = Ini("Farms.ini");
    EXPECT_EQ(farms.ReadString("ClientSet", "LoginWallPaper", "x"), "C:\\logon.jpg");
    // The desktop picture showed the default caption, so its stored name is empty.
    EXPECT_EQ(farms.ReadString("ClientSet", "WallPaper", "x"), "");
    EXPECT_EQ(farms.ReadInteger("ClientSet", "ColorScheme", -1), 0);
    EXPECT_EQ(farms.ReadInteger("ClientSet", "TaskTray", -1), 1);
    EXPECT_EQ(farms.ReadInteger("ClientSet", "SortBy", -1), 1);
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address", ""), "http://10.1.2.3:8080");
    // Clicking the unticked board flag writes "1".
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoShowBoard", ""), "1");
    EXPECT_EQ(farms.ReadInteger("AutoFarm", "AutoLogin", -1), 1);
    const IniFile kel = Ini("KelClient.ini");
    EXPECT_EQ(kel.ReadInteger("Local Property", "WinColors", -1), 3);
    // WinColors was picked in the list, so its value also goes to the sessions' Color.
    EXPECT_EQ(kel.ReadInteger("Local Property", "Color", -1), 3);
    EXPECT_EQ(kel.ReadString("Local Property", "MapUSB", ""), "1");
    // Ticking the local input method unticks the server one.
    EXPECT_EQ(kel.ReadString("Local Property", "UseServerIME", ""), "0");
    EXPECT_EQ(kel.ReadInteger("Local Property", "CodeConversion", -1), 2);
    // The click on the hard fingerprint stores USE=0.
    EXPECT_EQ(kel.ReadInteger("FingerPrints", "USE", -1), 0);
    EXPECT_EQ(kel.ReadString("Printer", "PrintType", ""), "print");
    EXPECT_EQ(kel.ReadInteger("Printer", "PaperSelect", -1), 0);
    EXPECT_EQ(kel.ReadString("Printer", "ContinusPrint", ""), "0");  // unticked with the automatic paper
    // The value read with a comma is written back with a point.
    EXPECT_EQ(kel.ReadString("Printer", "SpliteMM", ""), "2.5");

    // Start with Windows: the quoted path of the running program.
    const auto run = RegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
                         .ReadString("KELClientAgent");
    ASSERT_TRUE(run.has_value());
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    EXPECT_EQ(*run, std::string("\"") + self + "\"");
    EXPECT_TRUE(IsAutoStart());
}

TEST_F(SettingDialog, CancelRestoresTheSchemeAndWritesNothing) {
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    // Without a file: the default-farm hint is the empty farm's address, item 0 previews black.
    EXPECT_EQ(Selection(form, IDC_SET_TASKTRAY), 2);
    // With no file the scheme reads 0, and item 0 previews black. The tray list shows the default
    // mode 2.
    EXPECT_EQ(scheme_, ColorSchemeBlack);
    Pick(form, IDC_SET_COLORSCHEME, 2);
    EXPECT_EQ(scheme_, ColorSchemeSilver);
    Click(form, IDC_SET_CANCEL);
    PumpMessages();
    EXPECT_EQ(dialog.Result(), IDCANCEL);
    // Cancel sets the host back to the scheme it had before the dialog, not to the last preview.
    EXPECT_EQ(scheme_, ColorSchemeBlue);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Farms.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "KelClient.ini"));
}

// OK with no files writes every key it owns. The empty current farm's address is written as its
// protocol, host and port 0 joined: "://:0".
TEST_F(SettingDialog, OkWithoutFilesWritesEveryKeyAndTheEmptyFarmsAddress) {
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    Click(form, IDC_SET_OK);
    PumpMessages();
    const IniFile farms = Ini("Farms.ini");
    EXPECT_TRUE(farms.ValueExists("ClientSet", "LoginWallPaper"));
    // The "x" default would show a missing key; the stored value is the empty farm's address.
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address", "x"), "://:0");
    // Every key of the table; the sessions' own colour limit only once chosen.
    EXPECT_EQ(Ini("KelClient.ini").ReadSection("Local Property").size(), 12u);
    EXPECT_FALSE(Ini("KelClient.ini").ValueExists("Local Property", "Color"));
    EXPECT_FALSE(IsAutoStart());
}

TEST_F(SettingDialog, PagesShowTheirPanels) {
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    // Maps each panel index to its page, with -1 for the one panel shown on no page. Panel and
    // page-button IDs are consecutive, so both are reached by adding the index.
    const int pageOf[FlipPanelCount] = {0, 0, 0, 1, 1, 1, -1, 2, 2, 2, 2};
    // An optional pause in milliseconds, read from the environment; unset means no pause.
    const char* pause = std::getenv("KEL_SETTING_PAGE_PAUSE_MS");
    for (int page = 0; page < SettingPageCount; ++page) {
        SCOPED_TRACE(page);
        Click(form, IDC_SET_BAR0 + page);
        for (int panel = 0; panel < FlipPanelCount; ++panel)
            EXPECT_EQ(Visible(form, IDC_SET_FPNL_STYLE + panel), pageOf[panel] == page) << panel;
        // A person looking at the pages (screenshots) gets time to see each.
        if (pause) PumpUntil([] { return false; }, static_cast<DWORD>(std::atoi(pause)));
    }
    // The paper panel starts folded to its header on the printing page.
    Click(form, IDC_SET_BAR1);
    RECT paper{};
    GetWindowRect(Find(form, IDC_SET_FPNL_PAPERSET), &paper);
    // Folded, the panel is only its header, which is less than 40 pixels high.
    EXPECT_LT(paper.bottom - paper.top, 40);
    // A click on its header opens it.
    HWND panel = Find(form, IDC_SET_FPNL_PAPERSET);
    // The click lands at (20, 5), inside the header strip.
    SendMessageA(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    PumpMessages();
    GetWindowRect(panel, &paper);
    EXPECT_GT(paper.bottom - paper.top, 150);
    EXPECT_TRUE(Visible(form, IDC_SET_TESTPRINTER));
    if (pause) PumpUntil([] { return false; }, static_cast<DWORD>(std::atoi(pause)));
    Click(form, IDC_SET_CANCEL);
    PumpMessages();
}

TEST_F(SettingDialog, NumberBoxesRefuseLettersAndBringValuesIntoTheirRanges) {
    // The file ticks paper selection and continuous print and stores 30 pages, so the printing
    // page starts from those values.
    Write("KelClient.ini", "[Printer]\r\nPaperSelect=1\r\nContinusPrint=1\r\nPageCount=30\r\n");
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    Click(form, IDC_SET_BAR1);
    // Letters never reach an offset box; the number comes into -200 to 200 once the user leaves it.
    EnterAndLeave(form, IDC_SET_XPOS, [&] {
        SetWindowTextA(Find(form, IDC_SET_XPOS), "");
        Type(form, IDC_SET_XPOS, "abc-999.7712345");
        EXPECT_EQ(TextOf(form, IDC_SET_XPOS), "-999.7712345");
    });
    // Leaving the box brings -999.77... into range, clamping it to -200.
    EXPECT_EQ(TextOf(form, IDC_SET_XPOS), "-200");
    EnterAndLeave(form, IDC_SET_PAGECOUNT, [&] {
        SetWindowTextA(Find(form, IDC_SET_PAGECOUNT), "");
        Type(form, IDC_SET_PAGECOUNT, "500x");
        // The letter is dropped as it is typed, but 500 is kept until the user leaves the box.
        EXPECT_EQ(TextOf(form, IDC_SET_PAGECOUNT), "500");
    });
    // 500 is above the page count's maximum and becomes 100.
    EXPECT_EQ(TextOf(form, IDC_SET_PAGECOUNT), "100");
    // Pasted text that is no number: the box goes back to what it showed.
    EnterAndLeave(form, IDC_SET_PAGECOUNT, [&] { SetWindowTextA(Find(form, IDC_SET_PAGECOUNT), "lots"); });
    EXPECT_EQ(TextOf(form, IDC_SET_PAGECOUNT), "100");
    // OK while the user is still in a box stores the value it stands for.
    SetFocus(Find(form, IDC_SET_SPLITEMM));
    SetWindowTextA(Find(form, IDC_SET_SPLITEMM), "12345");
    SendMessageA(form, WM_COMMAND, IDOK, 0);
    PumpMessages();
    // 12345 is stored as the SpliteMM maximum of 1000, and the page count keeps the 100 from its
    // earlier clamp.
    EXPECT_EQ(Ini("KelClient.ini").ReadString("Printer", "SpliteMM", ""), "1000");
    EXPECT_EQ(Ini("KelClient.ini").ReadInteger("Printer", "PageCount", 0), 100);
}

TEST_F(SettingDialog, OkKeepsValuesOutsideTheListsAndTheSessionsColourLimit) {
    // A conversion the session client knows but the list does not, a
    // scheme beyond the list, and an administrator's colour limit.
    Write("Farms.ini", "[ClientSet]\r\nColorScheme=5\r\n");
    Write("KelClient.ini", "[Local Property]\r\nCodeConversion=3\r\nColor=0\r\n[Printer]\r\nOrientation=9\r\n");
    {
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        // Code conversion 3 is not a list item, so nothing is selected, yet OK keeps the stored 3.
        EXPECT_EQ(Selection(form, IDC_SET_CONVERSIONCODE), -1);
        // A Color without WinColors puts the list at the sessions' limit.
        EXPECT_EQ(Selection(form, IDC_SET_CLIENTWINCOLORS), 0);  // where the sessions' limit stands
        // One unrelated change, so OK has something of its own to write.
        Click(form, IDC_SET_MAPUSB);
        Click(form, IDC_SET_OK);
        PumpMessages();
    }
    IniFile kel = Ini("KelClient.ini");
    EXPECT_EQ(kel.ReadInteger("Local Property", "CodeConversion", -1), 3);
    EXPECT_EQ(kel.ReadInteger("Local Property", "Color", -1), 0);
    // WinColors gets the shown item 0, while the untouched Color limit stays. Orientation and
    // ColorScheme 5 are not the dialog's values and survive.
    EXPECT_EQ(kel.ReadInteger("Local Property", "WinColors", -1), 0);
    EXPECT_EQ(kel.ReadInteger("Printer", "Orientation", -1), 9);
    EXPECT_EQ(Ini("Farms.ini").ReadInteger("ClientSet", "ColorScheme", -1), 5);

    // The user's own pick reaches the sessions.
    Write("KelClient.ini", "[Local Property]\r\nColor=0\r\n");
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    Pick(form, IDC_SET_CLIENTWINCOLORS, 2);
    Click(form, IDC_SET_OK);
    PumpMessages();
    EXPECT_EQ(Ini("KelClient.ini").ReadInteger("Local Property", "Color", -1), 2);
}

// With a language that lacks the three caption keys, the panel and the two input-method boxes show
// built-in text. Reading wide text keeps the check free of the ANSI code page.
TEST_F(SettingDialog, CaptionsWithoutLanguageTextsShowTheirChineseWhateverTheCodePage) {
    struct Case {
        bool languageHasTexts;
        std::u16string panel, local, server;
    };
    const TLanguageStyle* saved = CurrentLanguage;
    // A language file without the three keys, as older deployments have.
    folder.Write("Resource.ini", "[LanguageStyle]\r\n1033=Bare\r\n[DefaultLanguage]\r\nLG=Bare\r\n[Bare]\r\nIniPath=Bare.ini\r\n");
    folder.Write("Bare.ini", "[TEXT]\r\nAgent_Set_SettingTitle=Settings\r\n");
    TLanguageStyle bare(folder_ + "Resource.ini", 1033, LanguageVariant::Agent);
    bare.OpenLanguageFile();
    const Case cases[] = {
        {true, u"Remote windows", u"Use the local input method", u"Use the server's input method"},
        {false, u"\u8FDC\u7A0B\u7A97\u53E3", u"\u4F7F\u7528\u672C\u5730\u8F93\u5165\u6CD5",
         u"\u4F7F\u7528\u670D\u52A1\u5668\u8F93\u5165\u6CD5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languageHasTexts);
        // Captions are set while the dialog is built, so the bare language is swapped in only for
        // construction. It is put back at once, even before the assertion, so no failure leaves it
        // in place.
        if (!c.languageHasTexts) CurrentLanguage = &bare;
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        CurrentLanguage = const_cast<TLanguageStyle*>(saved);
        ASSERT_NE(form, nullptr);
        // The panel's caption is read from its Panel object, found through the window handle.
        auto* panel = dynamic_cast<Panel*>(Wnd::FromHandle(Find(form, IDC_SET_FPNL_REMOTEWINDOWS)));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(std::u16string(panel->Caption().begin(), panel->Caption().end()), c.panel);
        EXPECT_EQ(WideText(Find(form, IDC_SET_LOCALIME)), c.local);
        EXPECT_EQ(WideText(Find(form, IDC_SET_SERVERIME)), c.server);
        Click(form, IDC_SET_CANCEL);
        PumpMessages();
    }
}

// Both file dialogs are owned by the settings window, which stays disabled while they are open. If
// the window closes while the import's file dialog is open, nothing is imported.
TEST_F(SettingDialog, FileDialogsHoldTheSettingsWindowAndAClosedDialogImportsNothing) {
    // A file that would import: exported by the dialog itself.
    const std::string file = folder.File("settings.xml");
    {
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        // Answers each file dialog with this file and records every dialog and message box it
        // sees.
        SystemDialogs dialogs({file});
        // The click is posted, not sent, so the test reaches PumpUntil and the link's handler,
        // with its modal file dialog, runs inside that pump.
        PostMessageA(GetParent(Find(form, IDC_SET_LNKSAVE)), WM_COMMAND, MAKEWPARAM(IDC_SET_LNKSAVE, STN_CLICKED),
                     reinterpret_cast<LPARAM>(Find(form, IDC_SET_LNKSAVE)));
        // Two: the file dialog, then the message box that reports the save.
        ASSERT_TRUE(PumpUntil([&] { return dialogs.SeenSoFar().size() >= 2; }, 30000));
        const auto seen = dialogs.Stop();
        EXPECT_TRUE(seen[0].fileDialog);
        EXPECT_EQ(seen[0].owner, form);
        EXPECT_FALSE(seen[0].ownerEnabled);
        EXPECT_EQ(seen[1].text, CurrentLanguage->GetText("Agent_Set_ConfigSaveSuccess"));
        Click(form, IDC_SET_CANCEL);
        PumpMessages();
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // Exporting writes the XML file but no settings file.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "KelClient.ini"));

    // The dialog is closed while the file dialog is open (its close
    // message gets through): the file chosen afterwards is not imported.
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    // The callback closes the form as soon as the file dialog shows up. The timeout with
    // SMTO_ABORTIFHUNG keeps a blocked window from holding the test longer than five seconds.
    SystemDialogs dialogs({file}, [form](HWND, const SystemDialogs::Seen& seen) {
        if (seen.fileDialog) SendMessageTimeoutA(form, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    });
    PostMessageA(GetParent(Find(form, IDC_SET_LNKLOAD)), WM_COMMAND, MAKEWPARAM(IDC_SET_LNKLOAD, STN_CLICKED),
                 reinterpret_cast<LPARAM>(Find(form, IDC_SET_LNKLOAD)));
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.SeenSoFar().empty(); }, 30000));
    PumpUntil([] { return false; }, 1000);  // time for a message box that must not come
    const auto seen = dialogs.Stop();
    // Only the file dialog may have appeared; if more did, the last one's text is printed.
    ASSERT_EQ(seen.size(), 1u) << seen.back().text;
    EXPECT_EQ(seen[0].owner, form);
    EXPECT_FALSE(seen[0].ownerEnabled);
    EXPECT_EQ(dialog.Result(), IDCANCEL);
    EXPECT_FALSE(dialog.ImportApplied());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "KelClient.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Farms.ini"));
}

// Runs the export or import link of a dialog and answers its file dialog and message box.
std::vector<SystemDialogs::Seen> RunLink(HWND form, int link, const std::string& file) {
    // Waits up to 30 seconds for the file dialog and the message box without asserting, so callers
    // check how many it saw.
    SystemDialogs dialogs({file});
    HWND control = Find(form, link);
    PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(link, STN_CLICKED), reinterpret_cast<LPARAM>(control));
    PumpUntil([&] { return dialogs.SeenSoFar().size() >= 2; }, 30000);
    PumpMessages();
    return dialogs.Stop();
}

TEST_F(SettingDialog, AnExportImportedThroughTheDialogGivesTheFilesBack) {
    // The user's real protector seals the stored secrets.
    const TFarmStore store(folder_, UserSecretProtector());
    auto farmAt = [](const char* name, const char* protocol, const char* host, int port, const char* user) {
        TFarm farm;
        farm.FarmName = name;
        farm.FarmProtocol = protocol;
        farm.FarmHost = host;
        farm.FarmPort = port;
        farm.UserName = user;
        return farm;
    };
    // One farm with a password and a proxy with its own, one without secrets.
    TFarm main = farmAt("Main farm", "http", "10.1.2.3", 8080, "alice");
    main.PassWord = "5eb65d433a752f20d1da4eb86c784c8a";
    main.ProxySet.ProxyType = 2;
    main.ProxySet.ProxyServer = "proxy.lan";
    main.ProxySet.ProxyPort = 3128;
    main.ProxySet.ProxyUser = "bob";
    main.ProxySet.ProxyPwd = "proxy-pw";
    const TFarm other = farmAt("Other farm", "https", "farm.example", 443, "carol");
    ASSERT_TRUE(store.SaveFarm(main));
    ASSERT_TRUE(store.SaveFarm(other));
    // The main farm is current, so its address becomes the default farm of the export.
    CurrentFarm = main;
    const std::string file = folder.File("moved.xml");

    // Values set in the dialog, exported before they are saved, then saved with OK.
    {
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        SetWindowTextA(Find(form, IDC_SET_LOGINGRAPH), "C:\\pictures\\logon.jpg");
        Pick(form, IDC_SET_COLORSCHEME, 2);
        Click(form, IDC_SET_AUTOLOGIN);
        Click(form, IDC_SET_AUTOSHOWBOARD);
        Click(form, IDC_SET_MAPUSB);
        Click(form, IDC_SET_MAPPRINTER);
        Click(form, IDC_SET_SERVERIME);
        Click(form, IDC_SET_SOFTFP);
        Pick(form, IDC_SET_CLIENTWINCOLORS, 1);
        Click(form, IDC_SET_PRINTPDF);
        Click(form, IDC_SET_SPECIFIESPAPER);
        // The export takes the dialog's unsaved values. OK then saves the same values, giving the
        // reference files below.
        const auto seen = RunLink(form, IDC_SET_LNKSAVE, file);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, CurrentLanguage->GetText("Agent_Set_ConfigSaveSuccess"));
        Click(form, IDC_SET_OK);
        PumpMessages();
        ASSERT_EQ(dialog.Result(), IDOK);
    }
    // These reference values are compared with what the import writes later.
    const std::vector<std::string> farmsIni = Values(folder_ + "Farms.ini");
    const std::vector<std::string> kelClientIni = Values(folder_ + "KelClient.ini");
    const std::string xml = ScratchFolder::Read(file);
    EXPECT_EQ(xml.find("5ebe2294"), std::string::npos);
    EXPECT_EQ(xml.find("proxy-pw"), std::string::npos);

    // Everything the file carries changed by hand, the other farm gone.
    const std::vector<std::string> notCarried = {"FarmList",     "CodeConversion", "Orientation", "PrintColor",
                                                 "ColorMin",     "ColorMax",       "PrintProject", "PreviewPixels",
                                                 "ContinusPrint", "PageCount",     "SpliteMM",    "AutoOffset"};
    for (const char* name : {"Farms.ini", "KelClient.ini"}) {
        IniFile ini = Ini(name);
        for (const std::string& section : ini.ReadSections())
            for (const std::string& key : ini.ReadSection(section))
                if (std::find(notCarried.begin(), notCarried.end(), key) == notCarried.end())
                    ini.WriteString(section, key, "0");
        ASSERT_TRUE(ini.SaveToFile(folder_ + name));
    }
    IniFile farms = Ini("Farms.ini");
    // Only the main farm is listed, and the other farm's folder is deleted, so the import must
    // create that farm again.
    farms.WriteString("Farms", "FarmList", FarmAddress(main));
    ASSERT_TRUE(farms.SaveToFile(folder_ + "Farms.ini"));
    std::filesystem::remove_all(std::filesystem::path(store.FarmIniPath(FarmAddress(other))).parent_path());
    // Current farm and scheme are reset so that what the import sets can be told apart.
    CurrentFarm = TFarm{};
    scheme_ = ColorSchemeBlue;

    // Imported, then closed with Cancel: the import has saved.
    {
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        const auto seen = RunLink(form, IDC_SET_LNKLOAD, file);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, CurrentLanguage->GetText("Agent_Set_ConfigLoadSuccess"));
        // The import saves at once, so the Cancel that follows does not undo it.
        EXPECT_TRUE(dialog.ImportApplied());
        Click(form, IDC_SET_CANCEL);
        PumpMessages();
    }
    EXPECT_EQ(scheme_, ColorSchemeSilver);  // Cancel keeps the scheme the import saved
    // After the import, the files hold the same values as right after the dialog's OK.
    EXPECT_EQ(Values(folder_ + "Farms.ini"), farmsIni);
    EXPECT_EQ(Values(folder_ + "KelClient.ini"), kelClientIni);
    // The import makes the file's default farm the current one.
    EXPECT_EQ(FarmAddress(CurrentFarm), FarmAddress(main));
    TFarm back;
    ASSERT_TRUE(store.LoadFarm(back, FarmAddress(main)));
    EXPECT_EQ(back.PassWord, main.PassWord);  // kept: the same user and proxy
    EXPECT_EQ(back.ProxySet.ProxyPwd, main.ProxySet.ProxyPwd);
    TFarm again;
    // The deleted farm is back, with its name and user from the file.
    ASSERT_TRUE(store.LoadFarm(again, FarmAddress(other)));
    EXPECT_EQ(again.FarmName, other.FarmName);
    EXPECT_EQ(again.UserName, other.UserName);

    // A picture on another host is not taken from a file.
    std::string shared = xml;
    const std::string local = "C:\\pictures\\logon.jpg";
    // The login picture's local path is swapped for a share path in a copy of the exported file.
    shared.replace(shared.find(local), local.size(), "\\\\host\\share\\logon.jpg");
    folder.Write("shared.xml", shared);
    {
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        RunLink(form, IDC_SET_LNKLOAD, folder.File("shared.xml"));
        // The share path is refused and the box shows the default caption.
        EXPECT_EQ(TextOf(form, IDC_SET_LOGINGRAPH), CurrentLanguage->GetText("Agent_Set_DefaultPictureName"));
        Click(form, IDC_SET_CANCEL);
        PumpMessages();
    }
    // The import saved, and the refused picture was stored as an empty name.
    EXPECT_EQ(Ini("Farms.ini").ReadString("ClientSet", "LoginWallPaper", "x"), "");
}

}  // namespace
