// KelAgent's page strip, bulletin board and edge docking, driven under Wine:
// the strip through the mouse messages its window gets, the board through
// what the browser stand-in and the farm recorded, the docking through real
// pointer input that drags the window.
#include "AgentHarness.h"

#include "Wnd.h"

#include <set>

namespace {

// The main window's command for an action: what its menus and shortcuts send.
constexpr int kActionCommandBase = 40000;
constexpr int kActLogout = 4;
constexpr int kActThumb = 19;
constexpr int kActBoard = 21;
constexpr int kActMaxOrRestor = 24;

// Whatever the agent was doing when this was sent, it has finished.
void WaitIdle(HWND main) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAgentWaitMs, &ignored);
}

HWND ChildByTitle(HWND parent, const char* title) {
    return FindChild(parent, [title](HWND child) { return WindowText(child) == title; });
}

// The names under the icons that the desktop shows now: one page's worth.
std::set<std::string> ShownPage(HWND main) {
    std::set<std::string> names;
    for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const std::string text = WindowText(child);
        if (text.rfind("Page ", 0) == 0 || text == "Text Editor" || text == "Viewer" || text == "Tools")
            names.insert(text);
    }
    return names;
}

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool IsTopmost(HWND window) { return (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

void Mouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// A pointer move just after the end of a drag can be lost while the system
// settles the pointer it handed back: the move is made twice.
void MovePointer(int x, int y) {
    for (int i = 0; i < 2; ++i) {
        SetCursorPos(x, y);
        Sleep(150);
    }
}

// A press on the window's frame, the pointer led to `to` in small steps, and
// the release: the way a user drags the borderless window. The pointer may
// jump back to where it was pressed after the release, so a window that
// docked may already have slid out when the drag returns.
void Drag(POINT grip, POINT to) {
    MovePointer(grip.x, grip.y);
    Mouse(MOUSEEVENTF_LEFTDOWN);
    Sleep(300);
    for (int step = 1; step <= 10; ++step) {
        SetCursorPos(grip.x + (to.x - grip.x) * step / 10, grip.y + (to.y - grip.y) * step / 10);
        Sleep(60);
    }
    Mouse(MOUSEEVENTF_LEFTUP);
    Sleep(300);
}

// The window dragged by (dx, dy) from a point on its frame picture below the
// desktop, far enough from the left edge to lie inside the window still when
// the window moved 30 pixels to the right.
void DragBy(HWND window, int dx, int dy) {
    const RECT r = ScreenRect(window);
    const POINT grip{r.left + 40, r.top + 320};
    Drag(grip, {grip.x + dx, grip.y + dy});
}

class PagesBoardDockingTest : public AgentTest {};

}  // namespace

TEST_F(PagesBoardDockingTest, PointingAtAPagePictureShowsItAndAClickKeepsIt) {
    TFarm farm = EmulatorFarm(0);
    StoreFarm(farm);
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.LogOn("dave", "secret");
    ASSERT_TRUE(agent.WaitDesktopView());
    ASSERT_TRUE(WaitFor([&] { return agent.Shows(IDC_SBTN_THUMB); })) << "three pages show the strip's button";
    const std::set<std::string> first = ShownPage(agent.Main());
    ASSERT_EQ(first.size(), 20u);

    agent.Click(IDC_SBTN_THUMB);
    HWND strip = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (strip = ChildByTitle(agent.Main(), "frmThumb")) && IsWindowVisible(strip); }));
    const RECT stripRect = ScreenRect(strip);
    EXPECT_EQ(stripRect.right - stripRect.left, 3 * 110 + 10 + 16);
    EXPECT_EQ(stripRect.bottom, ScreenRect(agent.Control(IDC_PNL_TASK)).top) << "the strip stands on the task panel";

    // Pointing at the third picture shows the last page, three icons.
    PostMessageA(strip, WM_MOUSEMOVE, 0, Point(230 + 50, 30));
    EXPECT_TRUE(WaitFor([&] { return ShownPage(agent.Main()).size() == 3; }));
    // Between the pictures the page the strip opened on comes back.
    PostMessageA(strip, WM_MOUSEMOVE, 0, Point(115, 30));
    EXPECT_TRUE(WaitFor([&] { return ShownPage(agent.Main()) == first; }));
    // The close button goes back too.
    PostMessageA(strip, WM_MOUSEMOVE, 0, Point(120 + 50, 30));
    std::set<std::string> second;
    EXPECT_TRUE(WaitFor([&] {
        second = ShownPage(agent.Main());
        return second.size() == 20 && second != first;
    }));
    HWND close = FindChild(strip, [](HWND) { return true; });
    ASSERT_NE(close, nullptr);
    PostMessageA(close, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(strip) && ShownPage(agent.Main()) == first; }));

    // A click keeps its page, also after the strip lost the focus in closing.
    agent.Click(IDC_SBTN_THUMB);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(strip); }));
    PostMessageA(strip, WM_MOUSEMOVE, 0, Point(120 + 50, 30));
    PostMessageA(strip, WM_LBUTTONDOWN, MK_LBUTTON, Point(230 + 50, 30));
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(strip); }));
    Sleep(500);
    EXPECT_EQ(ShownPage(agent.Main()).size(), 3u);

    // Maximised, the task panel is at the top of the screen and the strip hangs below it.
    agent.Click(IDC_SBTN_MAX1);
    ASSERT_TRUE(WaitFor([&] { return agent.Shows(IDC_SBTN_MAX3); }));
    PostMessageA(agent.Main(), WM_COMMAND, kActionCommandBase + kActThumb, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(strip); }));
    EXPECT_EQ(ScreenRect(strip).top, ScreenRect(agent.Control(IDC_PNL_TASK)).bottom);
}

