/*
 * Drives a real popup menu on a visible owner window to check three things: owner-drawn items are
 * measured through the menu's callback; a chosen item's command runs once the menu has closed, and
 * its exception is reported instead of escaping; and the owner ignores measure messages not tied
 * to an open menu. Popup runs its own message loop, so timers either close the menu or post keys
 * to it.
 */
#include "CapturedExceptions.h"
#include "Controls.h"
#include "Menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MenuTest : public testing::Test {
protected:
    // Each test gets a fresh visible popup owner; if Create fails, the ASSERT stops the test here,
    // before any menu is shown.
    void SetUp() override {
        Wnd::CreateArgs args;
        args.title = "menu owner";
        args.style = WS_POPUP | WS_VISIBLE;
        args.x = args.y = 50;
        args.width = args.height = 100;
        ASSERT_NE(owner.Create(args), nullptr);
    }

    // Gathers exceptions that commands throw, so a test can check their count and message text.
    CapturedExceptions captured;
    Wnd owner;
};

TEST_F(MenuTest, OwnerDrawnItemsAreMeasuredThroughTheCallback) {
    Menu menu;
    std::vector<std::string> measured;
    menu.onDrawItem = [](const MenuItem& item, const DRAWITEMSTRUCT& draw) { Menu::DrawItemDefault(item, draw); };
    // Checks that the menu hands over nonzero default sizes before the callback overrides the
    // height.
    menu.onMeasureItem = [&](const MenuItem& item, MEASUREITEMSTRUCT& measure) {
        measured.push_back(item.text);
        EXPECT_GT(measure.itemWidth, 0u);
        EXPECT_GT(measure.itemHeight, 0u);
        measure.itemHeight = 30;
    };
    menu.Add("Show").isDefault = true;
    // Invisible items and separators are not measured, so only Show and Exit should reach the
    // callback.
    menu.Add("Hidden").visible = false;
    menu.AddSeparator();
    menu.Add("Exit");
    // The menu's own loop runs this timer; closing the menu ends Popup.
    Timer closer(50, [] { EndMenu(); });
    ASSERT_TRUE(closer.Start());
    // The menu is closed without a choice, so Popup reports false.
    EXPECT_FALSE(menu.Popup(owner.Handle(), 60, 60));
    EXPECT_EQ(measured, (std::vector<std::string>{"Show", "Exit"}));
}

TEST_F(MenuTest, ChosenItemRunsAfterTheMenuClosed) {
    Menu menu;
    int first = 0;
    int second = 0;
    menu.Add("First", [&] { ++first; });
    menu.Add("Second", [&] {
        ++second;
        throw std::runtime_error("command failed");
    });
    Timer chooser(50, [&] {
        // Stops itself first, so the three keys are posted only once.
        chooser.Stop();
        for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageA(owner.Handle(), WM_KEYDOWN, key, 0);
    });
    ASSERT_TRUE(chooser.Start());
    // Two downs land on Second, and Return chooses it, so Popup reports true.
    EXPECT_TRUE(menu.Popup(owner.Handle(), 60, 60));
    // The command runs after Popup's loop ends, and only the chosen one: First never runs, and
    // Second's exception is captured instead of leaving Popup.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_EQ(captured.reports.size(), 1u);
    EXPECT_EQ(captured.reports[0].what, "command failed");
}

TEST_F(MenuTest, OwnerIgnoresMenuMessagesThatAreNotFromAnOpenMenu) {
    Menu menu;
    menu.onDrawItem = Menu::DrawItemDefault;
    MenuItem& stale = menu.Add("Stale");
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    // itemData points at an item of a menu that was never popped up, so the owner must leave the
    // message unanswered.
    measure.itemData = reinterpret_cast<ULONG_PTR>(&stale);
    EXPECT_EQ(SendMessageA(owner.Handle(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), 0);
    // Width untouched proves the measure callback path was not taken.
    EXPECT_EQ(measure.itemWidth, 0u);
}

}  // namespace
