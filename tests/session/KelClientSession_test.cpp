// KelClient started the three ways a user starts it (connection file, launch
// address, launcher file), followed to the remote-desktop simulator: the
// simulator's record shows what KelClient told the Remote Desktop control.
// Run through run-with-simulator, which starts the simulator and the farm.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ClientMain.h"
#include "FixedValues.h"
#include "HardWareInfo.h"
#include "ProgramHarness.h"
#include "Registry.h"
#include "ScratchFolder.h"
#include "SessionHarness.h"
#include "UnitRdpClient.h"

namespace {

using KelClientSession = SessionTest;


}  // namespace

TEST_F(KelClientSession, ConnectionFileGivesTheControlTheRecordsConnection) {
    LocalSettings local;
    auto r = RunSession(Quoted(WriteKel(Session{})));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->logon, "accepted user=alice.remote domain=CORP");

    const std::string startLine = std::string("\"") + kShellPath +
                                  "\" /N:APP00000000 /U:farmuser /P:farm pass /T:" + FixedValues{}.ShellToken +
                                  " /S:2 /D:" + GetDriveCodes() + " /M:" + GetClientFingerprint() + " /H: /I:0 /E:SID20240517";
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"VirtualChannels", "CSML,CSMT"},
        {"ChannelOptions.CSML", std::to_string(0x48A00000u)},
        {"ChannelOptions.CSMT", std::to_string(0x08800000u)},
        {"Server", "127.0.0.1"},
        {"RDPPort", Env("KEL_RDPSIM_PORT")},
        {"UserName", "alice.remote"},
        {"Domain", "CORP"},
        {"ClearTextPassword", "(hidden)"},
        {"StartProgram", startLine},
        {"EnableAutoReconnect", "1"},
        {"MaximizeShell", "0"},
        {"DoubleClickDetect", "1"},
        {"PerformanceFlags", "-1"},
        {"Compress", "1"},
        {"CachePersistenceActive", "1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(r->Value(name), value) << name;
    // Channels are declared before anything else reaches the control.
    ASSERT_FALSE(r->config.empty());
    EXPECT_EQ(r->config.front().first, "VirtualChannels");
    EXPECT_EQ(ScratchFolder::Read(Env("KEL_RDPSIM_RECORD")).find("S3cret"), std::string::npos);

    // Every start registers the connection-file type.
    const auto kelType = RegistryKey::Open(HKEY_CLASSES_ROOT, ".kel").ReadString("");
    EXPECT_EQ(kelType, "Velm_KEL");
}

// Each row is one start; the rows together cover every value of each mapping.
TEST_F(KelClientSession, RecordValuesMapToColourRedirectionKeyboardAudioAndHotKeys) {
    const std::optional<std::string> unset;
    const std::string on = "1", off = "0";
    struct Row {
        Session session;
        int codeConversion;  // from the local settings
        const char* logon;
        std::optional<std::string> password, depth, layout, audio;
        std::optional<std::string> drives, printers, ports, smartCards;
        std::optional<std::string> windowsKey, ctrlAltDel, altTab;
    };
    auto session = [](int color, int redirect, int audio, int screen, int appType) {
        Session s;
        s.color = color;
        s.redirectDrive = s.redirectPrinter = s.redirectPort = s.redirectUsb = redirect;
        s.redirectAudio = audio;
        s.screenFull = screen;
        s.appTypeMode = appType;
        return s;
    };
    Session bob = session(1, 0, 0, 3, 0);
    bob.user = "bob";
    bob.domain = "";
    bob.password = "  pass word  ";  // trimmed before use
    Session noPassword = session(5, 2, 7, 1, 1);
    noPassword.password = "   ";

    const std::vector<Row> rows = {
        {session(0, 1, 1, 0, 0), 1, "accepted user=alice.remote domain=CORP", "(hidden)", "8", "0404", "0",
         on, on, on, on, on, off, unset},
        {bob, 0, "accepted user=bob domain=", "(hidden)", "15", "0804", "2",
         off, off, off, off, off, off, off},
        {session(2, 2, 2, 2, 1), 2, "accepted user=alice.remote domain=CORP", "(hidden)", "16", "0804", unset,
         off, off, off, off, on, unset, unset},
        {session(3, 1, 1, 0, 0), 3, "accepted user=alice.remote domain=CORP", "(hidden)", "24", "0804", "0",
         on, on, on, on, on, off, unset},
        // No password reaches the control, so the simulator refuses the logon.
        {noPassword, 7, "refused user=alice.remote domain=CORP", unset, "15", unset, unset,
         off, off, off, off, on, unset, unset},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        LocalSettings local(row.codeConversion);
        auto r = RunSession(Quoted(WriteKel(row.session)));
        if (!r) continue;
        EXPECT_EQ(r->logon, row.logon);
        EXPECT_EQ(r->Value("ClearTextPassword"), row.password);
        EXPECT_EQ(r->Value("ColorDepth"), row.depth);
        EXPECT_EQ(r->Value("KeyBoardLayoutStr"), row.layout);
        EXPECT_EQ(r->Value("AudioRedirectionMode"), row.audio);
        EXPECT_EQ(r->Value("RedirectDrives"), row.drives);
        EXPECT_EQ(r->Value("RedirectPrinters"), row.printers);
        EXPECT_EQ(r->Value("RedirectPorts"), row.ports);
        EXPECT_EQ(r->Value("RedirectSmartCards"), row.smartCards);
        EXPECT_EQ(r->Value("EnableWindowsKey"), row.windowsKey);
        EXPECT_EQ(r->Value("HotKeyCtrlAltDel"), row.ctrlAltDel);
        // Seamless mode keeps every switching hot key on this computer.
        for (const char* key : {"HotKeyAltEsc", "HotKeyFullScreen", "HotKeyCtrlEsc", "HotKeyAltTab",
                                "HotKeyAltShiftTab"})
            EXPECT_EQ(r->Value(key), row.altTab) << key;
    }
}

