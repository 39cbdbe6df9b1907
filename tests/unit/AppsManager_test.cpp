/*
 * Unit tests for the platform-free side of the apps desktop. They cover the grid arithmetic that
 * turns a desktop rectangle into columns, rows and icon positions, and the byte-wise sort keys.
 * They also cover the per-folder paging and settings file kept by AppsDesktopState, and the launch
 * checks for click timing, drag movement, command-line arguments and program choice. The helpers
 * build records and the pointer lists that AppsDesktopState takes, and Shown and Range turn an
 * arrangement into index lists to compare.
 */
#include "IniFile.h"
#include "ScratchFolder.h"
#include "UnitAppsManager.h"
#include "UnitSetting.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// The main window's desktop picture: 400 x 272 at (20, 30).
const DesktopRect kDesktop{20, 30, 420, 302};

// An empty name falls back to the ID, so a record made with only an ID still has a name to sort
// and show.
TAppRecord App(std::string id, std::string parent = {}, std::string name = {}, int type = 0) {
    TAppRecord record;
    record.ID = id;
    record.ParentID = parent;
    record.Name = name.empty() ? id : name;
    record.AppType = type;
    return record;
}

// A folder is a plain record with IsDir set and no parent, so it sits at the top level.
TAppRecord Folder(std::string id) {
    TAppRecord record = App(std::move(id));
    record.IsDir = true;
    return record;
}

// The pointers point into the deque, so the deque must outlive the returned vector and must not
// lose elements while it is used.
std::vector<const TAppRecord*> Pointers(const std::deque<TAppRecord>& records) {
    std::vector<const TAppRecord*> pointers;
    for (const auto& record : records) pointers.push_back(&record);
    return pointers;
}

// The indices that an arrangement shows, in order.
std::vector<std::size_t> Shown(const std::vector<std::optional<AppItemPos>>& places) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i]) shown.push_back(i);
    return shown;
}

// Inclusive at both ends: Range(20, 24) gives five indices.
std::vector<std::size_t> Range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> range;
    for (std::size_t i = first; i <= last; ++i) range.push_back(i);
    return range;
}

// kDesktop is 400 wide and 272 high. With the 70-pixel column step and 66-pixel row step seen in
// the placement test, it fits 5 columns (350) and 4 rows (264), so a page holds 20 icons. Areas
// smaller than one cell, empty or inverted, still report one column and one row.
TEST(AppsGeometry, PageCapacityHoldsAtLeastOneIcon) {
    struct Case {
        DesktopRect area;
        int columns, rows;
    };
    // {0, 0, 1000, 65}: 1000 / 70 gives 14 columns, and a height below one 66-pixel row still
    // gives one row.
    for (const Case& c : {Case{kDesktop, 5, 4}, Case{{0, 0, 69, 65}, 1, 1}, Case{{0, 0, 0, 0}, 1, 1},
                          Case{{50, 50, 10, 10}, 1, 1}, Case{{0, 0, 140, 132}, 2, 2}, Case{{0, 0, 1000, 65}, 14, 1},
                          Case{{INT32_MIN, INT32_MIN, INT32_MAX, 0}, 61356675, 32537631}}) {
        const PageGrid grid = PageGridOf(c.area);
        EXPECT_EQ(grid.Columns, c.columns) << c.area.Right;
        EXPECT_EQ(grid.Rows, c.rows) << c.area.Bottom;
    }
    EXPECT_EQ(PageCapacity(kDesktop), 20);
    // A 30 x 30 area is smaller than one icon cell but still holds one icon.
    EXPECT_EQ(PageCapacity({0, 0, 30, 30}), 1);
}

// 25 items at 20 per page need 2 pages and no items need none. A capacity of 0 is counted as one
// per page, so 3 items give 3 pages.
TEST(AppsGeometry, PageCountRoundsUp) {
    struct Case {
        std::size_t items;
        int capacity, pages;
    };
    for (const Case& c : {Case{25, 20, 2}, Case{0, 20, 0}, Case{20, 20, 1}, Case{21, 20, 2}, Case{1, 1, 1},
                          Case{3, 0, 3}})
        EXPECT_EQ(PageCountOf(c.items, c.capacity), c.pages) << c.items << "/" << c.capacity;
}

