#include "ZnHideForm.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr int kScreenWidth = 1024;

// A form on a 1024-pixel-wide screen with a pointer that the test places.
class FakeForm : public DockForm {
public:
    explicit FakeForm(DockRect bounds) : bounds_(bounds) {}
    DockRect Bounds() const override { return bounds_; }
    void SetLeft(int left) override {
        bounds_.Right += left - bounds_.Left;
        bounds_.Left = left;
    }
    void SetTop(int top) override {
        bounds_.Bottom += top - bounds_.Top;
        bounds_.Top = top;
    }
    int ScreenWidth() const override { return kScreenWidth; }
    bool CursorPos(int& x, int& y) const override {
        x = cursorX;
        y = cursorY;
        return true;
    }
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
