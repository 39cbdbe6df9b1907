// KelAgent when things go wrong around it: a farm that fails, stalls or
// talks nonsense at each request the agent makes, the agent itself killed
// while a session runs, and a data folder it cannot write. What counts is
// what the user sees: the box, and a window that can go on.
#include "TrafficHarness.h"

#include "EndProcesses.h"
#include "HostCommand.h"
#include "ScratchFolder.h"
#include "TextPattern.h"
#include "Wnd.h"

#include <filesystem>
#include <map>
#include <memory>

namespace {

// The farm's faults from now on: one command's mode, or none. Written whole,
// since the farm reads the file at every request.
void SetFarmFault(const std::string& command = {}, const std::string& mode = {}) {
    const std::string path = Env("KEL_AGENT_WORK") + "\\faults.ini";
    const std::string part = path + ".part";
    std::ofstream(part, std::ios::binary) << (command.empty() ? "" : "[Faults]\r\n" + command + "=" + mode + "\r\n");
    MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A box's message as the user reads it, whatever code page it came in.
std::u16string BoxWideText(HWND box) {
    wchar_t text[1024] = {};
    WaitFor([&] { return GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 1024) > 0; }, 2000);
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Any message box of the process.
HWND BoxOf(DWORD pid) { return WindowOfProcess(pid, "#32770"); }

// The traffic list's view once the agent's bar is up; a killed agent's bar
// stays in the shared block until the next agent puts its own there.
HWND TrafficListView(const TShareMem& block) {
    HWND view = nullptr;
    WaitFor([&] {
        HWND bar = block.GetHandle();
        HWND list = FindWindowA(Wnd::ClassName(), "fmClt");
        view = bar && IsWindow(bar) && list ? FindWindowExA(list, nullptr, WC_LISTVIEWA, nullptr) : nullptr;
        return view != nullptr;
    });
    return view;
}

// The modes that fail an exchange without stalling it.
const char* const kFailingModes[] = {"http500", "http404", "garbage", "empty", "noresult"};

}  // namespace

class FarmFaultTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        if (!IsSkipped()) SetFarmFault();
    }
    void TearDown() override {
        if (!Env("KEL_AGENT_WORK").empty()) SetFarmFault();
        // A working launch ends in a KelClient that the shell started.
        EndProcessesNamed("KelClient.exe");
        AgentTest::TearDown();
    }
};

// The logon and the application list share one request: it fails from the
// logon view and from the desktop's refresh alike. Each failure ends in the
// logon view, from which the next logon works; a slow farm is only slow.
TEST_F(FarmFaultTest, AFailingLogonSaysTheFarmCannotBeReachedAndTheLogonViewStaysUsable) {
    struct Case {
        const char* mode;
        bool fromDesktop;  // the desktop's refresh instead of a typed logon
        DWORD waitMs;
    };
    std::vector<Case> cases;
    for (const char* mode : kFailingModes) cases.push_back({mode, false, kAgentWaitMs});
    cases.push_back({"http500", true, kAgentWaitMs});
    cases.push_back({"garbage", true, kAgentWaitMs});
    // Silent ends in the farm client's receive time-out.
    cases.push_back({"silent", false, 60000});

    StoreFarm(EmulatorFarm(0));
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.fromDesktop ? " on refresh" : " on logon"));
        if (c.fromDesktop) {
            SetFarmFault();
            agent.LogOn("alice", "secret");
            ASSERT_TRUE(agent.WaitDesktopView());
        }
        SetFarmFault("GETAppList", c.mode);
        if (c.fromDesktop)
            agent.Click(IDC_SBTN_REFRESH);
        else
            agent.LogOn("alice", "secret");
        HWND box = WaitForBox(AgentText("Agent_LoginErrCaption"), c.waitMs);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(BoxText(box), AgentText("Agent_ConnectError"));
        AnswerBox(box, IDOK);
        EXPECT_TRUE(agent.WaitLogonView());
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(agent.Control(IDC_BTN_LOGIN)) != FALSE; }));
    }
    SetFarmFault("GETAppList", "slow:2000");
    agent.LogOn("alice", "secret");
    EXPECT_TRUE(agent.WaitDesktopView());
    EXPECT_EQ(BoxOf(agent.process().id()), nullptr);
}

// The version question is a courtesy: whatever goes wrong with it, the logon
// goes on without a word.
TEST_F(FarmFaultTest, AFailingVersionCheckLetsTheLogonGoOnWithoutABox) {
    // A farm that answered would offer its newer client here.
    InstalledVersion older("4.3.2.0");
    StoreFarm(AutoLogonFarm());
    for (const char* mode : kFailingModes) {
        SCOPED_TRACE(mode);
        SetFarmFault("GetClientExeVer", mode);
        const std::size_t checks = NewVersionChecks();
        Agent agent;
        EXPECT_TRUE(agent.WaitDesktopView());
        EXPECT_EQ(NewVersionChecks(), checks + 1);
        EXPECT_EQ(BoxOf(agent.process().id()), nullptr);
    }
}

