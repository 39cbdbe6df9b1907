// The traffic road end to end under Wine: a real session client connected to
// the simulator moves a known number of bytes; the real KelAgent's bar and
// list show them; a command from the list's row menu reaches only the session
// client of that row, and the simulator records what it did.
#include "TrafficHarness.h"

#include <gdiplus.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "EndProcesses.h"
#include "ScratchFolder.h"
#include "Wnd.h"
#include "ufmClt.h"

namespace {

// A figure as the bar and the list show it ("488K", "1.46K", with the
// caller's suffix taken off): its bytes and half a step of its last digit.
struct ShownBytes {
    double bytes = -1;
    double halfStep = 0;
};
ShownBytes ReadShown(const std::string& text, const std::string& suffix) {
    if (text.size() <= suffix.size() + 1 || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const std::string figure = text.substr(0, text.size() - suffix.size() - 1);
    const char unit = text[text.size() - suffix.size() - 1];
    const double scale = unit == 'G' ? 1073741824.0 : unit == 'M' ? 1048576.0 : unit == 'K' ? 1024.0 : 0;
    if (scale == 0) return {};
    const std::size_t point = figure.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(figure.size() - point - 1);
    return {std::atof(figure.c_str()) * scale, 0.5 * std::pow(10.0, -decimals) * scale};
}

// The simulator's byte counts of the connection: what it sent and received.
bool ServerTraffic(int connection, long long& sent, long long& received) {
    const std::optional<std::string> line = RecordedLine(connection, "traffic ");
    return line && std::sscanf(line->c_str(), "traffic sent=%lld received=%lld", &sent, &received) == 2;
}

// Where the screenshots go: beside the build's programs, in a folder the
// test run keeps.
std::string ScreenshotPath(const char* name) {
    const std::filesystem::path folder = std::filesystem::path(ProgramPath("")).parent_path().parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// The screen area as the user sees it, saved as PNG.
bool SaveScreenArea(const RECT& area, const std::string& path) {
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (!started || width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    Gdiplus::GpBitmap* image = nullptr;
    bool saved = false;
    if (Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP(picture, nullptr, &image) == Gdiplus::Ok) {
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        const std::wstring wide(path.begin(), path.end());
        saved = Gdiplus::DllExports::GdipSaveImageToFile(image, wide.c_str(), &png, nullptr) == Gdiplus::Ok;
        Gdiplus::DllExports::GdipDisposeImage(image);
    }
    DeleteObject(picture);
    return saved;
}

RECT Bounds(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

}  // namespace

class TrafficRoad : public AgentTest {
protected:
    // The agent's bar with its two labels and its list with the list's view,
    // whose rows are read through the agent's memory.
    bool FindBarAndList(const TShareMem& block) {
        bar_ = WaitForBar(block);
        if (!bar_) return false;
        labels_ = BarLabels(bar_);
        list_ = FindWindowA(Wnd::ClassName(), "fmClt");
        view_ = list_ ? FindWindowExA(list_, nullptr, WC_LISTVIEWA, nullptr) : nullptr;
        if (labels_.size() != 2 || !view_) return false;
        memory_ = std::make_unique<AgentMemory>(view_);
        return memory_->Ready();
    }

    void TearDown() override {
        // A session client that the shell started for a failed test.
        EndProcessesNamed("KelClient.exe");
        AgentTest::TearDown();
    }

    ScratchFolder scratch_;
    HWND bar_ = nullptr;
    std::vector<HWND> labels_;
    HWND list_ = nullptr;
    HWND view_ = nullptr;
    std::unique_ptr<AgentMemory> memory_;
};

TEST_F(TrafficRoad, ASessionsBytesReachTheBarAndTheListAndARowCommandReachesOnlyItsClient) {
    // The shell reports session number 7, the bytes follow the launch, and
    // the session ends once the client logs off.
    LocalSettings local;
    ServerScript server(
        "connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\nwait-shell 4\nsleep 1500\n"
        "pad 300000\npad-request 200000\ntraffic\ntimeout 120000\nwait-shell 8\ndisconnect 2824 0\n");
    const int connection = ConnectionCount() + 1;

    TShareMem block;
    Agent agent("KelClient");
    ASSERT_TRUE(FindBarAndList(block));
    HWND bar = bar_;
    const std::vector<HWND>& labels = labels_;
    HWND list = list_;
    HWND view = view_;
    AgentMemory& memory = *memory_;

    // Another session's client: not the one beside our agent, so no command
    // of the list may reach it.
    const std::string otherLog = scratch_.File("other.log");
    Process other(Quoted(ProgramPath("kelclientstandin.exe")) + " --title OtherSession --log " + Quoted(otherLog) +
                  " --sid sid00000099 --session 99 --server elsewhere --sent 512 --recv 1024");
    ASSERT_TRUE(other.started()) << "CreateProcess error " << other.error();

    scratch_.Write("session.kel", CountedSessionKel());
    Process client(Quoted(ProgramPath("KelClient.exe")) + " " + Quoted(scratch_.File("session.kel")));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();

    // The bar shows each second's bytes of all sessions: the padding's second stands out.
    double mostSent = 0, mostReceived = 0;
    long long serverSent = 0, serverReceived = 0;
    for (int i = 0; i < 1200 && !ServerTraffic(connection, serverSent, serverReceived); ++i) {
        mostSent = std::max(mostSent, ReadShown(WindowText(labels[0]), "B/s").bytes);
        mostReceived = std::max(mostReceived, ReadShown(WindowText(labels[1]), "B/s").bytes);
        Sleep(50);
    }
    ASSERT_TRUE(ServerTraffic(connection, serverSent, serverReceived)) << "the simulator moved no padding";
    for (int i = 0; i < 60; ++i) {
        mostSent = std::max(mostSent, ReadShown(WindowText(labels[0]), "B/s").bytes);
        mostReceived = std::max(mostReceived, ReadShown(WindowText(labels[1]), "B/s").bytes);
        Sleep(50);
    }
    // 300000 bytes arrive within a second or two; 200000 leave the same way.
    EXPECT_GE(mostReceived, 150000 - 512.0) << WindowText(labels[1]);
    EXPECT_GE(mostSent, 100000 - 512.0) << WindowText(labels[0]);

    // The row's totals: what the simulator counted, within the shown figure's
    // rounding, plus the few shell messages of the seconds since.
    constexpr double kLater = 16384;
    auto inRange = [](const ShownBytes& shown, long long server) {
        return shown.bytes >= server - shown.halfStep && shown.bytes <= server + kLater + shown.halfStep;
    };
    int row = -1;
    std::string totalSent, totalReceived;
    EXPECT_TRUE(WaitFor([&] {
        row = RowOfSession(memory, view, "7");
        if (row < 0) return false;
        totalSent = memory.Cell(view, row, ColTotalSent);
        totalReceived = memory.Cell(view, row, ColTotalRecv);
        return inRange(ReadShown(totalReceived, "Byte"), serverSent) &&
               inRange(ReadShown(totalSent, "Byte"), serverReceived);
    }))
        << "row " << row << ": sent " << totalSent << " received " << totalReceived << "; the simulator sent "
        << serverSent << " and received " << serverReceived;
    ASSERT_GE(row, 0);
    // The stand-in is not our KelClient: its records never make a row, not
    // even one that a sweep would take again.
    for (DWORD waited = 0; waited < CltSweepMs + 1500; waited += 100, Sleep(100))
        ASSERT_LT(RowOfSession(memory, view, "99"), 0) << "the other session got a row";
    EXPECT_EQ(RowCount(view), 1);

    // The list shows while the pointer rests on the bar and hides once the
    // pointer has left it; pinned, it stays whatever the pointer does.
    const RECT label = Bounds(labels[0]);
    const POINT onBar{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    // Left of the bar and of the list under it, on the desktop.
    const POINT away{10, GetSystemMetrics(SM_CYSCREEN) / 2};
    auto listShown = [&] { return IsWindowVisible(list) != FALSE; };
    SetCursorPos(onBar.x, onBar.y);
    ASSERT_TRUE(WaitFor(listShown, 5000));
    const DWORD left = GetTickCount();
    SetCursorPos(away.x, away.y);
    ASSERT_TRUE(WaitFor([&] { return !listShown(); }, 5000)) << "the list stayed after the pointer left the bar";
    const DWORD hidTook = GetTickCount() - left;
    SetCursorPos(onBar.x, onBar.y);
    ASSERT_TRUE(WaitFor(listShown, 5000));
    HWND pin = FindChild(list, [](HWND child) {
        char name[32] = {};
        GetClassNameA(child, name, sizeof name);
        return lstrcmpiA(name, "Button") == 0;
    });
    ASSERT_NE(pin, nullptr);
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutA(pin, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
    SetCursorPos(away.x, away.y);
    // Twice as long as the unpinned list took to hide, and a refresh with
    // both rows drawn for the picture.
    Sleep(std::max<DWORD>(2 * hidTook, 1200));
    ASSERT_TRUE(listShown()) << "the pinned list hid when the pointer left the bar";
    RECT both = Bounds(bar);
    const RECT listBounds = Bounds(list);
    UnionRect(&both, &both, &listBounds);
    RECT barArea = Bounds(bar);
    InflateRect(&barArea, 8, 8);
    EXPECT_TRUE(SaveScreenArea(barArea, ScreenshotPath("traffic-bar.png")));
    EXPECT_TRUE(SaveScreenArea(both, ScreenshotPath("traffic-list.png")));

    // The column titles are the language's.
    std::vector<HWND> titles;
    for (HWND child = GetWindow(list, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = {};
        GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, "Static") == 0) titles.push_back(child);
    }
    std::sort(titles.begin(), titles.end(), [](HWND a, HWND b) { return Bounds(a).left < Bounds(b).left; });
    std::vector<std::string> shownTitles, languageTitles;
    for (HWND title : titles) shownTitles.push_back(ControlText(title));
    for (const char* key : {"CltInfo_xh", "CltInfo_Sesssion", "CltInfo_SvrName", "CltInfo_SendRate", "CltInfo_RecvRate",
                            "CltInfo_TotalSend", "CltInfo_TotalRecv"})
        languageTitles.push_back(AgentText(key));
    EXPECT_EQ(shownTitles, languageTitles);
    EXPECT_FALSE(languageTitles[0].empty());

    // A log-off on the session's own row reaches that client, which asks first.
    row = RowOfSession(memory, view, "7");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(RunRowCommand(memory, view, row, CltCommand::Logoff));
    HWND ask = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (ask = WindowOfProcess(client.id(), "#32770")) != nullptr; }))
        << "the session client did not ask";
    PostMessageA(ask, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(WaitFor([&] { return CountRecorded(connection, "shell-event id=0x8 ") == 1; }))
        << "no log-off reached the simulator";
    EXPECT_EQ(client.WaitExit(20000), 0u);
    // The ended session's notice takes its row away.
    EXPECT_TRUE(WaitFor([&] { return RowOfSession(memory, view, "7") < 0; }));
    EXPECT_EQ(RowCount(view), 0);
    EXPECT_EQ(ScratchFolder::Read(otherLog), "");
}

// A session launched from the agent itself: the connection file KelAgent
// writes has no session id, and still the session's bytes reach the bar, the
// list gives it a row, and the row goes with the session.
TEST_F(TrafficRoad, ASessionLaunchedFromTheAgentShowsInTheBarAndTheList) {
    LocalSettings local;
    std::ofstream(Env("KEL_AGENT_WORK") + "\\editor.kel", std::ios::binary) << KelText(Session{});
    ServerScript server(std::string(kShellStartedScript) +
                        "wait-shell 4\nsleep 1500\npad 300000\ntraffic\nsleep 6000\nclose\n");
    const int connection = ConnectionCount() + 1;

    TShareMem block;
    StoreFarm(AutoLogonFarm());
    Agent agent;
    ASSERT_TRUE(agent.WaitDesktopView());
    ASSERT_TRUE(FindBarAndList(block));
    const std::vector<HWND>& labels = labels_;
    HWND view = view_;
    AgentMemory& memory = *memory_;

    HWND icon = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (icon = ShownChildWithText(agent.Main(), "Text Editor")) != nullptr; }));
    ClickIcon(icon);

    double mostReceived = 0;
    int row = -1;
    long long serverSent = 0, serverReceived = 0;
    for (int i = 0; i < 1200 && (row < 0 || mostReceived < 150000 - 512.0); ++i) {
        mostReceived = std::max(mostReceived, ReadShown(WindowText(labels[1]), "B/s").bytes);
        if (row < 0) row = RowOfSession(memory, view, "7");
        Sleep(50);
    }
    EXPECT_TRUE(ServerTraffic(connection, serverSent, serverReceived)) << "the simulator moved no padding";
    EXPECT_GE(mostReceived, 150000 - 512.0) << WindowText(labels[1]);
    ASSERT_GE(row, 0) << "the session has no row";
    EXPECT_TRUE(WaitFor([&] {
        const int r = RowOfSession(memory, view, "7");
        return r >= 0 && ReadShown(memory.Cell(view, r, ColTotalRecv), "Byte").bytes >= 150000;
    }));

    // The session ends; its row goes with it.
    EXPECT_TRUE(WaitFor([&] { return RecordedLine(connection, "end ").has_value(); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return RowCount(view) == 0; }));
}
