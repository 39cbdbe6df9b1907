#include "ZnHideForm.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// A form on a 1024 x 768 screen, or in the area the test gives, with a
// pointer that the test places.
class FakeForm : public DockForm {
public:
    explicit FakeForm(DockRect bounds) : bounds_(bounds) { area.work = {0, 0, 1024, 768}; }
    DockRect Bounds() const override { return bounds_; }
    void SetLeft(int left) override {
        bounds_.Right += left - bounds_.Left;
        bounds_.Left = left;
    }
    void SetTop(int top) override {
        bounds_.Bottom += top - bounds_.Top;
        bounds_.Top = top;
    }
    DockArea Area(const DockRect&) const override { return area; }
    bool CursorPos(int& x, int& y) const override {
        x = cursorX;
        y = cursorY;
        return true;
    }
    DockArea area;
    int cursorX = 2000;
    int cursorY = 2000;

private:
    DockRect bounds_;
};

DockRect At(int left, int top, int width = 440, int height = 362) { return {left, top, left + width, top + height}; }

}  // namespace

TEST(EdgeDocking, MovesSnapOnlyTowardsAnEdgeAndTopWinsOverLeftOverRight) {
    struct Case {
        const char* what;
        DockRect last;
        DockRect moved;
        DockRect expected;
        TDockPos pos;
    };
    const Case cases[] = {
        {"up to 5 below the top", At(300, 40), At(300, 5), At(300, 0), TDockPos::dpTop},
        {"down to 5 below the top", At(300, 0), At(300, 5), At(300, 5), TDockPos::dpNone},
        {"left at the top stays docked", At(300, 40), At(310, 0), At(310, 0), TDockPos::dpTop},
        {"left to 7", At(30, 100), At(7, 100), At(0, 100), TDockPos::dpLeft},
        {"right to 7 from the left edge", At(2, 100), At(7, 100), At(7, 100), TDockPos::dpNone},
        {"right to 4 from the right edge", At(500, 100), At(580, 100), At(584, 100), TDockPos::dpRight},
        {"left near the right edge", At(584, 100), At(580, 100), At(580, 100), TDockPos::dpNone},
        {"top-left corner", At(30, 30), At(3, 3), At(3, 0), TDockPos::dpTop},
        {"lying at the right edge", At(584, 100), At(584, 90), At(584, 90), TDockPos::dpRight},
        {"middle of the screen", At(300, 40), At(200, 100), At(200, 100), TDockPos::dpNone},
    };
    for (const Case& c : cases) {
        FakeForm form(c.last);
        TZnHideForm dock(&form);
        DockRect r = c.moved;
        dock.SnapToEdge(r);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(dock.DockPos(), c.pos) << c.what;
        EXPECT_EQ(dock.LastRect(), c.expected) << c.what;
    }
}

TEST(EdgeDocking, DockEventReportsDockingAndLeavingAnEdgeButNotMovesInTheOpen) {
    FakeForm form(At(300, 100));
    TZnHideForm dock(&form);
    std::vector<TDockPos> events;
    dock.DockEvent = [&](TDockPos pos) { events.push_back(pos); };
    DockRect r = At(250, 100);
    dock.SnapToEdge(r);
    EXPECT_TRUE(events.empty());
    r = At(250, 4);
    dock.SnapToEdge(r);
    r = At(250, 60);
    dock.SnapToEdge(r);
    r = At(200, 60);
    dock.SnapToEdge(r);
    EXPECT_EQ(events, (std::vector<TDockPos>{TDockPos::dpTop, TDockPos::dpNone}));
}

TEST(EdgeDocking, SlidesOutLeavingTheStripAndBackAtEachEdge) {
    struct Case {
        DockRect docked;
        DockRect hidden;
    };
    const Case cases[] = {
        {At(0, 100), At(-437, 100)},
        {At(584, 100), At(1021, 100)},
        {At(300, 0), At(300, -359)},
    };
    for (const Case& c : cases) {
        FakeForm form(At(300, 100));
        TZnHideForm dock(&form);
        dock.SetAutoDock(true);
        std::vector<TDockPos> hides, shows;
        dock.OnHideForm = [&](TDockPos pos) { hides.push_back(pos); };
        dock.OnShowForm = [&](TDockPos pos) { shows.push_back(pos); };
        DockRect r = c.docked;
        dock.Moving(r);
        form.SetLeft(r.Left);
        form.SetTop(r.Top);
        const TDockPos pos = dock.DockPos();
        ASSERT_NE(pos, TDockPos::dpNone);

        dock.MouseLeft();
        EXPECT_TRUE(dock.Hidden());
        EXPECT_EQ(form.Bounds(), c.hidden);
        dock.MouseEntered();
        EXPECT_FALSE(dock.Hidden());
        EXPECT_EQ(form.Bounds(), c.docked);
        EXPECT_EQ(hides, std::vector<TDockPos>{pos});
        EXPECT_EQ(shows, std::vector<TDockPos>{pos});
    }
}

