// KelAgent's farm manager and password change under Wine, driven through
// their controls against the farm emulator; what they store is read back
// from the user's data folder, what they ask from the farm's log.
#include "AgentHarness.h"

#include "CodePage.h"
#include "Encoding.h"
#include "IniFile.h"
#include "KelAgentFarmRes.h"
#include "LanguageFont_win.h"
#include "Md5.h"
#include "TextPattern.h"
#include "UnitFarmForm.h"
#include "UnitProxyClient.h"
#include "UnitRePWD.h"

#include <memory>
#include <vector>

namespace {

constexpr const char* kDefaultAddress = "http://127.0.0.1:80";
// Nothing listens there: the connection test fails at once.
constexpr const char* kDeadAddress = "http://127.0.0.1:1";

std::string DataFolderFile(const std::string& name) { return GetAppDataDir() + name; }
std::string FarmIniPath(const std::string& address) {
    return GetAppDataDir() + AddressToFolderName(address) + "\\Farm.ini";
}
IniFile ReadIni(const std::string& path) { return IniFile::FromText(ScratchFolder::Read(path)); }

void RemoveFarmFolder(const std::string& address) {
    std::error_code ignored;
    std::filesystem::remove_all(GetAppDataDir() + AddressToFolderName(address), ignored);
}

// A dialog of KelAgent, found by its title, with its controls by id.
class AgentDialog {
public:
    explicit AgentDialog(const std::string& title) {
        WaitFor([&] {
            hwnd_ = FindWindowA(nullptr, title.c_str());
            return hwnd_ && IsWindowVisible(hwnd_);
        });
    }
    HWND Handle() const { return hwnd_; }
    bool Closed(DWORD ms = kAgentWaitMs) const {
        return WaitFor([&] { return !IsWindow(hwnd_) || !IsWindowVisible(hwnd_); }, ms);
    }
    HWND Control(int id) const {
        return FindChild(hwnd_, [id](HWND child) { return GetDlgCtrlID(child) == id; });
    }
    std::string Text(int id) const { return ControlText(Control(id)); }
    bool Shows(int id) const {
        HWND control = Control(id);
        return control && IsWindowVisible(control);
    }
    void Type(int id, const std::string& text) const { TypeInto(Control(id), id, text); }
    void Click(int id) const { ClickOn(Control(id), id); }
    // As picked from the list: the selection, then the notice to the parent.
    void Pick(int id, int index) const {
        HWND control = Control(id);
        ASSERT_NE(control, nullptr) << "control " << id;
        SendMessageTimeoutA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG, 5000, nullptr);
        PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    }
    int Picked(int id) const {
        DWORD_PTR index = 0;
        SendMessageTimeoutA(Control(id), CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &index);
        return static_cast<int>(static_cast<LRESULT>(index));
    }
    bool Checked(int id) const {
        DWORD_PTR state = 0;
        SendMessageTimeoutA(Control(id), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        return state == BST_CHECKED;
    }
    bool WaitText(int id, const std::string& text) const {
        return WaitFor([&] { return Text(id) == text; });
    }

private:
    HWND hwnd_ = nullptr;
};

// A message box with this caption, its text checked and answered with OK.
void ExpectBox(const std::string& caption, const std::string& text) {
    HWND box = WaitForBox(caption);
    ASSERT_NE(box, nullptr) << "no box " << caption;
    EXPECT_EQ(BoxText(box), text);
    AnswerBox(box, IDOK);
    WaitFor([&] { return !IsWindow(box); });
}

// A box's text as the wide characters it shows, for a text of another code page.
std::u16string WideBoxText(HWND box) {
    wchar_t text[512] = {};
    WaitFor([&] { return GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 512) > 0; }, 2000);
    return std::u16string(text, text + wcslen(text));
}

// The farm manager's selection in the edit as start and end.
std::pair<int, int> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageTimeoutA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    return {static_cast<int>(start), static_cast<int>(end)};
}

