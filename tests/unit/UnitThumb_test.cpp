#include "UnitThumb.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three pages of a 400 x 272 desktop, as a folder of 45 icons at 20 a page gives.
struct ThreePages : testing::Test {
    void SetUp() override {
        strip.onSelect = [this](int page) { shown.push_back(page); };
        for (int i = 0; i < 3; ++i) strip.Add(400, 272);
        strip.Highlight(0);
        shown.clear();
    }
    // The middle of picture i, and a point between pictures 0 and 1.
    static int X(int i) { return ThumbPictureRect(i, 400, 272).left + 50; }
    static constexpr int kY = 30;
    static constexpr int kGapX = 115;

    ThumbStrip strip;
    std::vector<int> shown;
};

}  // namespace

TEST_F(ThreePages, PicturesSitSideBySideAndTheStripFitsThemAndTheCloseButton) {
    EXPECT_EQ(strip.Picture(0), (ThumbRect{10, 10, 100, 68}));
    EXPECT_EQ(strip.Picture(1).left, 120);
    EXPECT_EQ(strip.Picture(2).left, 230);
    EXPECT_EQ(strip.Size(), (ThumbRect{0, 0, 356, 88}));
}

TEST_F(ThreePages, PointingShowsAPageAndTheGapBetweenPicturesTheRememberedOne) {
    strip.PointAt(X(2), kY);
    strip.PointAt(X(2) + 5, kY);  // the same picture again shows nothing new
    EXPECT_EQ(strip.Marked(), 2);
    strip.PointAt(kGapX, kY);
    EXPECT_EQ(strip.Marked(), 0);
    EXPECT_EQ(shown, (std::vector<int>{2, 0}));
    EXPECT_EQ(strip.RememberedPage(), 0);
}

TEST_F(ThreePages, ClosingGoesBackToTheRememberedPageButAClickKeepsItsPage) {
    strip.PointAt(X(1), kY);
    strip.Closing();
    EXPECT_EQ(shown, (std::vector<int>{1, 0}));

    shown.clear();
    EXPECT_FALSE(strip.PressAt(kGapX, kY));
    EXPECT_TRUE(strip.PressAt(X(2), kY));
    strip.Closing();  // the focus loss of the closing strip
    EXPECT_EQ(shown, (std::vector<int>{2, 2}));
    EXPECT_EQ(strip.RememberedPage(), 2);
}

TEST(ThumbGeometry, EmptyOrFlatPagesDivideByNothingAndTheStripOpensAtTheTaskPanel) {
    EXPECT_EQ(ThumbPictureRect(0, 0, 272).height, 0);
    EXPECT_EQ(ThumbPictureRect(1, 400, 0).height, 0);
    ThumbStrip empty;
    EXPECT_EQ(empty.Size(), (ThumbRect{0, 0, 26, 20}));
    empty.Highlight(0);  // no picture to mark and nobody to tell
    EXPECT_FALSE(empty.Marked());

    EXPECT_EQ(ThumbStripTop(StripPlace::AboveTaskPanel, 302, 25, 88), 214);
    EXPECT_EQ(ThumbStripTop(StripPlace::BelowTaskPanel, 0, 25, 88), 25);
}

// Four pages and more no longer fit the task panel: the strip keeps its
// width and scrolls, and pointing and clicking find the picture under the
// pointer where it is scrolled to.
TEST(ThumbScrolling, AStripWiderThanItsPlaceScrollsToEveryPicture) {
    ThumbStrip strip;
    std::vector<int> shown;
    strip.onSelect = [&](int page) { shown.push_back(page); };
    for (int i = 0; i < 5; ++i) strip.Add(400, 272);
    strip.SetViewWidth(401);
    EXPECT_EQ(strip.Size().width, 5 * 110 + 10 + 16);
    EXPECT_EQ(strip.ViewWidth(), 401);
    ASSERT_TRUE(strip.Scrolls());
    EXPECT_EQ(strip.MaxScroll(), 576 - 401);

    strip.ScrollTo(1000);
    EXPECT_EQ(strip.ScrollOffset(), strip.MaxScroll());
    // The last picture's middle, where it shows now.
    const int x = ThumbPictureRect(4, 400, 272).left + 50 - strip.ScrollOffset();
    ASSERT_LT(x, strip.ViewWidth());
    EXPECT_TRUE(strip.PressAt(x, 30));
    EXPECT_EQ(shown, std::vector<int>{4});

    strip.ScrollIntoView(0);
    EXPECT_EQ(strip.ScrollOffset(), 0);
    strip.ScrollIntoView(3);
    const ThumbRect third = ThumbPictureRect(3, 400, 272);
    EXPECT_GE(third.left - strip.ScrollOffset(), 0);
    EXPECT_LE(third.left + third.width - strip.ScrollOffset(), strip.ViewWidth());

    // Wide enough: no scrolling, and the strip is as wide as its pictures.
    strip.SetViewWidth(1000);
    EXPECT_FALSE(strip.Scrolls());
    EXPECT_EQ(strip.ScrollOffset(), 0);
    EXPECT_EQ(strip.ViewWidth(), 576);
}