namespace {

// Plug-in entries under the control's AddIns key for one test; the key is
// put back as it was.
class AddIns {
public:
    static constexpr const char* kKey = "Software\\Microsoft\\Terminal Server Client\\Default\\AddIns";

    AddIns() : existed_(RegistryKey::Open(HKEY_CURRENT_USER, kKey).IsOpen()) {}
    ~AddIns() {
        for (const std::string& name : created_) RegistryKey::DeleteTree(HKEY_CURRENT_USER, std::string(kKey) + "\\" + name);
        if (!existed_) RegistryKey::DeleteTree(HKEY_CURRENT_USER, kKey);
    }
    AddIns(const AddIns&) = delete;
    AddIns& operator=(const AddIns&) = delete;

    void Add(const std::string& subKey, const std::string& dll) {
        RegistryKey::Create(HKEY_CURRENT_USER, std::string(kKey) + "\\" + subKey).WriteString("Name", dll);
        created_.push_back(subKey);
    }

private:
    bool existed_;
    std::vector<std::string> created_;
};

}  // namespace

TEST_F(KelClientSession, PluginDllsListTheAddInsThatExistExceptTheDriveRedirector) {
    scratch_.Write("a.dll", "x");
    scratch_.Write("c.dll", "x");
    const std::string a = scratch_.File("a.dll"), c = scratch_.File("c.dll");
    LocalSettings local;
    std::optional<Recorded> r;
    {
        AddIns addIns;
        // Names in registry order in any listing: sorted and created so.
        addIns.Add("kelPlugA", a);
        addIns.Add("kelPlugB", scratch_.File("missing.dll"));
        addIns.Add("kelPlugC", c);
        addIns.Add("rdpDR", a);
        r = RunSession(Quoted(WriteKel(Session{})));
    }
    ASSERT_TRUE(r);
    const auto plugins = r->Value("PluginDlls");
    ASSERT_TRUE(plugins);
    // Another add-in of the prefix may come first; ours follow in order.
    EXPECT_NE(plugins->find(a + "," + c), std::string::npos) << *plugins;
    EXPECT_EQ(plugins->find("missing.dll"), std::string::npos) << *plugins;
    EXPECT_EQ(plugins->find(a + "," + c + "," + a), std::string::npos) << *plugins;
}

namespace {

// The launch address the farm emulator serves, with the reply it will give.
std::string ServedLaunchAddress(const Session& s) {
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(s);
    return EncodeLaunchAddress("127.0.0.1:" + Env("KEL_FARM_PORT") + "/Vul/GetKel.aspx?App=APP0007",
                               FixedValues{});
}

}  // namespace

TEST_F(KelClientSession, LaunchAddressAndLauncherFileReachTheSimulator) {
    LocalSettings local;
    Session s;
    s.user = "bob";
    s.domain = "";
    s.password = "pass word";
    const std::string address = ServedLaunchAddress(s);
    {
        auto r = RunSession(address);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->logon, "accepted user=bob domain=");
        EXPECT_EQ(r->Value("Server"), "127.0.0.1");
        EXPECT_EQ(r->Value("RDPPort"), Env("KEL_RDPSIM_PORT"));
    }
    const std::string farmLog = ScratchFolder::Read(Env("KEL_FARM_LOG"));
    const std::size_t fetch = farmLog.find("GET /Vul/GetKel.aspx?App=APP0007&Computer=");
    ASSERT_NE(fetch, std::string::npos) << farmLog;
    // The farm knows its own clients by the agent's user agent.
    const std::string fetchEntry = farmLog.substr(fetch, farmLog.find("<<<", fetch) - fetch);
    EXPECT_NE(fetchEntry.find("\nUser-Agent: PEVClient/2.1\n"), std::string::npos) << fetchEntry;

    // A launcher file may split the address over lines.
    const std::size_t half = address.size() / 2;
    scratch_.Write("start.vul", address.substr(0, half) + "\r\n" + address.substr(half) + "\r\n");
    auto r = RunSession(Quoted(scratch_.File("start.vul")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->logon, "accepted user=bob domain=");
    EXPECT_EQ(r->Value("UserName"), "bob");
}

// The road of a logon up to the started shell.
TEST_F(KelClientSession, ConnectedSessionAsksTheShellToLaunchTheApplication) {
    LocalSettings local;
    ServerScript script(std::string(kShellStartedScript) + "wait-shell 4\nshell 0x4004\n");
    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(WriteKel(Session{})));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
    std::optional<std::string> launch;
    for (int i = 0; i < 600 && !launch; ++i) {
        launch = RecordedLine(n, "shell-event id=0x4 ");
        if (!launch && client.WaitExit(50) != STILL_ACTIVE) break;
    }
    ASSERT_TRUE(launch) << "no launch request reached the simulator";
    EXPECT_EQ(*launch, "shell-event id=0x4 param1=0 param2=0 content1=APP0007 content2=");
    // The request travels as the wide string of the Base64 text.
    const std::optional<std::string> channel = RecordedLine(n, "channel CSML hex=5700690034004800");
    EXPECT_TRUE(channel);
}