// A click as the user makes it: the control takes the focus itself.
void ClickInto(HWND control) {
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

// A character typed into another process's control.
void TypeKey(HWND control, char key) {
    SendMessageTimeoutA(control, WM_CHAR, static_cast<WPARAM>(key), 1, SMTO_ABORTIFHUNG, 5000, nullptr);
}

// The main window's handler that opened a dialog has run to its end.
void Settle(HWND main) { SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr); }

class FarmManagerTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        RemoveFarmFolder(kDefaultAddress);
        RemoveFarmFolder(kDeadAddress);
    }
    void TearDown() override {
        RemoveFarmFolder(kDefaultAddress);
        RemoveFarmFolder(kDeadAddress);
        AgentTest::TearDown();
    }
    static std::size_t Requests(const std::string& command) { return FarmRequests(command).size(); }
};

// The first start: no farm; the farm box's button opens the manager on the
// default farm, written at once. The user deletes, edits, tests, adds,
// switches, confirms and logs on to the farm chosen.
TEST_F(FarmManagerTest, FarmsAreAddedEditedTestedDeletedAndChosenThenLoggedOnTo) {
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    EXPECT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == AgentText("Agent_NoFarm"); }));
    agent.Click(IDC_BTN_FARM);
    AgentDialog farms(AgentText("Agent_Farm_Title"));
    ASSERT_NE(farms.Handle(), nullptr) << "the farm manager did not open";
    RECT client{};
    GetClientRect(farms.Handle(), &client);
    EXPECT_EQ(client.right, 582);
    EXPECT_EQ(client.bottom, 442);
    EXPECT_FALSE(IsWindowEnabled(agent.Main())) << "the main window takes input while the manager is open";

    {
        const IniFile list = ReadIni(DataFolderFile("Farms.ini"));
        EXPECT_EQ(list.ReadString("Farms", "FarmList"), kDefaultAddress);
        EXPECT_EQ(list.ReadString("AutoFarm", "Address"), kDefaultAddress);
        EXPECT_EQ(list.ReadString("AutoFarm", "AutoLogin"), "0");
        const IniFile farm = ReadIni(FarmIniPath(kDefaultAddress));
        EXPECT_EQ(farm.ReadString("Farm", "FarmName"), "Farm1");
        EXPECT_EQ(farm.ReadString("Farm", "UserName"), StrToHex("Admin"));
    }
    EXPECT_EQ(ControlText(farms.Control(IDC_FARM_RADIO_FIRST)), "Farm1");
    EXPECT_TRUE(farms.Checked(IDC_FARM_RADIO_FIRST));

    // Every authentication and proxy type shows whole, in the box and in its open list.
    {
        if (!CurrentLanguage) CreateCurrentLanguage(LanguageVariant::Agent);
        const LanguageFonts fonts;
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, fonts.Font());
        for (int id : {IDC_FARM_AUTHTYPE, IDC_FARM_PROXYTYPE}) {
            HWND list = farms.Control(id);
            ASSERT_NE(list, nullptr);
            DWORD_PTR count = 0, dropped = 0;
            SendMessageTimeoutA(list, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
            SendMessageTimeoutA(list, CB_GETDROPPEDWIDTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &dropped);
            ASSERT_GE(count, 4u);
            int widest = 0;
            for (DWORD_PTR i = 0; i < count; ++i) {
                // Wide: the text crosses from the other process as UTF-16.
                wchar_t item[128] = {};
                SendMessageTimeoutW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG, 5000,
                                    nullptr);
                SIZE size{};
                GetTextExtentPoint32W(dc, item, lstrlenW(item), &size);
                widest = std::max(widest, static_cast<int>(size.cx));
            }
            RECT box{};
            GetWindowRect(list, &box);
            const int text = widest + 2 * GetSystemMetrics(SM_CXEDGE);
            EXPECT_GE(box.right - box.left, text + GetSystemMetrics(SM_CXVSCROLL)) << id;
            EXPECT_GE(static_cast<int>(dropped), text) << id;
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    EXPECT_EQ(farms.Text(IDC_FARM_URL), kDefaultAddress);
    EXPECT_EQ(farms.Text(IDC_FARM_USER), "Admin");
    EXPECT_EQ(farms.Text(IDC_FARM_STATUS), "0");
    EXPECT_TRUE(farms.Shows(IDC_FARM_REPWD));

    // The last farm stays.
    farms.Click(IDC_FARM_DELETE);
    ExpectBox(AgentText("Agent_WarningTip"), AgentText("Agent_Farm_NoFarmError"));
    EXPECT_NE(farms.Control(IDC_FARM_RADIO_FIRST), nullptr);

    // The default farm becomes the emulator's; its name reaches its button at once.
    farms.Type(IDC_FARM_NAME, "Emulator");
    EXPECT_TRUE(WaitFor([&] { return ControlText(farms.Control(IDC_FARM_RADIO_FIRST)) == "Emulator"; }));
    farms.Type(IDC_FARM_URL, " " + EmulatorFarmAddress() + "// ");
    farms.Type(IDC_FARM_USER, "alice");
    farms.Type(IDC_FARM_PASSWORD, "secret");
    // A token type hides the user name; back at the password type, the user retypes the password.
    farms.Pick(IDC_FARM_AUTHTYPE, 1);
    EXPECT_TRUE(WaitFor([&] { return !farms.Shows(IDC_FARM_USER) && !farms.Shows(IDC_FARM_REPWD); }));
    EXPECT_EQ(farms.Text(IDC_FARM_LB_PASSWORD), AgentText("Agent_Farm_lbPIN"));
    farms.Pick(IDC_FARM_AUTHTYPE, 3);
    EXPECT_TRUE(WaitFor([&] { return farms.Shows(IDC_FARM_USER); }));
    EXPECT_EQ(farms.Text(IDC_FARM_PASSWORD), "");
    farms.Type(IDC_FARM_PASSWORD, "secret");
    // The farm answers type 0, which the test takes over.
    const std::size_t tests = Requests("GETAUTHTYPE");
    farms.Click(IDC_FARM_TEST);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_STATUS, "1"));
    EXPECT_EQ(Requests("GETAUTHTYPE"), tests + 1);
    EXPECT_EQ(farms.Picked(IDC_FARM_AUTHTYPE), 0);
    farms.Type(IDC_FARM_PASSWORD, "secret");

    // The change of password asks the edited farm for its policy; cancelled, it changes nothing.
    const std::size_t policies = Requests("GetPwdPolicy");
    const std::size_t changes = Requests("RePWD");
    farms.Click(IDC_FARM_REPWD);
    {
        AgentDialog rePwd(AgentText("Agent_PWD_RePwdTitle"));
        ASSERT_NE(rePwd.Handle(), nullptr);
        EXPECT_EQ(rePwd.Text(IDC_REPWD_USER), "alice");
        rePwd.Click(IDCANCEL);
        EXPECT_TRUE(rePwd.Closed());
    }
    EXPECT_EQ(Requests("GetPwdPolicy"), policies + 1);
    EXPECT_EQ(QueryValue(FarmRequests("GetPwdPolicy").back(), "User"), "alice");
    EXPECT_EQ(Requests("RePWD"), changes);

    // A second farm that nobody answers.
    farms.Click(IDC_FARM_NEW);
    ASSERT_TRUE(WaitFor([&] { return farms.Control(IDC_FARM_RADIO_FIRST + 1) != nullptr; }));
    EXPECT_EQ(ControlText(farms.Control(IDC_FARM_RADIO_FIRST + 1)), "New Farm2");
    EXPECT_TRUE(WaitFor([&] { return farms.Checked(IDC_FARM_RADIO_FIRST + 1); }));
    EXPECT_FALSE(farms.Checked(IDC_FARM_RADIO_FIRST));
    farms.Type(IDC_FARM_NAME, "Dead");
    farms.Type(IDC_FARM_URL, kDeadAddress);
    farms.Click(IDC_FARM_TEST);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_STATUS, "2"));

    // Its policy cannot be asked for: the box says so, as a launch's does.
    farms.Click(IDC_FARM_REPWD);
    {
        HWND warning = WaitForBox(AgentText("Agent_WarningTip"));
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(WideBoxText(warning), CodePageToUtf16(CodePageGBK, FarmUnreachableText));
        AnswerBox(warning, IDOK);
        AgentDialog rePwd(AgentText("Agent_PWD_RePwdTitle"));
        ASSERT_NE(rePwd.Handle(), nullptr);
        rePwd.Click(IDCANCEL);
        EXPECT_TRUE(rePwd.Closed());
    }

    // Each farm shows as it was left, its test status too.
    farms.Click(IDC_FARM_RADIO_FIRST);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_NAME, "Emulator"));
    EXPECT_EQ(farms.Text(IDC_FARM_URL), EmulatorFarmAddress());
    EXPECT_EQ(farms.Text(IDC_FARM_USER), "alice");
    EXPECT_EQ(farms.Text(IDC_FARM_STATUS), "1");
    farms.Click(IDC_FARM_RADIO_FIRST + 1);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_NAME, "Dead"));
    EXPECT_EQ(farms.Text(IDC_FARM_STATUS), "2");

    // Two farms at one address: refused, nothing written.
    const std::string listBefore = ScratchFolder::Read(DataFolderFile("Farms.ini"));
    std::string sameAddress = EmulatorFarmAddress();
    sameAddress.replace(0, 4, "HTTP");
    farms.Type(IDC_FARM_URL, sameAddress);
    farms.Click(IDOK);
    HWND refusal = WaitForBox(AgentText("Agent_WarningTip"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_NE(BoxText(refusal).find("Dead"), std::string::npos);
    AnswerBox(refusal, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(refusal); }));
    EXPECT_TRUE(IsWindowVisible(farms.Handle()));
    EXPECT_EQ(ScratchFolder::Read(DataFolderFile("Farms.ini")), listBefore);

    // OK with the emulator's farm chosen.
    farms.Type(IDC_FARM_URL, kDeadAddress);
    farms.Click(IDC_FARM_RADIO_FIRST);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_NAME, "Emulator"));
    farms.Click(IDOK);
    ASSERT_TRUE(farms.Closed());

    {
        const IniFile list = ReadIni(DataFolderFile("Farms.ini"));
        EXPECT_EQ(list.ReadString("Farms", "FarmList"), EmulatorFarmAddress() + "," + kDeadAddress);
        // Nobody was current when the manager opened: the farm chosen is the
        // auto-logon farm, not the default one that left the list.
        EXPECT_EQ(list.ReadString("AutoFarm", "Address"), EmulatorFarmAddress());
        EXPECT_EQ(list.ReadString("AutoFarm", "AutoLogin"), "0");
        const IniFile farm = ReadIni(EmulatorFarmFolder() + "\\Farm.ini");
        EXPECT_EQ(farm.ReadString("Farm", "FarmName"), "Emulator");
        EXPECT_EQ(farm.ReadString("Farm", "FarmProtocol"), "http");
        EXPECT_EQ(farm.ReadString("Farm", "FarmHost"), "127.0.0.1");
        EXPECT_EQ(farm.ReadString("Farm", "FarmPort"), Env("KEL_FARM_PORT"));
        EXPECT_EQ(farm.ReadString("Farm", "AuthType"), "0");
        EXPECT_EQ(farm.ReadString("Farm", "UserName"), StrToHex("alice"));
        EXPECT_EQ(farm.ReadString("Farm", "PwdPolicy"), StrToHex(PasswordProfile("secret")));
        // Sealed for the user, never the digest in the clear.
        EXPECT_EQ(farm.ReadString("Farm", "PassWord").rfind("dpapi:", 0), 0u);
        EXPECT_EQ(farm.ReadString("ProxySet", "ProxyType"), "0");
        TFarm loaded;
        ASSERT_TRUE(LoadFarm(loaded, EmulatorFarmAddress()));
        EXPECT_EQ(loaded.PassWord, Md5Hex("secret"));
        EXPECT_EQ(ReadIni(FarmIniPath(kDeadAddress)).ReadString("Farm", "FarmName"), "Dead");
        // The status of the tests is the dialog's own.
        EXPECT_EQ(farm.ReadString("Farm", "Status"), "");
    }

    // The farm chosen is the one the logon view offers and logs on to.
    EXPECT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == "Emulator"; }));
    EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_USER)), "alice");
    EXPECT_TRUE(IsWindowEnabled(agent.Main()));
    agent.Type(IDC_EDIT_PASSWORD, "secret");
    agent.Click(IDC_BTN_LOGIN);
    ASSERT_TRUE(agent.WaitDesktopView());
    ASSERT_FALSE(NewLogons().empty());
    EXPECT_EQ(QueryValue(NewLogons().back(), "User"), "alice");
    EXPECT_EQ(ReadIni(DataFolderFile("Farms.ini")).ReadString("AutoFarm", "Address"), EmulatorFarmAddress());
}