// A launch the farm fails shows the farm client's own words and leaves the
// desktop as it was; the next launch, with the farm healthy, goes through.
TEST_F(FarmFaultTest, AFailingLaunchIsReportedAndTheNextLaunchWorks) {
    // What the farm client says when no [RESULT] came: "cannot connect to the server".
    const std::u16string unreachable = u"\u65E0\u6CD5\u8FDE\u63A5\u670D\u52A1\u5668";
    StoreFarm(AutoLogonFarm());
    Agent agent;
    ASSERT_TRUE(agent.WaitDesktopView());
    HWND label = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (label = ShownChildWithText(agent.Main(), "Text Editor")) != nullptr; }));

    // A click within 3 s of the last one on the same icon is dropped.
    auto clickAfterPause = [&] {
        Sleep(3100);
        ClickIcon(label);
    };
    for (const char* mode : kFailingModes) {
        SCOPED_TRACE(mode);
        SetFarmFault("GETApplication", mode);
        const std::size_t asked = FarmRequests("GETApplication").size();
        clickAfterPause();
        HWND box = WaitForBox(AgentText("Agent_ErrorTip"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(FarmRequests("GETApplication").size(), asked + 1);
        EXPECT_EQ(BoxWideText(box), unreachable);
        AnswerBox(box, IDOK);
        EXPECT_TRUE(WaitFor([&] { return BoxOf(agent.process().id()) == nullptr; }));
        EXPECT_TRUE(agent.WaitDesktopView());
    }

    SetFarmFault();
    Session session;
    std::ofstream(Env("KEL_AGENT_WORK") + "\\editor.kel", std::ios::binary) << KelText(session);
    LocalSettings local;
    const std::string connectionFile = EmulatorFarmFolder() + "\\APP0007.kel";
    DeleteFileA(connectionFile.c_str());
    clickAfterPause();
    EXPECT_TRUE(WaitFor([&] { return GetFileAttributesA(connectionFile.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        << "the working launch wrote no connection file";
    EXPECT_EQ(BoxOf(agent.process().id()), nullptr);
}

// A session does not depend on the agent: killed, the agent leaves the
// session client connected, and the next agent finds the session in its
// traffic list, from which a command still reaches the session.
TEST_F(FarmFaultTest, ASessionOutlivesAKilledAgentAndTheNextAgentFindsIt) {
    LocalSettings local;
    // Session number 7, kept open until the client leaves.
    ServerScript server("connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\n");
    ScratchFolder scratch;
    scratch.Write("session.kel", CountedSessionKel());
    std::unique_ptr<Process> client;
    const int connection = ConnectionCount() + 1;
    {
        TShareMem block;
        Agent first("KelClient");
        HWND view = TrafficListView(block);
        ASSERT_NE(view, nullptr) << "the first agent shows no traffic list";
        client = std::make_unique<Process>(Quoted(ProgramPath("KelClient.exe")) + " " + Quoted(scratch.File("session.kel")));
        ASSERT_TRUE(client->started()) << "CreateProcess error " << client->error();
        ASSERT_TRUE(WaitFor([&] { return RecordedConnection(connection).has_value(); }, 60000))
            << "the session client did not connect";
        AgentMemory memory(view);
        ASSERT_TRUE(memory.Ready());
        ASSERT_TRUE(WaitFor([&] { return RowOfSession(memory, view, "7") >= 0; })) << "the first agent saw no session";

        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first.process().id());
        ASSERT_NE(process, nullptr);
        EXPECT_TRUE(TerminateProcess(process, 1));
        EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
    Sleep(2000);
    EXPECT_EQ(client->WaitExit(0), STILL_ACTIVE) << "the session client ended with the agent";
    EXPECT_EQ(CountRecorded(connection, "sent disconnect"), 0);

    TShareMem block;
    Agent second("KelClient");
    HWND view = TrafficListView(block);
    ASSERT_NE(view, nullptr) << "the next agent shows no traffic list";
    EXPECT_EQ(BoxOf(second.process().id()), nullptr);
    AgentMemory memory(view);
    ASSERT_TRUE(memory.Ready());
    int row = -1;
    ASSERT_TRUE(WaitFor([&] { return (row = RowOfSession(memory, view, "7")) >= 0; }))
        << "the next agent did not find the session";
    ASSERT_TRUE(RunRowCommand(memory, view, row, CltCommand::Logoff));
    HWND ask = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (ask = BoxOf(client->id())) != nullptr; })) << "the session client did not ask";
    PostMessageA(ask, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(WaitFor([&] { return CountRecorded(connection, "shell-event id=0x8 ") == 1; }))
        << "the log-off did not reach the simulator";
}

namespace {

// Folders that nobody may write, not even root: Wine keeps no read-only flag
// for folders, so the host's own tools set and clear it.
class ReadOnlyFolders {
public:
    explicit ReadOnlyFolders(std::vector<std::string> folders) : folders_(std::move(folders)) {
        Run("chmod a-w", "chattr +i");
        locked_ = WaitFor([&] { return std::none_of(folders_.begin(), folders_.end(), Writable); }, 10000);
    }
    ~ReadOnlyFolders() {
        Run("chattr -i", "chmod u+w");
        EXPECT_TRUE(WaitFor([&] { return std::all_of(folders_.begin(), folders_.end(), Writable); }, 10000))
            << "a folder stayed read-only";
    }
    ReadOnlyFolders(const ReadOnlyFolders&) = delete;
    ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;

    bool Locked() const { return locked_; }

private:
    static bool Writable(const std::string& folder) {
        const std::string probe = folder + "\\probe.tmp";
        HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }
    // Both commands on every folder; either may be missing or refused, the
    // probe decides.
    void Run(const char* first, const char* second) const {
        using UnixName = char*(CDECL*)(LPCWSTR);
        const auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        if (!unixName) return;
        std::string paths;
        for (const std::string& folder : folders_) {
            const std::wstring wide(folder.begin(), folder.end());
            char* name = unixName(wide.c_str());
            if (!name) continue;
            paths += " '" + std::string(name) + "'";
            HeapFree(GetProcessHeap(), 0, name);
        }
        std::string command = "/bin/sh -c \"" + std::string(first) + paths + "; " + second + paths + "\"";
        StartHostCommand(command);
    }

    std::vector<std::string> folders_;
    bool locked_ = false;
};

// The folder's files by name and content.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ScratchFolder::Read(entry.path().string());
    return files;
}

}  // namespace

// A data folder that cannot be written: the farm manager says so, on a first
// start before it opens, later staying open with its edits; a logon the farm
// accepted goes on and says it once; a launch, which needs its connection
// file there, says it too; nothing half-written is left.
TEST_F(FarmFaultTest, AReadOnlyDataFolderIsReportedAndLeavesItsFilesWhole) {
    const std::string dataFolder = GetAppDataDir();
    const std::string dataFolderName = dataFolder.substr(0, dataFolder.size() - 1);
    ASSERT_NE(AgentText("Agent_DataFolderError"), "");
    const std::string expected = FormatTextPattern(AgentText("Agent_DataFolderError"), {dataFolderName});
    auto expectOneBox = [&](DWORD pid) {
        HWND box = WaitForBox(AgentText("Agent_ErrorTip"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(BoxText(box), expected);
        AnswerBox(box, IDOK);
        Sleep(1500);
        EXPECT_EQ(BoxOf(pid), nullptr) << "reported more than once";
    };
    auto farmManager = [] { return FindWindowA(nullptr, AgentText("Agent_Farm_Title").c_str()); };

    // A first start: the farm manager would write the default farm as it opens.
    {
        const auto before = FilesIn(dataFolderName);
        ReadOnlyFolders readOnly({dataFolderName});
        if (!readOnly.Locked()) GTEST_SKIP() << "this host cannot make a folder read-only";
        Agent agent;
        ASSERT_TRUE(agent.WaitLogonView());
        agent.Click(IDC_BTN_FARM);
        expectOneBox(agent.process().id());
        EXPECT_EQ(farmManager(), nullptr);
        EXPECT_TRUE(agent.WaitLogonView());
        EXPECT_EQ(FilesIn(dataFolderName), before);
    }

    TFarm farm = EmulatorFarm(0);
    farm.UserName = "alice";
    StoreFarm(farm);
    Session session;
    std::ofstream(Env("KEL_AGENT_WORK") + "\\editor.kel", std::ios::binary) << KelText(session);
    const auto dataBefore = FilesIn(dataFolderName);
    const auto farmBefore = FilesIn(EmulatorFarmFolder());

    ReadOnlyFolders readOnly({dataFolderName, EmulatorFarmFolder()});
    if (!readOnly.Locked()) GTEST_SKIP() << "this host cannot make a folder read-only";
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    const DWORD pid = agent.process().id();

    agent.Click(IDC_BTN_FARM);
    HWND farms = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (farms = farmManager()) != nullptr; }));
    PostMessageA(farms, WM_COMMAND, IDOK, 0);
    expectOneBox(pid);
    EXPECT_TRUE(IsWindowVisible(farms)) << "the farm manager closed with its edits unsaved";
    PostMessageA(farms, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(farms); }));

    agent.LogOn("alice", "secret");
    expectOneBox(pid);
    EXPECT_TRUE(agent.WaitDesktopView());

    HWND label = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (label = ShownChildWithText(agent.Main(), "Text Editor")) != nullptr; }));
    ClickIcon(label);
    expectOneBox(pid);
    EXPECT_TRUE(agent.WaitDesktopView());

    EXPECT_EQ(FilesIn(dataFolderName), dataBefore);
    EXPECT_EQ(FilesIn(EmulatorFarmFolder()), farmBefore);
}
