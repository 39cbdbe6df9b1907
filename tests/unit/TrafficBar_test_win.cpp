// The floating traffic bar and its list as windows: records and notices from
// session clients (a stand-in program copied beside a pretend KelAgent under
// the session client's name), the published handle, and the commands that
// reach only our own session clients.
#include "uFmSuspend.h"

#include "ScratchFolder.h"
#include "SessionTraffic.h"
#include "ufmClt.h"
#include "uShareMemCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr DWORD kWaitMs = 15000;

std::string BinFolder() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path(self, n);
    return path.substr(0, path.find_last_of('\\') + 1);
}

// A session client stand-in running as "KelClient.exe" in a folder of its own.
class StandIn {
public:
    StandIn(const ScratchFolder& folder, const std::string& title, const std::string& reportArgs = {})
        : log_(folder.File(title + ".log")) {
        const std::string exe = folder.File("KelClient.exe");
        CopyFileA((BinFolder() + "kelclientstandin.exe").c_str(), exe.c_str(), FALSE);
        std::string line = '"' + exe + "\" --title " + title + " --log \"" + log_ + "\" " + reportArgs;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
        PumpUntil([&] { return (window_ = FindWindowA(nullptr, title.c_str())) != nullptr; }, kWaitMs);
    }
    ~StandIn() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
        WaitForSingleObject(pi_.hProcess, 5000);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    HWND Window() const { return window_; }
    std::string Log() const { return ScratchFolder::Read(log_); }
    bool Ended(DWORD ms) const { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }

private:
    std::string log_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    HWND window_ = nullptr;
};

// KelAgent's pictures, from the program beside the tests.
HMODULE AgentResources() {
    static HMODULE module = LoadLibraryExA((BinFolder() + "KelAgent.exe").c_str(), nullptr,
                                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return module;
}

TSessionTraffic Record(HWND window, const char* sessionId, const char* sessionNumber, std::int64_t sent,
                       std::int64_t received) {
    TSessionTraffic record;
    record.ClientWindow = TShareMem::ToBlock(window);
    record.SessionID = sessionId;
    record.SessionNumber = sessionNumber;
    record.ServerName = "srv";
    record.SentDelta = sent;
    record.RecvDelta = received;
    return record;
}

LRESULT SendRecord(HWND bar, WPARAM wParam, const void* data, DWORD size) {
    COPYDATASTRUCT copy{SessionTrafficDataTag, size, const_cast<void*>(data)};
    return SendMessageA(bar, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&copy));
}

LRESULT SendRecord(HWND bar, const TSessionTraffic& record) {
    const SessionTrafficBytes bytes = EncodeSessionTraffic(record);
    return SendRecord(bar, SessionTrafficWParam, bytes.data(), static_cast<DWORD>(bytes.size()));
}

class TrafficBarWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SetExceptionMessageBoxes(false);
        TFmSuspend::CreateArgs args;
        args.mainTop = 11;
        args.mainHeight = 362;
        args.farmsIni = folder_.File("Farms.ini");
        args.ownProgram = folder_.File("KelAgent.exe");
        args.resources = AgentResources();
        ASSERT_TRUE(bar_.Create(args));
    }

    ScratchFolder folder_;
    TFmSuspend bar_;
};

}  // namespace

TEST_F(TrafficBarWindow, IsAShapedTopmostToolWindowPublishedInTheBlock) {
    HWND bar = bar_.Handle();
    RECT client{};
    GetClientRect(bar, &client);
    EXPECT_EQ(client.right, SuspendWidth);
    EXPECT_EQ(client.bottom, SuspendHeight);
    const LONG_PTR style = GetWindowLongPtrA(bar, GWL_STYLE), exStyle = GetWindowLongPtrA(bar, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_LAYERED);
    // Shown by default (no SpdFrm in the settings).
    EXPECT_TRUE(IsWindowVisible(bar));
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetWindowRgn(bar, shape), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(shape, 0, 0));  // the picture's white corner
    EXPECT_TRUE(PtInRegion(shape, 60, 16));
    DeleteObject(shape);

    // No WM_CLOSE closes it.
    SendMessageA(bar, WM_CLOSE, 0, 0);
    SendMessageA(bar, WM_CLOSE, SessionEndWParam, 42);
    EXPECT_TRUE(IsWindow(bar));

    TShareMem block;
    EXPECT_EQ(block.GetHandle(), bar);
    EXPECT_EQ(bar_.LabelText(0), "0KB/s");
    EXPECT_EQ(bar_.LabelText(1), "0KB/s");
}

