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
#include "ScratchFolder.h"
#include "SessionManager.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

HWND Find(HWND root, int id) { return FindDescendant(root, id); }

bool Checked(HWND root, int id) { return SendMessageA(Find(root, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
int Selection(HWND root, int id) { return static_cast<int>(SendMessageA(Find(root, id), CB_GETCURSEL, 0, 0)); }
std::string TextOf(HWND root, int id) {
    char text[512] = {};
    GetWindowTextA(Find(root, id), text, sizeof text);
    return text;
}
void Click(HWND root, int id) {
    SendMessageA(Find(root, id), BM_CLICK, 0, 0);
    PumpMessages();
}
// A user's pick in a drop-down list, with the notification the list sends.
void Pick(HWND root, int id, int index) {
    HWND list = Find(root, id);
    SendMessageA(list, CB_SETCURSEL, index, 0);
    SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    PumpMessages();
}
bool Visible(HWND root, int id) { return IsWindowVisible(Find(root, id)) != FALSE; }

class SettingDialog : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadAgentResources();
        ASSERT_NE(module_, nullptr);
        // Other suites of this program expect no language object: it goes again in TearDown.
        ownLanguage_ = !CurrentLanguage;
        if (ownLanguage_) CreateCurrentLanguage(LanguageVariant::Agent);
        folder_ = folder.File("") + "\\";
        RegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_ALL_ACCESS)
            .DeleteValue("KELClientAgent");
    }
    void TearDown() override {
        RegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_ALL_ACCESS)
            .DeleteValue("KELClientAgent");
        if (module_) FreeLibrary(module_);
        if (ownLanguage_) FreeCurrentLanguage();
        CurrentFarm = TFarm{};
    }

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
    int scheme_ = ColorSchemeBlue;
    int trayModes_ = 0;
};

TEST_F(SettingDialog, ControlsShowTheFilesAndOkWritesThemBack) {
    Write("Farms.ini",
          "[ClientSet]\r\nLoginWallPaper=C:\\logon.jpg\r\nColorScheme=2\r\nTaskTray=0\r\nSortBy=1\r\n"
          "[AutoFarm]\r\nAutoLogin=1\r\nAutoShowBoard=2\r\n");
    Write("KelClient.ini",
          "[Local Property]\r\nWinColors=1\r\nMapUSB=0\r\nMapPrinter=1\r\nUseServerIME=1\r\nCodeConversion=2\r\n"
          "[FingerPrints]\r\nUSE=1\r\n[Printer]\r\nPrintType=show\r\nPaperSelect=1\r\nSpliteMM=2,5\r\nPageCount=7\r\n");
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
    EXPECT_FALSE(Checked(form, IDC_SET_AUTOSHOWBOARD));
    EXPECT_FALSE(Checked(form, IDC_SET_AUTOSTART));
    EXPECT_EQ(Selection(form, IDC_SET_CLIENTWINCOLORS), 1);
    EXPECT_FALSE(Checked(form, IDC_SET_MAPUSB));
    EXPECT_TRUE(Checked(form, IDC_SET_MAPCOM));
    EXPECT_TRUE(Checked(form, IDC_SET_MAPPRINTER));
    EXPECT_TRUE(Checked(form, IDC_SET_SERVERIME));
    EXPECT_FALSE(Checked(form, IDC_SET_LOCALIME));
    EXPECT_EQ(Selection(form, IDC_SET_CONVERSIONCODE), 2);
    EXPECT_TRUE(Checked(form, IDC_SET_SOFTFP));
    EXPECT_FALSE(TextOf(form, IDC_SET_HARDFP_EDIT).empty());
    EXPECT_TRUE(Checked(form, IDC_SET_PRINTPDF));
    EXPECT_TRUE(Checked(form, IDC_SET_SPECIFIESPAPER));
    EXPECT_EQ(TextOf(form, IDC_SET_SPLITEMM), "2.5");
    EXPECT_EQ(TextOf(form, IDC_SET_PAGECOUNT), "7");

    // The user's changes.
    Pick(form, IDC_SET_COLORSCHEME, 0);
    EXPECT_EQ(scheme_, ColorSchemeBlack);
    Pick(form, IDC_SET_TASKTRAY, 1);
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
    EXPECT_EQ(farms.ReadString("ClientSet", "WallPaper", "x"), "");
    EXPECT_EQ(farms.ReadInteger("ClientSet", "ColorScheme", -1), 0);
    EXPECT_EQ(farms.ReadInteger("ClientSet", "TaskTray", -1), 1);
    EXPECT_EQ(farms.ReadInteger("ClientSet", "SortBy", -1), 1);
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address", ""), "http://10.1.2.3:8080");
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoShowBoard", ""), "1");
    EXPECT_EQ(farms.ReadInteger("AutoFarm", "AutoLogin", -1), 1);
    const IniFile kel = Ini("KelClient.ini");
    EXPECT_EQ(kel.ReadInteger("Local Property", "WinColors", -1), 3);
    EXPECT_EQ(kel.ReadInteger("Local Property", "Color", -1), 3);
    EXPECT_EQ(kel.ReadString("Local Property", "MapUSB", ""), "1");
    EXPECT_EQ(kel.ReadString("Local Property", "UseServerIME", ""), "0");
    EXPECT_EQ(kel.ReadInteger("Local Property", "CodeConversion", -1), 2);
    EXPECT_EQ(kel.ReadInteger("FingerPrints", "USE", -1), 0);
    EXPECT_EQ(kel.ReadString("Printer", "PrintType", ""), "print");
    EXPECT_EQ(kel.ReadInteger("Printer", "PaperSelect", -1), 0);
    EXPECT_EQ(kel.ReadString("Printer", "ContinusPrint", ""), "0");  // unticked with the automatic paper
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
    EXPECT_EQ(scheme_, ColorSchemeBlack);
    Pick(form, IDC_SET_COLORSCHEME, 2);
    EXPECT_EQ(scheme_, ColorSchemeSilver);
    Click(form, IDC_SET_CANCEL);
    PumpMessages();
    EXPECT_EQ(dialog.Result(), IDCANCEL);
    EXPECT_EQ(scheme_, ColorSchemeBlue);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Farms.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "KelClient.ini"));
}

TEST_F(SettingDialog, OkWithoutFilesWritesEveryKeyAndTheEmptyFarmsAddress) {
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    Click(form, IDC_SET_OK);
    PumpMessages();
    const IniFile farms = Ini("Farms.ini");
    EXPECT_TRUE(farms.ValueExists("ClientSet", "LoginWallPaper"));
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address", "x"), "://:0");
    EXPECT_EQ(Ini("KelClient.ini").ReadSection("Local Property").size(), 13u);
    EXPECT_FALSE(IsAutoStart());
}

TEST_F(SettingDialog, PagesShowTheirPanels) {
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    const int pageOf[FlipPanelCount] = {0, 0, 0, 1, 1, 1, -1, 2, 2, 2, 2};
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
    EXPECT_LT(paper.bottom - paper.top, 40);
    // A click on its header opens it.
    HWND panel = Find(form, IDC_SET_FPNL_PAPERSET);
    SendMessageA(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    PumpMessages();
    GetWindowRect(panel, &paper);
    EXPECT_GT(paper.bottom - paper.top, 150);
    EXPECT_TRUE(Visible(form, IDC_SET_TESTPRINTER));
    if (pause) PumpUntil([] { return false; }, static_cast<DWORD>(std::atoi(pause)));
    Click(form, IDC_SET_CANCEL);
    PumpMessages();
}

}  // namespace
