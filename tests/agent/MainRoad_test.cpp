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
#include "SettingsDialog.h"

namespace {

constexpr const char* kDebugLog = "c:\\KelClient.log";
constexpr const char* kTokenPin = "P1n-7788";

// A value of the proxies' ports.ini, which the launcher hands on.
std::string ProxyValue(const char* key) { return Env((std::string("KEL_PROXY_HTTP_AUTH_") + key).c_str()); }

// The settings dialog's export, made as the user makes it, into `file`.
void ExportSettingsAs(const Agent& agent, const std::string& file) {
    HWND settings = OpenSettings(agent);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(RunSettingsLink(settings, IDC_SET_LNKSAVE, file), AgentText("Agent_Set_ConfigSaveSuccess"))
        << "the export did not say it was done";
    EXPECT_TRUE(CloseSettings(settings, IDC_SET_CANCEL));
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
    // The connection data names the emulator's farm, whose proxy the session then takes.
    session.farmPort = std::stoi(Env("KEL_FARM_PORT"));
    const std::string reply = Env("KEL_AGENT_WORK") + "\\editor.kel";
    std::ofstream(reply, std::ios::binary) << KelText(session);
    LocalSettings local;
    // Every category logs, so that the secrets scan below reads a full log.
    DebugSwitch debug("Main, Shell, Sml, Tray, Print, Folder, Speed");
    std::remove(kDebugLog);
    ServerScript server(std::string(kShellStartedScript) + "wait-shell 4\nsend-record CSML " +
                        SeamlessRecordHex(5151, "Remote Editor", 0x0001 | 0x0004) + "\nsleep 60000\n");
    const int connection = ConnectionCount() + 1;

    // The farm is reached through an HTTP proxy with Basic authentication,
    // so that the proxy password is used on the road, not only stored: the
    // agent's requests and the session's relay both go through it.
    ASSERT_FALSE(ProxyValue("PORT").empty()) << "run through tests/agent/run-with-farm, which starts the proxies";
    const std::string proxyPassword = ProxyValue("PASSWORD");
    TFarm farm = AutoLogonFarm();
    farm.ProxySet.ProxyType = 2;
    farm.ProxySet.ProxyServer = ProxyValue("HOST");
    farm.ProxySet.ProxyPort = std::stoi(ProxyValue("PORT"));
    farm.ProxySet.ProxyUser = ProxyValue("USER");
    farm.ProxySet.ProxyPwd = proxyPassword;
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
    // Both roads went through the proxy: the agent's requests and the session's tunnel.
    EXPECT_NE(ScratchFolder::Read(Env("KEL_FARM_LOG")).find("Via: 1.1 kel-http-auth "), std::string::npos);
    EXPECT_NE(ScratchFolder::Read(ProxyValue("LOG")).find("CONNECT 127.0.0.1:" + Env("KEL_RDPSIM_PORT")),
              std::string::npos);

    const std::string exported = Env("KEL_AGENT_WORK") + "\\settings.xml";
    ExportSettingsAs(agent, exported);
    ASSERT_NE(GetFileAttributesA(exported.c_str()), INVALID_FILE_ATTRIBUTES);

    // What the road leaves on the machine gives no secret away: the data
    // folder, the program folder's settings, the exported settings, the
    // debug log, the temporary folder and the registry as Wine keeps it.
    ASSERT_TRUE(RegistryFilesCaughtUp()) << "the prefix's registry files were not written";
    // The temporary folder is scanned for what a session may leave there; it may well hold nothing.
    std::vector<ScanPlace> places{GetAppDataDir(), kDebugLog, exported, {TempFolder(), true}};
    for (const std::string& file : PrefixRegistryFiles()) places.push_back(file);
    for (const auto& entry : std::filesystem::directory_iterator(ProgramPath(""))) {
        if (_stricmp(entry.path().extension().string().c_str(), ".ini") == 0)
            places.push_back(entry.path().string());
    }
    ASSERT_NE(GetFileAttributesA(kDebugLog), INVALID_FILE_ATTRIBUTES);
    const std::vector<SecretForms> secrets{
        ReadableForms("the farm password", "secret"), ReadableForms("its digest", Md5Hex("secret")),
        ReadableForms("the remote logon password", session.password),
        ReadableForms("the proxy password", proxyPassword), ReadableForms("the token PIN", kTokenPin)};
    EXPECT_EQ(SecretsFound(places, secrets), std::vector<std::string>{});
    // The farm's own log, which records the logon request, shows that the
    // scan finds a secret where there is one.
    EXPECT_FALSE(SecretsFound({Env("KEL_FARM_LOG")}, secrets).empty());
}