TEST(AppsGeometry, PictureIsCentredOverItsLabel) {
    // The 32 x 32 picture sits 14 pixels in from the item's left, centred over the 60-wide label.
    // The label starts where the picture ends, at 72, and is 24 high.
    EXPECT_EQ(AppPictureRect({30, 40}), (DesktopRect{44, 40, 76, 72}));
    EXPECT_EQ(AppLabelRect({30, 40}), (DesktopRect{30, 72, 90, 96}));
}

// Positions start 10 pixels inside the area, at (30, 40) for kDesktop, and step 70 across and 66
// down. Layout 2 starts at 420 - 70 = 350, and layout 3 starts at 302 - 66 = 236.
TEST(AppsGeometry, PlacementFollowsThePreviousIconAndWraps) {
    struct Case {
        int layout;
        std::optional<AppItemPos> previous;
        std::optional<AppItemPos> expected;
    };
    const std::optional<AppItemPos> none;
    for (const Case& c : {
             // columns from the top left; a fifth row would pass the bottom
             Case{0, none, AppItemPos{30, 40}}, Case{0, AppItemPos{30, 40}, AppItemPos{30, 106}},
             Case{0, AppItemPos{30, 238}, AppItemPos{100, 40}},
             // rows from the top left; a sixth column would pass the right edge
             Case{1, none, AppItemPos{30, 40}}, Case{1, AppItemPos{30, 40}, AppItemPos{100, 40}},
             Case{1, AppItemPos{310, 40}, AppItemPos{30, 106}},
             // columns from the top right, moving left
             Case{2, none, AppItemPos{350, 40}}, Case{2, AppItemPos{350, 106}, AppItemPos{350, 172}},
             Case{2, AppItemPos{350, 238}, AppItemPos{280, 40}},
             // rows from the bottom left, moving up
             Case{3, none, AppItemPos{30, 236}}, Case{3, AppItemPos{30, 236}, AppItemPos{100, 236}},
             Case{3, AppItemPos{310, 236}, AppItemPos{30, 170}},
             // 5 places like 0; hidden and unknown layouts place nothing
             Case{5, AppItemPos{30, 238}, AppItemPos{100, 40}}, Case{4, none, none}, Case{9, none, none},
             Case{-1, AppItemPos{30, 40}, none}}) {
        // Only the previous position decides the next one, so each case checks a single step,
        // including the wrap to a new column or row.
        EXPECT_EQ(PlaceAppItem(c.layout, kDesktop, c.previous), c.expected)
            << "layout " << c.layout << " after " << (c.previous ? c.previous->Left : -1) << ","
            << (c.previous ? c.previous->Top : -1);
    }
}