// The desktop in normal size holds 20 icons a page: up to 20 need no page
// strip, the 21st does.
TEST_F(PagesBoardDockingTest, TwentyIconsFillOnePageAndTheTwentyFirstBringsThePageButton) {
    StoreFarm(EmulatorFarm(0));
    Agent agent;
    struct Case {
        const char* user;
        std::size_t items;
        std::size_t shown;
        bool button;
    };
    for (const Case& c : {Case{"grace", 16, 16, false}, Case{"henry", 20, 20, false}, Case{"irene", 21, 20, true}}) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(agent.WaitLogonView());
        agent.LogOn(c.user, "secret");
        ASSERT_TRUE(agent.WaitDesktopView());
        EXPECT_TRUE(WaitFor([&] { return ShownPage(agent.Main()).size() == c.shown; }))
            << ShownPage(agent.Main()).size() << " of " << c.items;
        WaitIdle(agent.Main());
        EXPECT_EQ(agent.Shows(IDC_SBTN_THUMB), c.button);
        PostMessageA(agent.Main(), WM_COMMAND, kActionCommandBase + kActLogout, 0);
    }
}

// A logon made while maximised shows every icon on one page; restored, the
// window needs pages, and the way to them.
TEST_F(PagesBoardDockingTest, RestoringTheWindowAfterAMaximisedLogonBringsThePageButton) {
    StoreFarm(EmulatorFarm(0));
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    PostMessageA(agent.Main(), WM_COMMAND, kActionCommandBase + kActMaxOrRestor, 0);
    ASSERT_TRUE(WaitFor([&] { return agent.Shows(IDC_SBTN_MAX2); }));
    agent.LogOn("dave", "secret");
    ASSERT_TRUE(agent.WaitDesktopView());
    EXPECT_TRUE(WaitFor([&] { return ShownPage(agent.Main()).size() == 43; })) << ShownPage(agent.Main()).size();
    WaitIdle(agent.Main());
    EXPECT_FALSE(agent.Shows(IDC_SBTN_THUMB));

    PostMessageA(agent.Main(), WM_COMMAND, kActionCommandBase + kActMaxOrRestor, 0);
    EXPECT_TRUE(WaitFor([&] { return ShownPage(agent.Main()).size() == 20; }));
    WaitIdle(agent.Main());
    EXPECT_TRUE(agent.Shows(IDC_SBTN_THUMB));
}

TEST_F(PagesBoardDockingTest, TheBoardOpensTheFarmsPageForTheUserThroughTheBrowserControl) {
    const std::string record = Env("KEL_BROWSER_RECORD");
    DeleteFileA(record.c_str());
    StoreFarm(EmulatorFarm(0));
    {
        // A farm without a board leaves the action off.
        Agent agent;
        ASSERT_TRUE(agent.WaitLogonView());
        agent.LogOn("alice", "secret");
        ASSERT_TRUE(agent.WaitDesktopView());
        // The board window is made at start, hidden; the command is sent,
        // so that it has been handled when the send returns.
        HWND board = FindWindowA(Wnd::ClassName(), "frmBoard");
        ASSERT_NE(board, nullptr);
        DWORD_PTR ignored = 0;
        ASSERT_NE(SendMessageTimeoutA(agent.Main(), WM_COMMAND, kActionCommandBase + kActBoard, 0, SMTO_ABORTIFHUNG,
                                      kAgentWaitMs, &ignored),
                  0);
        EXPECT_FALSE(IsWindowVisible(board));
        EXPECT_EQ(GetFileAttributesA(record.c_str()), INVALID_FILE_ATTRIBUTES);
        // The next start must find this one gone, not hand its request over.
        PostMessageA(agent.Main(), WM_CLOSE, 0, 0);
        EXPECT_EQ(agent.process().WaitExit(kAgentWaitMs), 0u);
    }
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.LogOn("a b&c", "secret");
    ASSERT_TRUE(agent.WaitDesktopView());
    // No action: a farm with a board shows it by itself after logon unless
    // the settings turned that off.
    HWND board = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (board = FindWindowA(Wnd::ClassName(), "frmBoard")) && IsWindowVisible(board); }));
    RECT client{};
    GetClientRect(board, &client);
    EXPECT_EQ(client.right, 581);
    EXPECT_EQ(client.bottom, 388);
    EXPECT_TRUE(IsTopmost(board));

    const std::string address = EmulatorFarmAddress() + "/AgentBoard.XGI?cmd=UserLogin&user=a%20b%26c";
    std::string sent;
    EXPECT_TRUE(WaitFor([&] { return (sent = ScratchFolder::Read(record)) == address + "\n"; })) << sent;
    // The control fetched the page from the farm.
    EXPECT_TRUE(WaitFor([&] {
        return ScratchFolder::Read(Env("KEL_FARM_LOG")).find(">>> GET /AgentBoard.XGI?cmd=UserLogin&user=a%20b%26c ") !=
               std::string::npos;
    }));
}

