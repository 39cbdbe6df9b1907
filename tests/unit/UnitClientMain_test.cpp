/*
 * Covers the main window's rules as plain functions of numbers and strings. These are the action
 * table with its enabled, checked and shortcut state, and the two-way mapping between stored
 * arrangement and sort numbers and their radio actions. They also include the start argument that
 * hides the window, the rectangles of the normal and maximised layouts, and how language-file
 * patterns are filled with one value.
 */
#include "UnitClientMain.h"
#include "MainLayout.h"
#include "UnitAppsManager.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(ClientMainActions, TableIsInListOrderWithUniqueNamesAndLanguageKeys) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < ActionCount; ++i) {
        const ActionDef& def = Actions()[i];
        // Each action's id must equal its index in Actions(), so an id can index the table
        // directly.
        EXPECT_EQ(static_cast<std::size_t>(def.id), i) << def.name;
        EXPECT_TRUE(names.insert(def.name).second) << def.name;
    }
    // A caption key is Agent_ plus the action name, and a hint key adds Hint to that.
    EXPECT_EQ(ActionCaptionKey(ActionId::actRefresh), "Agent_actRefresh");
    EXPECT_EQ(ActionHintKey(ActionId::actRefresh), "Agent_actRefreshHint");
    EXPECT_EQ(ActionHintKey(ActionId::actMaxOrRestor), "Agent_actMaxOrRestorHint");
    EXPECT_STREQ(Actions().front().name, "actIconList");
}

TEST(ClientMainActions, BoardAndFileTypesStartDisabledAndShortcutsAreSet) {
    const TActionStates states;
    for (const ActionDef& def : Actions()) {
        const bool disabled = def.id == ActionId::actBoard || def.id == ActionId::actLocalFileExt;
        // A fresh TActionStates enables every action except the board and local file type actions.
        EXPECT_EQ(states.Enabled(def.id), !disabled) << def.name;
    }
    struct Case {
        ActionId id;
        unsigned modifiers;
        char key;
    };
    for (const Case& c : {Case{ActionId::actSetting, ShortcutCtrl, 'S'},
                          Case{ActionId::actLogout, ShortcutCtrl | ShortcutAlt, 'L'},
                          Case{ActionId::actExit, ShortcutCtrl | ShortcutAlt, 'X'}}) {
        EXPECT_EQ(ActionOf(c.id).shortcut.modifiers, c.modifiers) << ActionOf(c.id).name;
        EXPECT_EQ(ActionOf(c.id).shortcut.key, c.key) << ActionOf(c.id).name;
    }
    int withShortcut = 0;
    for (const ActionDef& def : Actions()) withShortcut += def.shortcut.key != 0;
    // Only the three actions checked above have a shortcut key.
    EXPECT_EQ(withShortcut, 3);
}

TEST(ClientMainActions, RadioGroupsMarkOneAndLeaveTheOtherGroupAlone) {
    TActionStates states;
    // Arrangement and sort actions form two separate radio groups: checking AtNone clears AtTop in
    // its own group but leaves ByType checked, and ByName then clears ByType.
    states.CheckInGroup(ActionId::actListAtTop);
    states.CheckInGroup(ActionId::actListByType);
    states.CheckInGroup(ActionId::actListAtNone);
    EXPECT_TRUE(states.Checked(ActionId::actListAtNone));
    EXPECT_FALSE(states.Checked(ActionId::actListAtTop));
    EXPECT_FALSE(states.Checked(ActionId::actListAtLeft));
    EXPECT_TRUE(states.Checked(ActionId::actListByType));
    states.CheckInGroup(ActionId::actListByName);
    EXPECT_FALSE(states.Checked(ActionId::actListByType));
    EXPECT_TRUE(states.Checked(ActionId::actListByName));
    EXPECT_TRUE(states.Checked(ActionId::actListAtNone));
}

