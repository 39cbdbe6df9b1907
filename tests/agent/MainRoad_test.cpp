// The whole road under Wine: KelAgent logs on to the farm emulator, a click on
// an application asks the farm for its connection data, the connection file
// goes into the farm's folder and is opened, KelClient connects to the
// simulator, the server-side shell asks for the launch, and the application's
// window appears on the local desktop.
#include "AgentHarness.h"

#include "DebugSwitch.h"
#include "EndProcesses.h"
#include "Md5.h"
#include "SecretScan.h"

namespace {

constexpr const char* kDebugLog = "c:\\KelClient.log";
constexpr const char* kProxyPassword = "Pr0xy-Pass";
constexpr const char* kTokenPin = "P1n-7788";

// A shown top-level window of the process, of the class if one is given,
// that `accept` takes.
HWND ShownWindowOf(DWORD process, const char* className, const std::function<bool(HWND)>& accept) {
    for (HWND w = FindWindowExA(nullptr, nullptr, className, nullptr); w;
         w = FindWindowExA(nullptr, w, className, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == process && IsWindowVisible(w) && accept(w)) return w;
    }
    return nullptr;
}

HWND ChildWithId(HWND parent, int id) {
    return FindChild(parent, [id](HWND c) { return GetDlgCtrlID(c) == id; });
}

// As a control tells its window that it was clicked.
void NotifyClicked(HWND control, WORD code) {
    PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

// The settings dialog's export, made as the user makes it, into `file`.
void ExportSettingsAs(const Agent& agent, const std::string& file) {
    DWORD process = 0;
    GetWindowThreadProcessId(agent.Main(), &process);
    HWND settings = nullptr;
    NotifyClicked(agent.Control(IDC_SBTN_SETTING), BN_CLICKED);
    ASSERT_TRUE(WaitFor([&] {
        return (settings = ShownWindowOf(process, nullptr, [](HWND w) { return ChildWithId(w, IDC_SET_LNKSAVE); }));
    }));
    NotifyClicked(ChildWithId(settings, IDC_SET_LNKSAVE), STN_CLICKED);
    // The file name box: a combo box in the newer file dialog, an edit in the older.
    auto nameBox = [](HWND dialog) {
        HWND name = GetDlgItem(dialog, 0x47c);
        return name ? name : GetDlgItem(dialog, 0x480);
    };
    HWND picker = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (picker = ShownWindowOf(process, "#32770", nameBox)) != nullptr; }));
    SendMessageTimeoutA(nameBox(picker), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()), SMTO_ABORTIFHUNG,
                        5000, nullptr);
    PostMessageA(picker, WM_COMMAND, IDOK, 0);
    HWND done = WaitForBox(AgentText("Agent_Set_fpnlSaveLoad"));
    ASSERT_NE(done, nullptr) << "the export did not say it was done";
    AnswerBox(done, IDOK);
    ClickOn(ChildWithId(settings, IDC_SET_CANCEL), IDC_SET_CANCEL);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(settings); }));
}