TEST(AppsSorting, KeysCompareBytesAndSignedTypes) {
    struct Case {
        int key;
        std::vector<std::string> names;
        std::vector<int> types;
        std::vector<std::string> expected;
    };
    for (const Case& c : {
             // unsigned bytes: upper case before lower, 0xC4 after ASCII, prefix first
             Case{SortByName, {"b", "\xC4\xE3", "ab", "B", "a"}, {0, 0, 0, 0, 0}, {"B", "a", "ab", "b", "\xC4\xE3"}},
             // equal types keep their order; -1 sorts before 0
             Case{SortByType, {"t2a", "t0a", "t1", "t0b", "t2b", "tm"}, {2, 0, 1, 0, 2, -1},
                  {"tm", "t0a", "t0b", "t1", "t2a", "t2b"}},
             // any other key leaves the order alone
             Case{7, {"c", "a", "b"}, {0, 0, 0}, {"c", "a", "b"}}}) {
        // Every record shares the ID "id", so only the name or the type can decide the order.
        std::vector<TAppRecord> records;
        for (std::size_t i = 0; i < c.names.size(); ++i) records.push_back(App("id", {}, c.names[i], c.types[i]));
        // The lambda maps each element to the record that the key reads; for a vector of records
        // it is the element itself.
        BubbleSortApps(records, c.key, [](const TAppRecord& r) -> const TAppRecord& { return r; });
        std::vector<std::string> order;
        for (const auto& r : records) order.push_back(r.Name.str());
        EXPECT_EQ(order, c.expected) << "key " << c.key;
    }
    // ID sorts the ID, not the name.
    std::vector<TAppRecord> byId{App("20", {}, "a"), App("100", {}, "b"), App("3", {}, "c")};
    // IDs compare as strings byte by byte, and '1' < '2' < '3', so "100" comes before "20" and
    // "3".
    BubbleSortApps(byId, SortById, [](const TAppRecord& r) -> const TAppRecord& { return r; });
    EXPECT_EQ(byId[0].ID, "100");
    EXPECT_EQ(byId[1].ID, "20");
    EXPECT_EQ(byId[2].ID, "3");
}

// Ini() names the settings file inside this test's own ScratchFolder; a test need not write it
// before AppsDesktopState reads it.
class AppsDesktopStateTest : public testing::Test {
protected:
    std::string Ini() const { return scratch.File("Farms.ini"); }
    ScratchFolder scratch;
};

TEST_F(AppsDesktopStateTest, TwentyFiveIconsFillTwoPages) {
    std::deque<TAppRecord> records;
    for (int i = 0; i < 25; ++i) records.push_back(App("app" + std::to_string(i)));
    AppsDesktopState state(Ini());
    state.SetArea(kDesktop);
    const auto items = Pointers(records);
    EXPECT_EQ(state.ItemsPerPage(), 20);
    EXPECT_EQ(state.PageCount(items), 2);

    auto places = state.Arrange(0, "", items);
    EXPECT_EQ(Shown(places), Range(0, 19));
    EXPECT_EQ(places[0], (AppItemPos{30, 40}));
    EXPECT_EQ(places[4], (AppItemPos{100, 40}));  // column 2 after four rows
    // The 20th item is in the fifth column (30 + 4 * 70 = 310) and the fourth row (40 + 3 * 66 =
    // 238).
    EXPECT_EQ(places[19], (AppItemPos{310, 238}));

    state.SetPage(1);
    // LayoutKeep reuses the layout of the previous Arrange, 0 here.
    places = state.Arrange(LayoutKeep, "", items);
    EXPECT_EQ(Shown(places), Range(20, 24));
    EXPECT_EQ(places[20], (AppItemPos{30, 40}));  // a page starts afresh

    // Layout 3 puts the five items of page 1 on the bottom row, from x 30 to x 310.
    places = state.Arrange(3, "", items);
    EXPECT_EQ(places[20], (AppItemPos{30, 236}));
    EXPECT_EQ(places[24], (AppItemPos{310, 236}));

    state.SetPage(2);
    // Page 2 is past the last page, so nothing is shown, and Arrange does not clamp the page.
    EXPECT_TRUE(Shown(state.Arrange(LayoutKeep, "", items)).empty());
    EXPECT_EQ(state.CurrentPage(), 2);  // arranging never moves the page
    EXPECT_TRUE(Shown(state.Arrange(LayoutHidden, "", items)).empty());
}