// Opened again, the manager shows the stored farms with the auto-logon farm
// selected and its password as a placeholder; Cancel writes nothing.
TEST_F(FarmManagerTest, ReopenedItShowsTheStoredFarmsAndCancelWritesNothing) {
    TFarm farm = EmulatorFarm(0);
    farm.UserName = "alice";
    farm.PassWord = Md5Hex("secret");
    TFarm other = farm;
    other.FarmName = "Dead";
    other.FarmPort = 1;
    ASSERT_TRUE(SaveFarm(other));
    StoreFarm(farm);
    const std::string listBefore = ScratchFolder::Read(DataFolderFile("Farms.ini"));
    const std::string farmBefore = ScratchFolder::Read(EmulatorFarmFolder() + "\\Farm.ini");

    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.Click(IDC_BTN_FARM);
    AgentDialog farms(AgentText("Agent_Farm_Title"));
    ASSERT_NE(farms.Handle(), nullptr);
    EXPECT_EQ(ControlText(farms.Control(IDC_FARM_RADIO_FIRST)), "Dead");
    EXPECT_TRUE(farms.Checked(IDC_FARM_RADIO_FIRST + 1));
    EXPECT_EQ(farms.Text(IDC_FARM_NAME), "Test farm");
    EXPECT_EQ(farms.Text(IDC_FARM_PASSWORD), StoredPasswordPlaceholder);
    // A click into the placeholder selects it whole, so that typing replaces it.
    ClickInto(farms.Control(IDC_FARM_PASSWORD));
    EXPECT_TRUE(WaitFor([&] {
        return Selection(farms.Control(IDC_FARM_PASSWORD)) ==
               std::pair<int, int>(0, static_cast<int>(StoredPasswordPlaceholder.size()));
    }));
    farms.Type(IDC_FARM_NAME, "Renamed");
    // Another farm chosen, then Cancel: the logon view keeps its farm.
    farms.Click(IDC_FARM_RADIO_FIRST);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_NAME, "Dead"));
    farms.Click(IDCANCEL);
    ASSERT_TRUE(farms.Closed());
    Settle(agent.Main());
    EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_FARM)), "Test farm");
    EXPECT_EQ(ScratchFolder::Read(DataFolderFile("Farms.ini")), listBefore);
    EXPECT_EQ(ScratchFolder::Read(EmulatorFarmFolder() + "\\Farm.ini"), farmBefore);
}