TEST(TrafficBarLifetime, LeavesTheBlockEmptyUnlessANewerBarTookIt) {
    SetExceptionMessageBoxes(false);
    ScratchFolder folder;
    folder.Write("Farms.ini", "[ClientSet]\r\nSpdFrm=0\r\n");
    TShareMem block;
    TFmSuspend::CreateArgs args;
    args.farmsIni = folder.File("Farms.ini");
    args.resources = AgentResources();
    {
        TFmSuspend bar;
        ASSERT_TRUE(bar.Create(args));
        EXPECT_FALSE(IsWindowVisible(bar.Handle()));  // SpdFrm=0
        EXPECT_EQ(block.GetHandle(), bar.Handle());
    }
    EXPECT_EQ(block.GetHandle(), nullptr);

    HWND newer = nullptr;
    {
        TFmSuspend old;
        ASSERT_TRUE(old.Create(args));
        Wnd other;
        newer = other.Create({.title = "newer bar"});
        block.SetHandle(newer);
        EXPECT_EQ(block.GetHandle(), newer);
    }
    EXPECT_EQ(block.GetHandle(), newer);
    block.SetHandle(nullptr);
}

TEST_F(TrafficBarWindow, TakesOnlyWellFormedRecordsAndListsSessionsWithANumber) {
    StandIn client(folder_, "standin-records");
    HWND window = client.Window();
    ASSERT_NE(window, nullptr);
    HWND bar = bar_.Handle();
    const SessionTrafficBytes good = EncodeSessionTraffic(Record(window, "sid00000042", "7", 1000, 2048));
    bar_.RefreshLabels();
    // Forged or broken deliveries: none counts.
    EXPECT_FALSE(SendRecord(bar, 0, good.data(), SessionTrafficSize));
    EXPECT_FALSE(SendRecord(bar, 2, good.data(), SessionTrafficSize));
    EXPECT_FALSE(SendRecord(bar, 1, nullptr, 0));
    EXPECT_FALSE(SendRecord(bar, 1, good.data(), SessionTrafficSize - 1));
    std::string longer(reinterpret_cast<const char*>(good.data()), good.size());
    longer += '\0';
    EXPECT_FALSE(SendRecord(bar, 1, longer.data(), static_cast<DWORD>(longer.size())));
    SendRecord(bar, Record(window, "sid00000000", "7", 5000, 5000));
    bar_.RefreshLabels();
    EXPECT_EQ(bar_.LabelText(0), "0KB/s");
    EXPECT_EQ(bar_.List().Grid().RowCount(), 0);

    // Counted; a session number of 0 gets no row.
    EXPECT_TRUE(SendRecord(bar, 1, good.data(), SessionTrafficSize));
    SendRecord(bar, Record(window, "sid00000043", "0", 500, 0));
    bar_.RefreshLabels();
    EXPECT_EQ(bar_.LabelText(0), "1.46KB/s");
    EXPECT_EQ(bar_.LabelText(1), "2.00KB/s");
    ASSERT_EQ(bar_.List().Grid().RowCount(), 1);
    EXPECT_EQ(bar_.List().Grid().Row(0)[ColKey], "sid00000042");

    // A session of the agent's own connection files, without session id:
    // counted, and listed by its window.
    SendRecord(bar, Record(window, "SID00000000", "9", 512, 0));
    bar_.RefreshLabels();
    EXPECT_EQ(bar_.LabelText(0), "0.500KB/s");
    const std::string byWindow = WindowRowKey(TShareMem::ToBlock(window));
    ASSERT_TRUE(bar_.List().HasSession(byWindow));
    EXPECT_EQ(bar_.List().Grid().Row(bar_.List().Grid().FindSessionRow(byWindow))[ColSession], "9");

    // The session's end removes its row; another session's notice does not.
    SendMessageA(bar, WM_CLOSE, SessionEndWParam, 41);
    SendMessageA(bar, WM_CLOSE, SessionEndByWindowWParam, 42);
    SendMessageA(bar, WM_CLOSE, 4, 42);
    EXPECT_TRUE(bar_.List().HasSession("sid00000042"));
    SendMessageA(bar, WM_CLOSE, SessionEndWParam, 42);
    EXPECT_FALSE(bar_.List().HasSession("sid00000042"));
    SendMessageA(bar, WM_CLOSE, SessionEndByWindowWParam, static_cast<LPARAM>(TShareMem::ToBlock(window) + 1));
    EXPECT_TRUE(bar_.List().HasSession(byWindow));
    SendMessageA(bar, WM_CLOSE, SessionEndByWindowWParam, static_cast<LPARAM>(TShareMem::ToBlock(window)));
    EXPECT_FALSE(bar_.List().HasSession(byWindow));
    EXPECT_TRUE(IsWindow(bar));
}

