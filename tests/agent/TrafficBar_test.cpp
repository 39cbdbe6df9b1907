// KelAgent's floating traffic bar under Wine: where it appears, what it shows
// of a session client's records, and its switch in the start menu.
#include "TrafficHarness.h"

#include <functional>

#include "IniFile.h"
#include "SessionTraffic.h"
#include "UnitClientMain.h"
#include "Wnd.h"
#include "uShareMemCommon.h"

namespace {

// The main window's command ids: this base plus the action's index.
constexpr int kActionCommandBase = 40000;

void SendTraffic(HWND bar, std::int64_t sent, std::int64_t received) {
    TSessionTraffic record;
    record.SessionID = "sid00000021";
    record.SessionNumber = "21";
    record.ServerName = "srv";
    record.SentDelta = sent;
    record.RecvDelta = received;
    const SessionTrafficBytes bytes = EncodeSessionTraffic(record);
    COPYDATASTRUCT copy{SessionTrafficDataTag, static_cast<DWORD>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(bar, WM_COPYDATA, SessionTrafficWParam, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                        5000, &ignored);
}

bool SpeedBarSetting() {
    IniFile farms;
    farms.LoadFromFile(GetAppDataDir() + "Farms.ini");
    return farms.ReadBool("ClientSet", "SpdFrm", true);
}

void ToggleBar(HWND main) {
    PostMessageA(main, WM_COMMAND, kActionCommandBase + static_cast<int>(ActionId::actSspdfm), 0);
}

}  // namespace

TEST_F(AgentTest, TheTrafficBarShowsUnderTheWindowWithTheSessionsTraffic) {
    TShareMem block;
    Agent agent;
    ASSERT_NE(agent.Main(), nullptr);
    HWND bar = WaitForBar(block);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(bar) != FALSE; }));
    char className[32] = {};
    GetClassNameA(bar, className, sizeof className);
    EXPECT_STREQ(className, Wnd::ClassName());

    RECT main{}, placed{};
    GetWindowRect(agent.Main(), &main);
    GetWindowRect(bar, &placed);
    EXPECT_EQ(placed.top, main.bottom);
    EXPECT_EQ(placed.right, GetSystemMetrics(SM_CXSCREEN) - GetSystemMetrics(SM_CYBORDER) -
                                GetSystemMetrics(SM_CYEDGE) - GetSystemMetrics(SM_CXHSCROLL));

    const std::vector<HWND> labels = BarLabels(bar);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_TRUE(WaitFor([&] { return WindowText(labels[0]) == "0KB/s" && WindowText(labels[1]) == "0KB/s"; }));
    SendTraffic(bar, 1500, 2048);
    EXPECT_TRUE(WaitFor([&] { return WindowText(labels[0]) == "1.46KB/s"; }, 5000)) << WindowText(labels[0]);
    EXPECT_EQ(WindowText(labels[1]), "2.00KB/s");
    // The next second without records.
    EXPECT_TRUE(WaitFor([&] { return WindowText(labels[0]) == "0KB/s"; }, 5000));
}

TEST_F(AgentTest, TheMenuSwitchHidesTheBarAndTheNextStartKeepsItHidden) {
    TShareMem block;
    HWND firstBar = nullptr;
    {
        Agent agent("KelClient");
        firstBar = WaitForBar(block);
        ASSERT_NE(firstBar, nullptr);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(firstBar) != FALSE; }));
        ToggleBar(agent.Main());
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(firstBar); }));
        EXPECT_TRUE(WaitFor([] { return !SpeedBarSetting(); }));
    }
    // The ended agent took its window out of the block.
    EXPECT_TRUE(WaitFor([&] { return block.GetHandle() == nullptr; }));

    Agent again("KelClient");
    HWND bar = WaitForBar(block);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(again.WaitStarted());
    EXPECT_FALSE(IsWindowVisible(bar));
    ToggleBar(again.Main());
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(bar) != FALSE; }));
    EXPECT_TRUE(WaitFor([] { return SpeedBarSetting(); }));
}

namespace {

// The shown popup menu of the process, once it is there.
HWND WaitMenuOf(DWORD process) {
    HWND menu = nullptr;
    WaitFor([&] { return (menu = WindowOfProcess(process, "#32768")) != nullptr; }, 5000);
    return menu;
}

}  // namespace

// What the pointer does on the bar: a double click shows the main window, a
// right click pops up the start menu where it was, its show-window item first
// and Exit last.
TEST_F(AgentTest, TheBarsClicksShowTheMainWindowAndTheStartMenu) {
    TShareMem block;
    // The bar's own point of the clicks.
    constexpr int kX = 20, kY = 16;
    auto rightClick = [](HWND bar) {
        PostMessageA(bar, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(kX, kY));
        PostMessageA(bar, WM_RBUTTONUP, 0, MAKELPARAM(kX, kY));
    };
    struct Click {
        const char* what;
        std::function<void(HWND bar, DWORD process)> click;
        std::function<bool(Agent&)> done;
    } clicks[] = {
        {"double click",
         [](HWND bar, DWORD) {
             PostMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kX, kY));
             PostMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(kX, kY));
             PostMessageA(bar, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(kX, kY));
             PostMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(kX, kY));
         },
         [](Agent& agent) { return IsWindowVisible(agent.Main()) != FALSE; }},
        // The first item of the right click's menu shows the main window...
        {"right click, first item",
         [&](HWND bar, DWORD process) {
             rightClick(bar);
             HWND menu = WaitMenuOf(process);
             ASSERT_NE(menu, nullptr);
             // ...and the menu opens where the click was.
             RECT at{}, placed{};
             GetWindowRect(bar, &at);
             GetWindowRect(menu, &placed);
             EXPECT_EQ(placed.left, at.left + kX);
             EXPECT_EQ(placed.top, at.top + kY);
             PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
             PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
         },
         [](Agent& agent) { return IsWindowVisible(agent.Main()) != FALSE; }},
        // ...and its last item ends the program.
        {"right click, last item",
         [&](HWND bar, DWORD process) {
             rightClick(bar);
             HWND menu = WaitMenuOf(process);
             ASSERT_NE(menu, nullptr);
             PostMessageA(menu, WM_KEYDOWN, VK_UP, 0);
             PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
         },
         [](Agent& agent) { return agent.process().WaitExit(0) == 0; }},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        // Started for the session clients only: the main window stays hidden.
        Agent agent("KelClient");
        HWND bar = WaitForBar(block);
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(bar) != FALSE; }));
        ASSERT_TRUE(agent.WaitStarted());
        ASSERT_FALSE(IsWindowVisible(agent.Main()));
        ASSERT_FALSE(c.done(agent));
        // Away from the screen's edge, where a menu opens whole at its point.
        SetWindowPos(bar, nullptr, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(WaitFor([&] {
            RECT r{};
            GetWindowRect(bar, &r);
            return r.left == 200 && r.top == 200;
        }));
        const DWORD process = ProcessOf(agent.Main());
        c.click(bar, process);
        EXPECT_TRUE(WaitFor([&] { return c.done(agent); }, 5000));
        // A menu left open, with its sub-menus, would keep the program from ending.
        for (int i = 0; i < 4; ++i) {
            HWND menu = WindowOfProcess(process, "#32768");
            if (!menu) break;
            PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            WaitFor([&] { return !IsWindowVisible(menu); }, 5000);
        }
    }
}