TEST(ClientMainActions, ArrangementAndSortNumbersMapBothWays) {
    struct Case {
        int number;
        ActionId action;
    };
    for (const Case& c : {Case{0, ActionId::actListAtLeft}, Case{1, ActionId::actListAtTop},
                          Case{2, ActionId::actListAtRight}, Case{3, ActionId::actListAtBottom},
                          Case{4, ActionId::actListAtNone}}) {
        // Arrangement numbers 0 to 4 stand for left, top, right, bottom and none, and they map in
        // both directions.
        EXPECT_EQ(ArrangementAction(c.number), c.action) << c.number;
        EXPECT_EQ(ArrangementOf(c.action), c.number) << c.number;
    }
    // "Keep" and values from a damaged setting mark the left columns.
    for (int stored : {5, -1, 99}) EXPECT_EQ(ArrangementAction(stored), ActionId::actListAtLeft) << stored;
    for (const Case& c : {Case{0, ActionId::actListByName}, Case{1, ActionId::actListByID},
                          Case{2, ActionId::actListByType}}) {
        EXPECT_EQ(SortAction(c.number), c.action) << c.number;
        EXPECT_EQ(SortKeyOf(c.action), c.number) << c.number;
    }
    // An unknown sort number falls back to sort by id, and asking an action for the number of a
    // group it is not in gives -1.
    EXPECT_EQ(SortAction(7), ActionId::actListByID);
    EXPECT_EQ(ArrangementOf(ActionId::actListByName), -1);
    EXPECT_EQ(SortKeyOf(ActionId::actListAtLeft), -1);
    EXPECT_FALSE(IsArrangementAction(ActionId::actRefresh));
    EXPECT_FALSE(IsSortAction(ActionId::actRefresh));
}

TEST(ClientMainStart, OnlyAnExactKelClientFirstArgumentStartsHidden) {
    struct Case {
        std::vector<const char*> argv;
        bool hidden;
    };
    const Case cases[] = {
        {{"KelAgent.exe"}, false},
        {{"KelAgent.exe", "KelClient"}, true},
        {{"KelAgent.exe", "KelClient", "more"}, true},
        {{"KelAgent.exe", "kelclient"}, false},
        {{"KelAgent.exe", "KELCLIENT"}, false},
        {{"KelAgent.exe", "KelClient "}, false},
        {{"KelAgent.exe", "other", "KelClient"}, false},
        {{"KelAgent.exe", ""}, false},
    };
    // Only argv[1] is compared, case-sensitively and without trimming; later arguments are
    // ignored, and argc 0 with a null argv does not start hidden.
    for (const Case& c : cases)
        EXPECT_EQ(StartsHidden(static_cast<int>(c.argv.size()), c.argv.data()), c.hidden)
            << (c.argv.size() > 1 ? c.argv[1] : "(none)");
    EXPECT_FALSE(StartsHidden(0, nullptr));
}

TEST(ClientMainGeometry, NormalWindowSitsAtTheRightEdge) {
    // The window is 440 by 362 at top 11, with its right edge on the screen's right edge: 1024 -
    // 440 = 584.
    EXPECT_EQ(NormalWindowBounds(1024), (FormRect{584, 11, 440, 362}));
    EXPECT_EQ(NormalWindowBounds(1920), (FormRect{1480, 11, 440, 362}));
}

TEST(ClientMainGeometry, MaximisedUsesTheWorkAreaOrTheFullScreen) {
    const FormRect work{0, 0, 1024, 738};
    // With the work area requested and not empty, it is used as is; otherwise the full screen size
    // is used.
    EXPECT_EQ(MaximisedBounds(true, work, 1024, 740), work);
    EXPECT_EQ(MaximisedBounds(false, work, 1024, 740), (FormRect{0, 0, 1024, 740}));
    // A work area the system reports as empty is no area.
    EXPECT_EQ(MaximisedBounds(true, FormRect{}, 800, 580), (FormRect{0, 0, 800, 580}));
}

TEST(ClientMainGeometry, DesktopAndTaskPanelByModeAndView) {
    struct Case {
        WindowMode mode;
        MainView view;
        int width, height;
        FormRect desktop, task;
    };
    const Case cases[] = {
        {WindowMode::Normal, MainView::Logon, 440, 362, {20, 30, 400, 272}, {21, 302, 401, 25}},
        {WindowMode::Normal, MainView::Desktop, 440, 362, {20, 30, 400, 247}, {21, 302, 401, 25}},
        {WindowMode::Maximised, MainView::Desktop, 1024, 738, {0, 25, 1024, 713}, {0, 0, 1024, 25}},
        {WindowMode::Maximised, MainView::Logon, 1024, 738, {0, 25, 1024, 713}, {0, 0, 1024, 25}},
        {WindowMode::Maximised, MainView::Desktop, 300, 10, {0, 25, 300, 0}, {0, 0, 300, 25}},
    };
    // The normal logon picture is 400 by 272, and the desktop view takes off the task panel's 25
    // pixels, giving 247. Maximised, the task panel spans the top 25 rows and the picture the
    // rest: 738 - 25 = 713, or 0 when the window is shorter than the panel.
    const MainPlaces places = RealMainPlaces();
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopPictureRect(places, c.mode, c.view, c.width, c.height), c.desktop)
            << c.width << "x" << c.height;
        EXPECT_EQ(TaskPanelRect(places, c.mode, c.width), c.task) << c.width;
    }
    EXPECT_EQ(places.login, (FormRect{72, 56, 296, 207}));
    // The info panel keeps 20 pixels to its right and 61 below it: 440 - 231 - 189 = 20 and 362 -
    // 180 - 121 = 61. At 1024 by 738 that places it at 815, 556.
    EXPECT_EQ(InfoPanelRect(places, 440, 362), (FormRect{231, 180, 189, 121}));
    // Anchored right and bottom.
    EXPECT_EQ(InfoPanelRect(places, 1024, 738), (FormRect{815, 556, 189, 121}));
}