// Two session clients report as KelClient does; the labels add them up, the
// list gets a row each, a command reaches the chosen one only, and its
// session-end notice takes its row away.
TEST_F(TrafficBarWindow, SessionClientsReportAndTheirCommandsReachTheRightOne) {
    StandIn first(folder_, "standin-1", "--sid sid00000011 --session 11 --sent 1000 --recv 100");
    StandIn second(folder_, "standin-2", "--sid sid00000012 --session 12 --sent 500 --recv 100");
    ASSERT_NE(first.Window(), nullptr);
    ASSERT_NE(second.Window(), nullptr);
    const TfmClt& list = bar_.List();
    ASSERT_TRUE(PumpUntil([&] { return list.Grid().RowCount() == 2; }, kWaitMs));
    // Their seconds and the bar's do not line up: wait for one where both counted once.
    EXPECT_TRUE(PumpUntil([&] { return bar_.LabelText(0) == "1.46KB/s"; }, kWaitMs)) << bar_.LabelText(0);

    const int row = list.Grid().FindSessionRow("sid00000012");
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.Grid().Row(row)[ColSession], "12");
    bar_.List().SelectRow(row);
    HWND selected = nullptr;
    ASSERT_TRUE(list.GetSelectedClientWindow(selected));
    EXPECT_EQ(selected, second.Window());

    for (CltCommand command : {CltCommand::Show, CltCommand::Disconnect, CltCommand::Logoff})
        EXPECT_TRUE(bar_.List().RunCommand(command));
    ASSERT_TRUE(PumpUntil([&] { return second.Log() == "1853 0 0\n1852 0 0\n1851 0 0\n"; }, kWaitMs))
        << second.Log();
    EXPECT_EQ(first.Log(), "");

    EXPECT_TRUE(bar_.List().RunCommand(CltCommand::Close));
    EXPECT_TRUE(second.Ended(kWaitMs));
    PumpUntil([&] { return !list.HasSession("sid00000012"); }, kWaitMs);
    EXPECT_FALSE(list.HasSession("sid00000012"));
    EXPECT_TRUE(list.HasSession("sid00000011"));
    EXPECT_EQ(second.Log(), "1853 0 0\n1852 0 0\n1851 0 0\n10 0 0\n");
    EXPECT_EQ(first.Log(), "");
}