TEST(EdgeDocking, PointerStillInsideTheLastRectangleKeepsTheFormShown) {
    FakeForm form(At(0, 100));
    TZnHideForm dock(&form);
    dock.SetAutoDock(true);
    DockRect r = At(0, 100);
    dock.Moving(r);
    form.cursorX = 50;  // over a child window of the form
    form.cursorY = 200;
    dock.MouseLeft();
    EXPECT_FALSE(dock.Hidden());
    EXPECT_EQ(form.Bounds(), At(0, 100));
}

TEST(EdgeDocking, AutoDockOffFreezesSnappingSlidingAndShowing) {
    FakeForm form(At(0, 100));
    TZnHideForm dock(&form);
    dock.SetAutoDock(true);
    DockRect r = At(0, 100);
    dock.Moving(r);
    dock.MouseLeft();
    ASSERT_TRUE(dock.Hidden());

    dock.SetAutoDock(false);
    dock.MouseEntered();
    EXPECT_TRUE(dock.Hidden());
    EXPECT_EQ(form.Bounds(), At(-437, 100));
    DockRect moved = At(300, 4);
    dock.Moving(moved);
    EXPECT_EQ(moved, At(300, 4));
    EXPECT_EQ(dock.DockPos(), TDockPos::dpLeft);

    // Shown again from outside, as the main window's show action does.
    dock.SetDockPos(TDockPos::dpLeft, true);
    EXPECT_FALSE(dock.Hidden());
    EXPECT_EQ(form.Bounds(), At(0, 100));
}

TEST(EdgeDocking, SpacesOutOfRangeAreRefusedWithTheirTextAndKeepTheOldValue) {
    FakeForm form(At(300, 100));
    TZnHideForm dock(&form);
    EXPECT_EQ(dock.DockPos(), TDockPos::dpNone);
    EXPECT_FALSE(dock.AutoDock());
    struct Range {
        void (TZnHideForm::*set)(int);
        int (TZnHideForm::*get)() const;
        int bad[2];
        const char* message;
        int kept;
    };
    const Range ranges[] = {
        {&TZnHideForm::SetValidSpace, &TZnHideForm::ValidSpace, {4, 51}, DockValidSpaceMessage, 10},
        {&TZnHideForm::SetEdgeSpace, &TZnHideForm::EdgeSpace, {0, 51}, DockEdgeSpaceMessage, 3},
    };
    for (const Range& r : ranges) {
        for (int bad : r.bad) {
            try {
                (dock.*r.set)(bad);
                ADD_FAILURE() << bad;
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), r.message);
            }
            EXPECT_EQ((dock.*r.get)(), r.kept);
        }
    }
    dock.SetValidSpace(5);
    dock.SetEdgeSpace(50);
    EXPECT_EQ(dock.ValidSpace(), 5);
    EXPECT_EQ(dock.EdgeSpace(), 50);
    EXPECT_THROW(TZnHideForm(nullptr), std::invalid_argument);
}

TEST(EdgeDocking, AnEdgeThatAnotherMonitorContinuesDoesNotDock) {
    const DockRect monitor{0, 0, 1024, 768};
    const DockRect work{0, 0, 1024, 728};  // a taskbar along the bottom
    struct Case {
        const char* what;
        std::vector<DockRect> others;
        bool top, left, right;
    };
    const Case cases[] = {
        {"one monitor", {}, true, true, true},
        {"one to the right", {{1024, 0, 2048, 768}}, true, true, false},
        {"one to the right, lower down", {{1024, 600, 2048, 1368}}, true, true, false},
        {"one to the right, past a gap", {{1100, 0, 2124, 768}}, true, true, true},
        {"one to the left", {{-1280, 0, 0, 1024}}, true, false, true},
        {"one above", {{200, -768, 1224, 0}}, false, true, true},
        {"one below", {{0, 768, 1024, 1536}}, true, true, true},
        {"one touching the top right corner only", {{1024, -768, 2048, 0}}, true, true, true},
        {"one on each side", {{-1024, 0, 0, 768}, {1024, 0, 2048, 768}}, true, false, false},
    };
    for (const Case& c : cases) {
        const DockArea area = DockAreaOf(work, monitor, c.others);
        EXPECT_EQ(area.work, work) << c.what;
        EXPECT_EQ(area.top, c.top) << c.what;
        EXPECT_EQ(area.left, c.left) << c.what;
        EXPECT_EQ(area.right, c.right) << c.what;
    }
    // The work area's edge is what docks; the monitor's decides who continues it.
    const DockArea leftBar = DockAreaOf({40, 0, 1024, 768}, monitor, {{-1280, 0, 0, 1024}});
    EXPECT_FALSE(leftBar.left);
}