// The desktop view shortens the picture by the task panel's height; the icons
// must not lose their last row with it.
TEST(ClientMainGeometry, TheIconAreaHoldsTwentyIconsAPageInBothNormalViews) {
    struct Case {
        WindowMode mode;
        MainView view;
        int width, height;
        int capacity;
    };
    const Case cases[] = {
        {WindowMode::Normal, MainView::Logon, 440, 362, 20},
        {WindowMode::Normal, MainView::Desktop, 440, 362, 20},
        {WindowMode::Maximised, MainView::Desktop, 1024, 738, 14 * 10},
    };
    const MainPlaces places = RealMainPlaces();
    for (const Case& c : cases) {
        const FormRect picture = DesktopPictureRect(places, c.mode, c.view, c.width, c.height);
        const FormRect area = AppsAreaRect(places, c.mode, c.width, c.height);
        // PageCapacity counts the icons that fit in the area: both normal views must give 20 and
        // the maximised view 140.
        EXPECT_EQ(PageCapacity(DesktopRect{area.left, area.top, area.Right(), area.Bottom()}), c.capacity)
            << static_cast<int>(c.view) << " " << c.width;
        // The icons start on the picture and never reach into the task panel.
        EXPECT_EQ(area.left, picture.left);
        EXPECT_EQ(area.top, picture.top);
        const FormRect task = TaskPanelRect(places, c.mode, c.width);
        // Two vertical ranges overlap when each starts before the other ends, and the icon area
        // and the task panel must not.
        EXPECT_FALSE(area.top < task.Bottom() && task.top < area.Bottom());
    }
}

TEST(ClientMainGeometry, StartMenuOpensAboveTheTaskPanelOrBelowItWhenMaximised) {
    // 11 items, 19-pixel menu rows: 9 rows above the panel.
    EXPECT_EQ(StartMenuTop(WindowMode::Normal, 313, 25, 19, 11), 313 - 19 * 9);
    // Maximised, the menu opens one pixel below the panel's bottom edge at 25.
    EXPECT_EQ(StartMenuTop(WindowMode::Maximised, 0, 25, 19, 11), 26);
}

TEST(ClientMainTexts, PatternsAreFilledSafely) {
    EXPECT_EQ(TrayHint(false, "Not logged on", "Logged on as %s", "anna"), "Not logged on");
    EXPECT_EQ(TrayHint(true, "Not logged on", "Logged on as %s", "anna"), "Logged on as anna");
    // A language file's stray conversions never read past the one value.
    EXPECT_EQ(TrayHint(true, "", "%s %s %d %n", "anna"), "anna  %d %n");
    // InfoText puts the number into the first conversion whatever its letter, copies later
    // conversions as they are and turns %% into %, so %s / %d %% with 3 gives 3 / %d %.
    EXPECT_EQ(InfoText("%d applications", 12), "12 applications");
    EXPECT_EQ(InfoText("%s / %d %%", 3), "3 / %d %");
    EXPECT_EQ(SspdfmCaptionKey(true), "Agent_actSspdfmHide");
    EXPECT_EQ(SspdfmCaptionKey(false), "Agent_actSspdfmShow");
}

TEST(ClientMainTexts, NoFarmOnlyWithoutNameHostAndPort) {
    // A farm counts as missing only when both name and host are empty and the port is 0; any one
    // of them set makes it a farm.
    EXPECT_TRUE(HasNoFarm("", "", 0));
    EXPECT_FALSE(HasNoFarm("Farm", "", 0));
    EXPECT_FALSE(HasNoFarm("", "10.0.0.1", 0));
    EXPECT_FALSE(HasNoFarm("", "", 80));
}