TEST_F(PagesBoardDockingTest, TheWindowDocksAtEachEdgeSlidesOutAndBackAndIsTopmostOnlyWhileDocked) {
    Agent agent;
    HWND main = agent.Main();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main); }));
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int width = 440, height = 362, edge = 3;
    EXPECT_FALSE(IsTopmost(main));

    // Top: dragged up to 5 pixels below the edge.
    DragBy(main, 0, -(ScreenRect(main).top - 5));
    EXPECT_TRUE(IsTopmost(main));
    // Into the strip, out of the window, into the strip again.
    MovePointer(ScreenRect(main).left + width / 2, 1);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == 0; }, 3000)) << ScreenRect(main).top;
    MovePointer(screenWidth / 2, 700);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == edge - height; }, 3000)) << ScreenRect(main).top;
    MovePointer(ScreenRect(main).left + width / 2, 1);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == 0; }, 3000)) << ScreenRect(main).top;

    // Shown from the tray, or by a second start, while slid out: still
    // docked, so still on top, and it slides out again.
    MovePointer(screenWidth / 2, 700);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == edge - height; }, 3000)) << ScreenRect(main).top;
    SendMessageTimeoutA(main, WM_USER + 1000, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    EXPECT_EQ(ScreenRect(main).top, 0);
    EXPECT_TRUE(IsTopmost(main)) << "shown docked but under the other windows";
    MovePointer(ScreenRect(main).left + width / 2, 100);
    MovePointer(screenWidth / 2, 700);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == edge - height; }, 3000)) << ScreenRect(main).top;

    // Maximised it is docked nowhere; restored to the edge it is docked again.
    MovePointer(ScreenRect(main).left + width / 2, 1);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == 0; }, 3000)) << ScreenRect(main).top;
    // Each click's handler has run to its end once the window answers.
    const auto settle = [&] { SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr); };
    agent.Click(IDC_SBTN_MAX1);
    ASSERT_TRUE(WaitFor([&] { return agent.Shows(IDC_SBTN_MAX2); }));
    settle();
    EXPECT_FALSE(IsTopmost(main));
    agent.Click(IDC_SBTN_MAX2);
    ASSERT_TRUE(WaitFor([&] { return agent.Shows(IDC_SBTN_MAX1); }));
    settle();
    EXPECT_EQ(ScreenRect(main).top, 0);
    EXPECT_TRUE(IsTopmost(main)) << "restored to the edge but under the other windows";
    MovePointer(screenWidth / 2, 700);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == edge - height; }, 3000)) << ScreenRect(main).top;
    MovePointer(ScreenRect(main).left + width / 2, 1);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).top == 0; }, 3000)) << ScreenRect(main).top;

    // Pulled away from the edge it is an ordinary window again.
    DragBy(main, 30 - ScreenRect(main).left, 150);
    EXPECT_EQ(ScreenRect(main).top, 150);
    EXPECT_EQ(ScreenRect(main).left, 30);
    EXPECT_FALSE(IsTopmost(main));
    MovePointer(screenWidth / 2, 900);
    Sleep(500);
    EXPECT_EQ(ScreenRect(main).top, 150) << "an undocked window does not slide";

    // Left: moved to 6 pixels from the edge.
    DragBy(main, -24, 0);
    EXPECT_TRUE(IsTopmost(main));
    MovePointer(1, ScreenRect(main).top + height / 2);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).left == 0; }, 3000)) << ScreenRect(main).left;
    MovePointer(screenWidth / 2, 900);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).left == edge - width; }, 3000)) << ScreenRect(main).left;
    MovePointer(1, ScreenRect(main).top + height / 2);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).left == 0; }, 3000)) << ScreenRect(main).left;

    // Right, from 30 pixels away to 6. The rounded region leaves out the
    // window's last column, so the pointer goes one further in.
    DragBy(main, screenWidth - width - 30, 0);
    EXPECT_EQ(ScreenRect(main).right, screenWidth - 30);
    EXPECT_FALSE(IsTopmost(main));
    DragBy(main, 24, 0);
    EXPECT_TRUE(IsTopmost(main));
    MovePointer(screenWidth - 2, ScreenRect(main).top + height / 2);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).right == screenWidth; }, 3000)) << ScreenRect(main).right;
    MovePointer(screenWidth / 2, 900);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).left == screenWidth - edge; }, 3000)) << ScreenRect(main).left;
    MovePointer(screenWidth - 2, ScreenRect(main).top + height / 2);
    EXPECT_TRUE(WaitFor([&] { return ScreenRect(main).right == screenWidth; }, 3000)) << ScreenRect(main).right;
}