TEST(EdgeDocking, TheFormDocksAtTheWorkAreasOpenEdgesOnly) {
    struct Case {
        const char* what;
        DockArea area;
        DockRect last, moved, expected;
        TDockPos pos;
        DockRect hidden;
    };
    DockArea bars;  // taskbars along the top and the left
    bars.work = {40, 30, 1024, 768};
    DockArea rightClosed;
    rightClosed.work = {0, 0, 1024, 768};
    rightClosed.right = false;
    DockArea topClosed = rightClosed;
    topClosed.right = true;
    topClosed.top = false;
    const Case cases[] = {
        {"up to 5 below the taskbar", bars, At(300, 80), At(300, 35), At(300, 30), TDockPos::dpTop, At(300, 33 - 362)},
        {"left to 5 beside the taskbar", bars, At(80, 100), At(45, 100), At(40, 100), TDockPos::dpLeft,
         At(43 - 440, 100)},
        {"under the taskbar", bars, At(300, 80), At(300, 10), At(300, 30), TDockPos::dpTop, At(300, 33 - 362)},
        {"right towards a continued edge", rightClosed, At(500, 100), At(580, 100), At(580, 100), TDockPos::dpNone,
         At(580, 100)},
        {"lying at a continued edge", rightClosed, At(584, 100), At(584, 90), At(584, 90), TDockPos::dpNone,
         At(584, 90)},
        {"up towards a continued edge", topClosed, At(300, 40), At(300, 5), At(300, 5), TDockPos::dpNone, At(300, 5)},
        {"the left edge still docks", rightClosed, At(30, 100), At(7, 100), At(0, 100), TDockPos::dpLeft,
         At(-437, 100)},
    };
    for (const Case& c : cases) {
        FakeForm form(c.last);
        form.area = c.area;
        TZnHideForm dock(&form);
        dock.SetAutoDock(true);
        DockRect r = c.moved;
        dock.Moving(r);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(dock.DockPos(), c.pos) << c.what;
        form.SetLeft(r.Left);
        form.SetTop(r.Top);
        dock.MouseLeft();
        EXPECT_EQ(form.Bounds(), c.hidden) << c.what;
        dock.MouseEntered();
        EXPECT_EQ(form.Bounds(), c.expected) << c.what;
    }
}

// A docked form follows its edge when the work area changes, and leaves the
// dock (and its place on top) when another monitor now continues that edge.
TEST(EdgeDocking, AChangeOfTheDisplayDecidesTheDockAgain) {
    struct Case {
        const char* what;
        DockRect docked;
        bool slidOut;
        DockArea after;
        DockRect shown;  // where the form lies at the edge afterwards
        TDockPos pos;
        bool hidden;
    };
    DockArea barOnTop;
    barOnTop.work = {0, 30, 1024, 768};
    DockArea barOnLeft;
    barOnLeft.work = {40, 0, 1024, 768};
    DockArea narrower;
    narrower.work = {0, 0, 800, 600};
    DockArea rightContinued;
    rightContinued.work = {0, 0, 1024, 768};
    rightContinued.right = false;
    const Case cases[] = {
        {"a taskbar comes to the top", At(300, 0), false, barOnTop, At(300, 30), TDockPos::dpTop, false},
        {"slid out as a taskbar comes to the left", At(0, 100), true, barOnLeft, At(40, 100), TDockPos::dpLeft, true},
        {"the screen gets smaller", At(584, 300), false, narrower, At(360, 238), TDockPos::dpRight, false},
        {"a monitor comes to the right", At(584, 100), true, rightContinued, At(584, 100), TDockPos::dpNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeForm form(At(300, 300));
        TZnHideForm dock(&form);
        dock.SetAutoDock(true);
        std::vector<TDockPos> events;
        dock.DockEvent = [&](TDockPos pos) { events.push_back(pos); };
        DockRect r = c.docked;
        dock.Moving(r);
        form.SetLeft(r.Left);
        form.SetTop(r.Top);
        if (c.slidOut) dock.MouseLeft();
        ASSERT_EQ(dock.Hidden(), c.slidOut);
        events.clear();

        form.area = c.after;
        dock.AreaChanged();
        EXPECT_EQ(dock.DockPos(), c.pos);
        EXPECT_EQ(dock.Hidden(), c.hidden);
        EXPECT_EQ(events, std::vector<TDockPos>{c.pos});
        EXPECT_EQ(dock.LastRect(), c.shown);
        if (!c.hidden) {
            EXPECT_EQ(form.Bounds(), c.shown);
        }
        dock.MouseEntered();
        EXPECT_EQ(form.Bounds(), c.shown);
    }

    // An undocked form stays where it is; Undock tells nobody.
    FakeForm form(At(0, 100));
    TZnHideForm dock(&form);
    std::vector<TDockPos> events;
    dock.DockEvent = [&](TDockPos pos) { events.push_back(pos); };
    DockRect r = At(0, 100);
    dock.SnapToEdge(r);
    dock.Undock();
    EXPECT_EQ(dock.DockPos(), TDockPos::dpNone);
    form.area = barOnLeft;
    dock.AreaChanged();
    EXPECT_EQ(form.Bounds(), At(0, 100));
    EXPECT_EQ(events, std::vector<TDockPos>{TDockPos::dpLeft});
}