// The logon farm deleted in the manager does not come back at the next
// start: the auto-logon farm becomes the one left selected.
TEST_F(FarmManagerTest, ADeletedLogonFarmDoesNotComeBack) {
    TFarm other = EmulatorFarm(0);
    other.FarmName = "Dead";
    other.FarmPort = 1;
    ASSERT_TRUE(SaveFarm(other));
    StoreFarm(EmulatorFarm(0));

    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    EXPECT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == "Test farm"; }));
    agent.Click(IDC_BTN_FARM);
    AgentDialog farms(AgentText("Agent_Farm_Title"));
    ASSERT_NE(farms.Handle(), nullptr);
    ASSERT_TRUE(farms.Checked(IDC_FARM_RADIO_FIRST + 1));
    farms.Click(IDC_FARM_DELETE);
    EXPECT_TRUE(farms.WaitText(IDC_FARM_NAME, "Dead"));
    farms.Click(IDOK);
    ASSERT_TRUE(farms.Closed());
    Settle(agent.Main());
    EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_FARM)), "Dead");
    EXPECT_EQ(ReadIni(DataFolderFile("Farms.ini")).ReadString("AutoFarm", "Address"), kDeadAddress);
    TFarm next;
    ASSERT_TRUE(LoadAutoFarm(next));
    EXPECT_EQ(next.FarmName, "Dead");
}

