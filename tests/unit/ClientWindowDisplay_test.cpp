#include "ClientWindowDisplay.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr ScreenRect kBottomTaskbar{0, 0, 1280, 984};
constexpr ScreenRect kLeftTaskbar{60, 0, 1280, 1024};
constexpr ScreenRect kTopTaskbar{0, 40, 1280, 1024};

struct Case {
    const char* name;
    int mode;
    int width, height, proportion;
    ScreenRect area;
    WindowPlacement placed;
    WindowRegion region;
};

TEST(ClientWindowDisplay, PlacementAndRegionByDisplayMode) {
    const Case cases[] = {
        {"window within the work area", 0, 800, 600, 0, kBottomTaskbar,
         {true, 0, 0, 800, 600}, {RegionKind::Rect, 0, 0, 800, 600}},
        {"window larger than the work area", 0, 5000, 5000, 0, kBottomTaskbar,
         {true, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"window exactly the work area", 4, 1280, 984, 0, kBottomTaskbar,
         {true, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"window of width 0", 4, 0, 600, 0, kBottomTaskbar,
         {true, 0, 0, 0, 600}, {RegionKind::Rect, 0, 0, 0, 600}},
        {"negative size", 0, -5, INT_MIN, 0, kBottomTaskbar,
         {true, 0, 0, 0, 0}, {RegionKind::Rect, 0, 0, 0, 0}},
        {"half the work area", 2, 0, 0, 50, kBottomTaskbar,
         {true, 0, 0, 640, 492}, {RegionKind::Rect, 0, 0, 640, 492}},
        {"proportion truncates", 2, 0, 0, 33, kBottomTaskbar,
         {true, 0, 0, 422, 324}, {RegionKind::Rect, 0, 0, 422, 324}},
        {"proportion above 100", 2, 0, 0, 150, kBottomTaskbar,
         {true, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"proportion that overflows 32 bits", 2, 0, 0, INT_MAX, kBottomTaskbar,
         {true, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"negative proportion", 2, 0, 0, -50, kBottomTaskbar,
         {true, 0, 0, 0, 0}, {RegionKind::Rect, 0, 0, 0, 0}},
        {"work area", 1, 800, 600, 50, kBottomTaskbar,
         {false, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"unknown mode", 7, 800, 600, 50, kBottomTaskbar,
         {false, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"negative mode", -1, 800, 600, 50, kBottomTaskbar,
         {false, 0, 0, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        // With the taskbar on the left or at the top the form starts beside
        // it, and its region must still cover all of it.
        {"work area, taskbar left", 1, 0, 0, 0, kLeftTaskbar,
         {false, 60, 0, 1220, 1024}, {RegionKind::Rect, 0, 0, 1220, 1024}},
        {"work area, taskbar top", 1, 0, 0, 0, kTopTaskbar,
         {false, 0, 40, 1280, 984}, {RegionKind::Rect, 0, 0, 1280, 984}},
        {"window, taskbar left", 0, 800, 600, 0, kLeftTaskbar,
         {true, 60, 0, 800, 600}, {RegionKind::Rect, 0, 0, 800, 600}},
        {"proportion, taskbar top", 2, 0, 0, 50, kTopTaskbar,
         {true, 0, 40, 640, 492}, {RegionKind::Rect, 0, 0, 640, 492}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKELFile kel;
        kel.Screen_FULL = c.mode;
        kel.Width = c.width;
        kel.Height = c.height;
        kel.Proportion = c.proportion;
        const WindowPlacement placed = PlacementFor(kel, c.area);
        EXPECT_EQ(placed.bordered, c.placed.bordered);
        EXPECT_EQ(placed.left, c.placed.left);
        EXPECT_EQ(placed.top, c.placed.top);
        EXPECT_EQ(placed.width, c.placed.width);
        EXPECT_EQ(placed.height, c.placed.height);
        const WindowRegion region = RegionFor(c.mode, c.area, placed, 0);
        EXPECT_EQ(region.kind, c.region.kind);
        EXPECT_EQ(region.left, c.region.left);
        EXPECT_EQ(region.top, c.region.top);
        EXPECT_EQ(region.right, c.region.right);
        EXPECT_EQ(region.bottom, c.region.bottom);
    }
}

TEST(ClientWindowDisplay, SeamlessModeHidesTheFormUntilRemoteWindowsOwnTheRegion) {
    TKELFile kel;
    kel.Screen_FULL = ScreenSeamless;
    const WindowPlacement placed = PlacementFor(kel, kTopTaskbar);
    EXPECT_FALSE(placed.bordered);
    EXPECT_EQ(placed.top, 40);
    EXPECT_EQ(placed.height, 984);
    EXPECT_EQ(RegionFor(ScreenSeamless, kTopTaskbar, placed, 0).kind, RegionKind::Empty);
    EXPECT_EQ(RegionFor(ScreenSeamless, kTopTaskbar, placed, 2).kind, RegionKind::LeaveAlone);
}

TEST(ClientWindowDisplay, WorkAreaRegionIgnoresTheDisplayMode) {
    const WindowRegion r = WorkAreaRegion(kLeftTaskbar);
    EXPECT_EQ(r.kind, RegionKind::Rect);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1220);
    EXPECT_EQ(r.bottom, 1024);
}

}  // namespace