TEST_F(AppsDesktopStateTest, FolderOpenedOnPageOneShowsItsPageOne) {
    std::deque<TAppRecord> records;
    records.push_back(Folder("F"));
    for (int i = 0; i < 24; ++i) records.push_back(App("top" + std::to_string(i)));
    for (int i = 0; i < 25; ++i) records.push_back(App("in" + std::to_string(i), "F"));
    AppsDesktopState state(Ini());
    state.SetArea(kDesktop);
    const auto items = Pointers(records);
    state.SetPage(1);
    // Records 1..24 and F make 25 root items, and records 25..49 are F's 25 items, so both the
    // root and F have two pages. This arrange on page 1 sets layout 0 for the folder's LayoutKeep.
    state.Arrange(0, "", items);

    const auto places = state.Arrange(LayoutKeep, "F", items);
    EXPECT_EQ(state.CurrentFolder(), "F");
    EXPECT_EQ(state.CurrentPage(), 1);
    EXPECT_EQ(Shown(places), Range(45, 49));  // the folder's items 20..24
    EXPECT_EQ(state.PageCount(items), 2);
    EXPECT_EQ(GetFolderItems(items, "F").size(), 25u);
    // GetFolderItems returns indices into items; the root's first is the folder record at 0.
    EXPECT_EQ(GetFolderItems(items, "").front(), 0u);
}

// Page 5 of a two-page list clamps to the last page, 1, and a negative page goes to 0. With no
// items the page is 0, though there is no page to show.
TEST_F(AppsDesktopStateTest, ClampBringsThePageBackToOneThatExists) {
    std::deque<TAppRecord> records;
    for (int i = 0; i < 25; ++i) records.push_back(App("app" + std::to_string(i)));
    AppsDesktopState state(Ini());
    state.SetArea(kDesktop);
    state.SetPage(5);
    state.ClampPage(Pointers(records));
    EXPECT_EQ(state.CurrentPage(), 1);
    state.SetPage(-3);
    state.ClampPage(Pointers(records));
    EXPECT_EQ(state.CurrentPage(), 0);
    state.SetPage(1);
    state.ClampPage({});
    EXPECT_EQ(state.CurrentPage(), 0);
}

// The layout falls back to 0 and SortBy to 1 when the file is empty, when a value is out of range
// (-1, 9) or when it is not a number.
TEST_F(AppsDesktopStateTest, SettingsAreReadWithDefaultsAndWrittenOnChange) {
    struct Case {
        std::string ini;
        int layout, sortBy;
    };
    for (const Case& c : {Case{"", 0, 1}, Case{"[ClientSet]\r\nDefaultShowType=3\r\nSortBy=2\r\n", 3, 2},
                          Case{"[ClientSet]\r\nDefaultShowType=-1\r\nSortBy=9\r\n", 0, 1},
                          Case{"[ClientSet]\r\nDefaultShowType=top\r\nSortBy=\r\n", 0, 1}}) {
        scratch.Write("Farms.ini", c.ini);
        AppsDesktopState state(Ini());
        EXPECT_EQ(state.Layout(), c.layout) << c.ini;
        EXPECT_EQ(state.SortBy(), c.sortBy) << c.ini;
    }

    // Another section and another ClientSet key are present, so the test can show that writing
    // keeps them.
    scratch.Write("Farms.ini", "[Farms]\r\nCount=1\r\n[ClientSet]\r\nSpdFrm=0\r\n");
    AppsDesktopState state(Ini());
    // Rearranging with the same layout and setting the same sort key write nothing, so the file
    // keeps its exact bytes and CRLF line endings.
    state.Arrange(LayoutKeep, "", {});
    state.Arrange(state.Layout(), "", {});
    state.SetSortBy(state.SortBy());
    // Nothing changed: the file is as it was.
    EXPECT_EQ(ScratchFolder::Read(Ini()), "[Farms]\r\nCount=1\r\n[ClientSet]\r\nSpdFrm=0\r\n");

    // Changing both values writes them; SortByName is stored as 0.
    state.Arrange(2, "", {});
    state.SetSortBy(SortByName);
    const IniFile saved = IniFile::FromText(ScratchFolder::Read(Ini()));
    EXPECT_EQ(saved.ReadInteger("ClientSet", "DefaultShowType", -1), 2);
    EXPECT_EQ(saved.ReadInteger("ClientSet", "SortBy", -1), 0);
    EXPECT_EQ(saved.ReadInteger("ClientSet", "SpdFrm", -1), 0);
    EXPECT_EQ(saved.ReadInteger("Farms", "Count", -1), 1);
    // A new state reads the saved layout back from the file.
    EXPECT_EQ(AppsDesktopState(Ini()).Layout(), 2);
}