// The proxy row: its type enables the edits it needs, the port takes digits
// only, and what OK stores is [ProxySet] of the farm's "Farm.ini"; the proxy
// password shows as a placeholder that, untouched, keeps the stored one.
TEST_F(FarmManagerTest, TheProxyRowIsStoredAndItsPasswordStaysUnlessRetyped) {
    StoreFarm(EmulatorFarm(0));
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    const std::string farmIni = EmulatorFarmFolder() + "\\Farm.ini";
    {
        agent.Click(IDC_BTN_FARM);
        AgentDialog farms(AgentText("Agent_Farm_Title"));
        ASSERT_NE(farms.Handle(), nullptr);
        EXPECT_EQ(farms.Picked(IDC_FARM_PROXYTYPE), 0);
        EXPECT_FALSE(IsWindowEnabled(farms.Control(IDC_FARM_PROXYADDRESS)));
        farms.Pick(IDC_FARM_PROXYTYPE, 2);
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(farms.Control(IDC_FARM_PROXYPWD)) != FALSE; }));
        farms.Type(IDC_FARM_PROXYADDRESS, "proxy.lan");
        farms.Type(IDC_FARM_PROXYPORT, "3128");
        TypeKey(farms.Control(IDC_FARM_PROXYPORT), 'x');
        EXPECT_EQ(farms.Text(IDC_FARM_PROXYPORT), "3128") << "the port took a letter";
        farms.Type(IDC_FARM_PROXYUSER, "pat");
        farms.Type(IDC_FARM_PROXYPWD, "pw-http");
        // SOCKS4 has no password: emptied and off; SOCKS5 has one again.
        farms.Pick(IDC_FARM_PROXYTYPE, 3);
        EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(farms.Control(IDC_FARM_PROXYPWD)); }));
        EXPECT_EQ(farms.Text(IDC_FARM_PROXYPWD), "");
        EXPECT_EQ(farms.Text(IDC_FARM_PROXYADDRESS), "proxy.lan");
        farms.Pick(IDC_FARM_PROXYTYPE, 4);
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(farms.Control(IDC_FARM_PROXYPWD)) != FALSE; }));
        farms.Type(IDC_FARM_PROXYPWD, "pw-socks");
        farms.Click(IDOK);
        ASSERT_TRUE(farms.Closed());
    }
    const auto expectStored = [&](const char* password) {
        const IniFile farm = ReadIni(farmIni);
        EXPECT_EQ(farm.ReadString("ProxySet", "ProxyType"), "4");
        EXPECT_EQ(farm.ReadString("ProxySet", "ProxyServer"), "proxy.lan");
        EXPECT_EQ(farm.ReadString("ProxySet", "ProxyPort"), "3128");
        EXPECT_EQ(farm.ReadString("ProxySet", "ProxyUser"), "pat");
        EXPECT_EQ(farm.ReadString("ProxySet", "ProxyPwd").find(password), std::string::npos) << "stored in the clear";
        TFarm loaded;
        ASSERT_TRUE(LoadFarm(loaded, EmulatorFarmAddress()));
        EXPECT_EQ(loaded.ProxySet.ProxyPwd, password);
    };
    expectStored("pw-socks");

    // Opened again: the password is a placeholder, selected when clicked; OK keeps the stored one.
    Settle(agent.Main());
    agent.Click(IDC_BTN_FARM);
    AgentDialog farms(AgentText("Agent_Farm_Title"));
    ASSERT_NE(farms.Handle(), nullptr);
    EXPECT_EQ(farms.Picked(IDC_FARM_PROXYTYPE), 4);
    EXPECT_EQ(farms.Text(IDC_FARM_PROXYPWD), StoredPasswordPlaceholder);
    ClickInto(farms.Control(IDC_FARM_PROXYPWD));
    EXPECT_TRUE(WaitFor([&] {
        return Selection(farms.Control(IDC_FARM_PROXYPWD)) ==
               std::pair<int, int>(0, static_cast<int>(StoredPasswordPlaceholder.size()));
    }));
    farms.Click(IDOK);
    ASSERT_TRUE(farms.Closed());
    expectStored("pw-socks");
}