// A record may name any window: only our session clients get a row, checked
// when the row would be made; a row whose client has gone gets no command and
// is swept.
TEST_F(TrafficBarWindow, OnlyOurSessionClientsGetRowsAndCommands) {
    StandIn client(folder_, "standin-real");
    StandIn leaving(folder_, "standin-leaving");
    ASSERT_NE(client.Window(), nullptr);
    ASSERT_NE(leaving.Window(), nullptr);
    // A window of the session client's class, in a program that is not KelClient.exe.
    Wnd impostor;
    ASSERT_NE(impostor.Create({.title = "impostor"}), nullptr);
    Wnd gone;
    HWND stale = gone.Create({.title = "stale"});
    gone.Destroy();

    HWND bar = bar_.Handle();
    SendRecord(bar, Record(client.Window(), "sid00000001", "1", 1, 1));
    SendRecord(bar, Record(impostor.Handle(), "sid00000002", "2", 1, 1));
    SendRecord(bar, Record(stale, "sid00000003", "3", 1, 1));
    SendRecord(bar, Record(GetDesktopWindow(), "sid00000004", "4", 1, 1));
    SendRecord(bar, Record(leaving.Window(), "sid00000005", "5", 1, 1));
    TfmClt& list = bar_.List();
    ASSERT_EQ(list.Grid().RowCount(), 2);
    EXPECT_EQ(list.Grid().Row(0)[ColKey], "sid00000001");
    EXPECT_EQ(list.Grid().Row(1)[ColKey], "sid00000005");

    PostMessageA(leaving.Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(leaving.Ended(kWaitMs));
    list.SelectRow(1);
    EXPECT_FALSE(list.RunCommand(CltCommand::Close));
    list.SelectRow(0);
    EXPECT_TRUE(list.RunCommand(CltCommand::Show));
    EXPECT_TRUE(PumpUntil([&] { return client.Log() == "1853 0 0\n"; }, kWaitMs)) << client.Log();

    list.Sweep();
    ASSERT_EQ(list.Grid().RowCount(), 1);
    EXPECT_EQ(list.Grid().Row(0)[ColKey], "sid00000001");
    EXPECT_TRUE(IsWindow(impostor.Handle()));
}

TEST_F(TrafficBarWindow, TheListShowsUnderTheBarAndHidesAfterThePointerLeaves) {
    // The pointer stays away from where the list shows.
    SetCursorPos(2, GetSystemMetrics(SM_CYSCREEN) - 2);
    HWND listWindow = bar_.List().Handle();
    RECT client{};
    GetClientRect(listWindow, &client);
    EXPECT_EQ(client.right, 583);
    EXPECT_EQ(client.bottom, 244);
    SetWindowPos(bar_.Handle(), nullptr, 100, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    bar_.LabelEnter();
    EXPECT_TRUE(IsWindowVisible(listWindow));
    RECT barRect{}, listRect{};
    GetWindowRect(bar_.Handle(), &barRect);
    GetWindowRect(listWindow, &listRect);
    EXPECT_EQ(listRect.left, barRect.left);
    EXPECT_EQ(listRect.top, barRect.bottom);

    bar_.LabelLeave();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(listWindow); }, 5000));

    // Pinned, it stays; unpinned, it goes again.
    bar_.LabelEnter();
    bar_.List().TogglePin();
    EXPECT_TRUE(bar_.List().KeepOpen());
    bar_.LabelLeave();
    PumpUntil([] { return false; }, 1000);
    EXPECT_TRUE(IsWindowVisible(listWindow));
    bar_.List().TogglePin();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(listWindow); }, 5000));

    // Moved to the right edge, the list keeps to the screen by its right edge.
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    SetWindowPos(bar_.Handle(), nullptr, screen - 130, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    bar_.LabelEnter();
    GetWindowRect(bar_.Handle(), &barRect);
    GetWindowRect(listWindow, &listRect);
    EXPECT_EQ(listRect.right, barRect.right);
    bar_.LabelLeave();
}