RECT BoundsInParent(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

class MainRoad : public AgentTest {
protected:
    void TearDown() override {
        // KelClient was started by the shell, not by the test.
        EndProcessesNamed("KelClient.exe");
        std::error_code ignored;
        std::filesystem::remove_all(GetAppDataDir() + AddressToFolderName("http://127.0.0.1:1"), ignored);
        AgentTest::TearDown();
    }
};

TEST_F(MainRoad, AClickOnAnApplicationOpensItsRemoteWindowLocally) {
    // The farm's connection data for "editor": the simulator, seamless display.
    Session session;
    session.screenFull = 3;
    const std::string reply = Env("KEL_AGENT_WORK") + "\\editor.kel";
    std::ofstream(reply, std::ios::binary) << KelText(session);
    LocalSettings local;
    // Every category logs, so that the secrets scan below reads a full log.
    DebugSwitch debug("Main, Shell, Sml, Tray, Print, Folder, Speed");
    std::remove(kDebugLog);
    ServerScript server(std::string(kShellStartedScript) + "wait-shell 4\nsend-record CSML " +
                        SeamlessRecordHex(5151, "Remote Editor", 0x0001 | 0x0004) + "\nsleep 60000\n");
    const int connection = ConnectionCount() + 1;

    TFarm farm = AutoLogonFarm();
    farm.ProxySet.ProxyUser = "proxy.user";
    farm.ProxySet.ProxyPwd = kProxyPassword;
    // A token farm beside it, whose PIN the store and the export must keep to themselves.
    TFarm tokenFarm = EmulatorFarm(2);
    tokenFarm.FarmPort = 1;
    tokenFarm.PIN = Base64Encode(kTokenPin);
    ASSERT_TRUE(SaveFarm(tokenFarm));
    StoreFarm(farm);
    Agent agent;
    ASSERT_TRUE(agent.WaitDesktopView());

    // Sorted by id, the editor is the first icon: the top-left place of the desktop.
    HWND label = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (label = ShownChildWithText(agent.Main(), "Text Editor")) != nullptr; }));
    const RECT bounds = BoundsInParent(label);
    EXPECT_EQ(bounds.left, 30);
    EXPECT_EQ(bounds.top, 72);

    const std::size_t asked = FarmRequests("GETApplication").size();
    ClickIcon(label);
    ASSERT_TRUE(WaitFor([&] { return FarmRequests("GETApplication").size() > asked; }));
    const std::string request = FarmRequests("GETApplication").back();
    EXPECT_EQ(QueryValue(request, "AppID"), "editor") << request;
    EXPECT_EQ(QueryValue(request, "User"), "alice") << request;

    // The connection file is named after the record's application id.
    EXPECT_TRUE(WaitFor([&] {
        return GetFileAttributesA((EmulatorFarmFolder() + "\\APP0007.kel").c_str()) != INVALID_FILE_ATTRIBUTES;
    }));

    // Found as soon as it is made, it counts once it shows.
    EXPECT_TRUE(WaitFor(
        [&] {
            HWND remote = FindWindowA("TKel5151", "Remote Editor");
            return remote && IsWindowVisible(remote);
        },
        60000))
        << "the remote window did not appear";
    const std::optional<std::string> launch = RecordedLine(connection, "shell-event id=0x4 ");
    ASSERT_TRUE(launch) << "no launch request reached the simulator";
    EXPECT_EQ(*launch, "shell-event id=0x4 param1=0 param2=0 content1=APP0007 content2=");
    const std::optional<Recorded> recorded = RecordedConnection(connection);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->logon, "accepted user=alice.remote domain=CORP");

    const std::string exported = Env("KEL_AGENT_WORK") + "\\settings.xml";
    ExportSettingsAs(agent, exported);
    ASSERT_NE(GetFileAttributesA(exported.c_str()), INVALID_FILE_ATTRIBUTES);

    // What the road leaves on the machine gives no secret away: the data
    // folder, the program folder's settings, the exported settings and the
    // debug log.
    std::vector<std::string> places{GetAppDataDir(), kDebugLog, exported};
    for (const auto& entry : std::filesystem::directory_iterator(ProgramPath(""))) {
        if (_stricmp(entry.path().extension().string().c_str(), ".ini") == 0)
            places.push_back(entry.path().string());
    }
    ASSERT_NE(GetFileAttributesA(kDebugLog), INVALID_FILE_ATTRIBUTES);
    const std::vector<SecretForms> secrets{
        ReadableForms("the farm password", "secret"), ReadableForms("its digest", Md5Hex("secret")),
        ReadableForms("the remote logon password", session.password),
        ReadableForms("the proxy password", kProxyPassword), ReadableForms("the token PIN", kTokenPin)};
    EXPECT_EQ(SecretsFound(places, secrets), std::vector<std::string>{});
    // The farm's own log, which records the logon request, shows that the
    // scan finds a secret where there is one.
    EXPECT_FALSE(SecretsFound({Env("KEL_FARM_LOG")}, secrets).empty());
}