// Twenty farms do not fit the list: it scrolls, first to the selected farm
// at the end, then back to the top.
TEST_F(FarmManagerTest, ALongListScrollsAndShowsTheSelectedFarm) {
    constexpr int kFarms = 20;
    std::vector<std::string> extra;
    for (int port = 2; port < kFarms + 1; ++port) {
        TFarm farm = EmulatorFarm(0);
        farm.FarmName = "Farm " + std::to_string(port);
        farm.FarmPort = port;
        ASSERT_TRUE(SaveFarm(farm));
        extra.push_back(FarmAddress(farm));
    }
    StoreFarm(EmulatorFarm(0));

    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.Click(IDC_BTN_FARM);
    AgentDialog farms(AgentText("Agent_Farm_Title"));
    ASSERT_NE(farms.Handle(), nullptr);
    HWND list = farms.Control(IDC_FARM_CONTAINER);
    auto shown = [&](int index) {
        RECT panel{}, button{};
        GetClientRect(list, &panel);
        MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&panel), 2);
        GetWindowRect(farms.Control(IDC_FARM_RADIO_FIRST + index), &button);
        return button.top >= panel.top && button.bottom <= panel.bottom;
    };
    EXPECT_TRUE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
    EXPECT_TRUE(farms.Checked(IDC_FARM_RADIO_FIRST + kFarms - 1));
    EXPECT_TRUE(shown(kFarms - 1));
    EXPECT_FALSE(shown(0));
    SendMessageTimeoutA(list, WM_VSCROLL, SB_TOP, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(kFarms - 1));
    farms.Click(IDCANCEL);
    ASSERT_TRUE(farms.Closed());
    for (const std::string& address : extra) RemoveFarmFolder(address);
}