// A click is accepted once more than 3000 ms have passed since the last accepted one. 3001 - 0
// passes and 6001 - 3001 = 3000 does not. The rejected clicks at 1 and 3000 do not restart the
// wait.
TEST(AppsLaunch, ClickGuardDropsClicksWithinThreeSeconds) {
    LaunchClickGuard guard;
    EXPECT_TRUE(guard.Accept(0));  // the first click counts even right after boot
    EXPECT_FALSE(guard.Accept(1));
    EXPECT_FALSE(guard.Accept(3000));
    EXPECT_TRUE(guard.Accept(3001));
    EXPECT_FALSE(guard.Accept(6001));
    EXPECT_TRUE(guard.Accept(60000));
}

// With limits of 4 and 4, a move of 4 in x or y is still a click, and 5 in either direction is a
// move.
TEST(AppsLaunch, OnlyMovesOutOfTheDragRectangleCount) {
    struct Case {
        int dx, dy;
        bool moved;
    };
    for (const Case& c : {Case{0, 0, false}, Case{4, -4, false}, Case{-4, 4, false}, Case{5, 0, true},
                          Case{0, -5, true}, Case{-5, 0, true}})
        EXPECT_EQ(MovedBeyondDragRect(c.dx, c.dy, 4, 4), c.moved) << c.dx << "," << c.dy;
}

// Refused: an empty address, and any address with a blank, quote, tab, CR or LF, DEL (0x7F) or NUL
// byte. Bytes above 0x7F pass. The length 9 keeps the NUL and the byte after it inside the string.
TEST(AppsLaunch, AddressesThatCouldSplitTheCommandAreRefused) {
    struct Case {
        std::string address;
        bool safe;
    };
    for (const Case& c : {Case{"KEL://farm:80/KELAGENT.XGI?CMD=Launch&id=7", true}, Case{"\xC4\xE3\xBA\xC3", true},
                          Case{"", false}, Case{"KEL://a b", false}, Case{"KEL://a\" /evil", false},
                          Case{"KEL://a\tb", false}, Case{"KEL://a\r\nb", false}, Case{"KEL://a\x7F", false},
                          Case{std::string("KEL://a\0b", 9), false}})
        EXPECT_EQ(IsSafeLaunchArgument(c.address), c.safe) << c.address;
}

// Type 2 maps to the download program; types 0, 1, 3 and -2 all map to the client program.
TEST(AppsLaunch, TypeTwoStartsTheDownloadProgram) {
    EXPECT_EQ(LaunchProgramName(2), "Zandrow.exe");
    for (int type : {0, 1, 3, -2}) EXPECT_EQ(LaunchProgramName(type), "KelClient.exe") << type;
}

}  // namespace

// The labels read on the desktop of every colour scheme: light on the dark
// ones, dark on the light one.
TEST(AppsLabels, LabelColourReadsOnEachSchemesDesktop) {
    EXPECT_EQ(LabelTextColourOn(ColoursOfScheme(ColorSchemeBlack).desktop), 0xFFFFFFu);
    EXPECT_EQ(LabelTextColourOn(ColoursOfScheme(ColorSchemeBlue).desktop), 0xFFFFFFu);
    EXPECT_EQ(LabelTextColourOn(ColoursOfScheme(ColorSchemeSilver).desktop), 0x000000u);
    // Pure white takes black text and black takes white. A COLORREF holds blue in its high byte,
    // so 0x0000FFFF is red plus green.
    EXPECT_EQ(LabelTextColourOn(0x00FFFFFF), 0x000000u);
    EXPECT_EQ(LabelTextColourOn(0x00000000), 0xFFFFFFu);
    EXPECT_EQ(LabelTextColourOn(0x0000FFFF), 0x000000u);  // yellow is light
}
