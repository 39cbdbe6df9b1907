/*
 * Tests the notification-area icon wrapper against the real shell: after TrayIcon::Create, each
 * Show, Hide, SetTip and SetIcon must reach the shell, and destroying the object removes its
 * notify window. Mouse messages arrive as the callback message and become down, up, click and
 * double-click handler calls with the cursor position. The fixture creates a visible icon with the
 * stock application icon and records every handler call in events for the checks.
 */
#include "CapturedExceptions.h"
#include "TrayIcon.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

HICON AppIcon() { return LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION)); }

// Asks the shell about the icon directly: a modify succeeds only for an icon it holds.
bool ShellHolds(HWND window) {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    // This matches the icon id that the fixture's Mouse helper passes as wParam.
    data.uID = 1;
    data.uFlags = 0;
    return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

struct Event {
    std::string kind;
    MouseButton button;
    POINT pos;
};

class TrayIconTest : public testing::Test {
protected:
    void SetUp() override {
        TrayIcon::CreateArgs args;
        args.icon = AppIcon();
        args.tip = "Agent";
        args.visible = true;
        ASSERT_TRUE(tray->Create(args));
        auto record = [this](const char* kind) {
            return [this, kind](MouseButton button, POINT pos) { events.push_back({kind, button, pos}); };
        };
        tray->onClick = record("click");
        tray->onDoubleClick = record("double");
        tray->onButtonDown = record("down");
        tray->onButtonUp = record("up");
    }

    void Mouse(UINT message) {
        // SendMessage runs the tray's window procedure before returning, so the handlers have
        // fired by the time Mouse returns; wParam is the icon id and lParam the mouse message.
        SendMessageA(tray->NotifyWindow(), TrayIcon::kCallbackMessage, 1, static_cast<LPARAM>(message));
    }

    CapturedExceptions captured;
    // Members are destroyed in reverse order of declaration, so tray goes before captured.
    std::unique_ptr<TrayIcon> tray = std::make_unique<TrayIcon>();
    std::vector<Event> events;
};

TEST_F(TrayIconTest, AddModifyAndDeleteReachTheShell) {
    EXPECT_TRUE(tray->IsShown());
    EXPECT_TRUE(ShellHolds(tray->NotifyWindow()));
    EXPECT_TRUE(tray->SetTip("Logged on"));
    EXPECT_TRUE(tray->SetIcon(AppIcon()));
    EXPECT_TRUE(tray->Hide());
    EXPECT_FALSE(tray->IsShown());
    EXPECT_FALSE(ShellHolds(tray->NotifyWindow()));
    EXPECT_TRUE(tray->Show());
    EXPECT_TRUE(ShellHolds(tray->NotifyWindow()));
    HWND window = tray->NotifyWindow();
    // Destroying the TrayIcon also destroys its notify window.
    tray.reset();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(TrayIconTest, TipIsCutToTheShellsCapacity) {
    // 127 is the 128-character tip field of NOTIFYICONDATAA less its terminating NUL.
    EXPECT_EQ(TrayIcon::TipCapacity(), 127u);
    EXPECT_TRUE(tray->SetTip(std::string(300, 't')));
    EXPECT_EQ(tray->Tip(), std::string(127, 't'));
    EXPECT_TRUE(ShellHolds(tray->NotifyWindow()));
}

TEST(TrayIconTip, CutNeverSplitsADoubleByteCharacter) {
    const std::string ni = "\xc4\xe3";  // one character in code page 936
    struct Case {
        std::string tip;
        size_t capacity;
        std::string expected;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"a" + ni, 3, "a" + ni},
        {"a" + ni, 2, "a"},
        {ni + ni, 3, ni},
        {"ab\xc4", 5, "ab\xc4"},  // a lone lead byte at the end is one byte
        {"", 4, ""},
    };
    // Under code page 936 a lead byte and its trail byte are kept or dropped together, so a
    // two-byte character after a does not fit in 2 bytes.
    for (const Case& c : cases) EXPECT_EQ(TrayIcon::CutTip(c.tip, c.capacity, 936), c.expected) << c.tip;
    // Code page 1252 has no lead bytes, so the same input is cut at exactly 2 bytes.
    EXPECT_EQ(TrayIcon::CutTip("a" + ni, 2, 1252), "a\xc4");
}

TEST_F(TrayIconTest, MouseEventsCarryButtonAndCursorPosition) {
    POINT cursor{};
    GetCursorPos(&cursor);
    Mouse(WM_RBUTTONDOWN);
    Mouse(WM_RBUTTONUP);
    Mouse(WM_LBUTTONDBLCLK);
    Mouse(WM_MBUTTONUP);  // a release without a press is no click
    Mouse(WM_MOUSEMOVE);
    // Right down and up yield down, up and a click; the double-click message yields only double;
    // the lone middle release yields only up; the move yields nothing. That makes five events.
    ASSERT_EQ(events.size(), 5u);
    const std::pair<const char*, MouseButton> expected[] = {{"down", MouseButton::Right},
                                                            {"up", MouseButton::Right},
                                                            {"click", MouseButton::Right},
                                                            {"double", MouseButton::Left},
                                                            {"up", MouseButton::Middle}};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].first) << i;
        EXPECT_EQ(events[i].button, expected[i].second) << i;
        // Every event carries the cursor position read before the messages were sent; nothing
        // comes from the message itself.
        EXPECT_EQ(events[i].pos.x, cursor.x);
        EXPECT_EQ(events[i].pos.y, cursor.y);
    }
}

TEST_F(TrayIconTest, ComesBackWhenTheTaskbarIsCreatedAgain) {
    // What a restarting shell does: it forgets the icon, then announces itself.
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray->NotifyWindow();
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
    // The tray must answer the shell's registered TaskbarCreated broadcast by adding its icon
    // again.
    SendMessageA(tray->NotifyWindow(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(ShellHolds(tray->NotifyWindow()));
    EXPECT_TRUE(tray->IsShown());
}

TEST_F(TrayIconTest, WithoutAnIconNothingIsShown) {
    TrayIcon bare;
    TrayIcon::CreateArgs args;
    args.tip = "remote";
    EXPECT_TRUE(bare.Create(args));
    // Create succeeds without an icon, but Show refuses until SetIcon supplies one.
    EXPECT_FALSE(bare.Show());
    EXPECT_FALSE(ShellHolds(bare.NotifyWindow()));
    EXPECT_TRUE(bare.SetIcon(AppIcon()));
    EXPECT_TRUE(bare.Show());
    EXPECT_TRUE(ShellHolds(bare.NotifyWindow()));
}

TEST_F(TrayIconTest, CanBeFreedFromItsOwnClickHandler) {
    HWND window = tray->NotifyWindow();
    // The handler hands the tray to DeleteLater, so the window must outlive the click and go only
    // while later messages are pumped; PumpUntil waits up to 5000 ms.
    tray->onClick = [this](MouseButton, POINT) { DeleteLater(std::move(tray)); };
    Mouse(WM_LBUTTONDOWN);
    Mouse(WM_LBUTTONUP);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 5000));
    // Once the window is gone, the shell no longer holds its icon.
    EXPECT_FALSE(ShellHolds(window));
}

}  // namespace