// erin's password has expired: the refused logon leads to the password
// change, which the policy, the farm and at last the new password decide.
TEST_F(FarmManagerTest, AnExpiredPasswordIsChangedAfterTheRefusedLogonAndUsedNext) {
    StoreFarm(EmulatorFarm(0));
    const std::size_t changesBefore = Requests("RePWD");
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    const std::string policyInfo =
        FormatTextPattern(AgentText("Agent_PWD_PwdPolicyInfo"), {8, "yes", "yes", "yes", "no"});

    // Logs on with the old password and answers the farm's refusal; the dialog follows.
    const auto refusedThenDialog = [&] {
        agent.LogOn("erin", "Old-pass1");
        ExpectBox(AgentText("Agent_LoginErrCaption"), "Your password has expired");
        return std::make_unique<AgentDialog>(AgentText("Agent_PWD_RePwdTitle"));
    };

    auto rePwd = refusedThenDialog();
    ASSERT_NE(rePwd->Handle(), nullptr) << "no password change after message id 23";
    EXPECT_EQ(rePwd->Text(IDC_REPWD_USER), "erin");
    EXPECT_EQ(rePwd->Text(IDC_REPWD_POLICY), policyInfo);
    RECT client{};
    GetClientRect(rePwd->Handle(), &client);
    EXPECT_EQ(client.right, 376);
    EXPECT_EQ(client.bottom, 323);

    // Refused here, before anything goes to the farm.
    rePwd->Type(IDC_REPWD_OLD, "Old-pass1");
    rePwd->Type(IDC_REPWD_NEW1, "lowercase1");
    rePwd->Type(IDC_REPWD_NEW2, "lowercase1");
    rePwd->Click(IDOK);
    ExpectBox(AgentText("sWaringCaption"), policyInfo);
    rePwd->Type(IDC_REPWD_NEW1, "Str0ng-pass");
    rePwd->Type(IDC_REPWD_NEW2, "Str0ng-pasS");
    rePwd->Click(IDOK);
    ExpectBox(AgentText("sWaringCaption"), AgentText("NewPwd2Error"));
    EXPECT_TRUE(IsWindowVisible(rePwd->Handle()));
    EXPECT_EQ(rePwd->Text(IDC_REPWD_OLD), "Old-pass1");
    EXPECT_EQ(Requests("RePWD"), changesBefore);

    // Refused by the farm: the old password is wrong.
    rePwd->Type(IDC_REPWD_OLD, "not-the-old-one");
    rePwd->Type(IDC_REPWD_NEW2, "Str0ng-pass");
    rePwd->Click(IDOK);
    EXPECT_TRUE(rePwd->Closed());
    ExpectBox(AgentText("Agent_ErrorTip"), "Invalid user name or password");
    ASSERT_TRUE(agent.WaitLogonView());
    ASSERT_EQ(Requests("RePWD"), changesBefore + 1);

    // Accepted.
    rePwd = refusedThenDialog();
    ASSERT_NE(rePwd->Handle(), nullptr);
    rePwd->Type(IDC_REPWD_OLD, "Old-pass1");
    rePwd->Type(IDC_REPWD_NEW1, "Str0ng-pass");
    rePwd->Type(IDC_REPWD_NEW2, "Str0ng-pass");
    rePwd->Click(IDOK);
    ExpectBox(AgentText("Agent_InfoTip"), AgentText("Agent_Farm_ChangePWDSucces"));
    const std::vector<std::string> changes = FarmRequests("RePWD");
    ASSERT_EQ(changes.size(), changesBefore + 2);
    EXPECT_EQ(QueryValue(changes.back(), "User"), "erin");
    EXPECT_EQ(QueryValue(changes.back(), "OldPwd"), Md5Hex("Old-pass1"));
    EXPECT_EQ(QueryValue(changes.back(), "NewPwd1"), Md5Hex("Str0ng-pass"));
    EXPECT_EQ(QueryValue(changes.back(), "NewPwd2"), Md5Hex("Str0ng-pass"));

    // The next logon takes the new password.
    ASSERT_TRUE(agent.WaitLogonView());
    agent.LogOn("erin", "Str0ng-pass");
    ASSERT_TRUE(agent.WaitDesktopView());
    EXPECT_EQ(QueryValue(NewLogons().back(), "PWD"), Md5Hex("Str0ng-pass"));
    EXPECT_EQ(QueryValue(NewLogons().back(), "Policy"), PasswordProfile("Str0ng-pass"));
}

// Exit chosen from the tray while the farm's refusal waits in its box: the
// program ends, and no password dialog opens on the way.
TEST_F(FarmManagerTest, ExitDuringTheRefusalOpensNoPasswordDialog) {
    StoreFarm(EmulatorFarm(0));
    const std::size_t policies = Requests("GetPwdPolicy");
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.LogOn("fay", "Old-pass1");
    HWND refusal = WaitForBox(AgentText("Agent_LoginErrCaption"));
    ASSERT_NE(refusal, nullptr);
    ASSERT_EQ(BoxText(refusal), "Your password has expired") << "no refusal that leads to the password change";
    // What Exit of the start menu does; queued before the answer, so it is
    // seen first.
    PostMessageA(agent.Main(), WM_CLOSE, 0, 0);
    AnswerBox(refusal, IDOK);
    EXPECT_EQ(agent.process().WaitExit(kAgentWaitMs), 0u);
    EXPECT_EQ(FindWindowA(nullptr, AgentText("Agent_PWD_RePwdTitle").c_str()), nullptr);
    EXPECT_EQ(Requests("GetPwdPolicy"), policies);
}

}  // namespace
