// The page strip on Win32: a strip wider than its place scrolls, and a click
// finds the picture where it is scrolled to.
#include "CapturedExceptions.h"
#include "UnitThumb.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ThumbStripWindow, FivePagesScrollWithinTheTaskPanelsWidth) {
    CapturedExceptions exceptions;
    Wnd owner;
    Wnd::CreateArgs args;
    args.style = WS_POPUP | WS_VISIBLE;
    args.width = 440;
    args.height = 362;
    ASSERT_NE(owner.Create(args), nullptr);
    TfrmThumb strip;
    ASSERT_TRUE(strip.Create(owner.Handle(), nullptr));
    std::vector<int> shown;
    strip.SetOnSelect([&](int page) { shown.push_back(page); });
    HDC screen = GetDC(nullptr);
    HBITMAP page = CreateCompatibleBitmap(screen, 400, 272);
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < 5; ++i) strip.AddThumb(page);
    DeleteObject(page);

    strip.SetViewWidth(401);
    strip.ShowAt(owner.Handle(), 21, 100);
    strip.Highlight(0);
    RECT box{};
    GetWindowRect(strip.Handle(), &box);
    EXPECT_EQ(box.right - box.left, 401);
    EXPECT_EQ(box.bottom - box.top, 88 + GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_TRUE(GetWindowLongPtrA(strip.Handle(), GWL_STYLE) & WS_HSCROLL);

    // Scrolled to the end, the last picture lies where the click lands.
    SendMessageA(strip.Handle(), WM_HSCROLL, SB_RIGHT, 0);
    ASSERT_EQ(strip.Strip().ScrollOffset(), strip.Strip().MaxScroll());
    const int x = ThumbPictureRect(4, 400, 272).left + 50 - strip.Strip().ScrollOffset();
    shown.clear();
    SendMessageA(strip.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 30));
    // Shown, and kept as the strip closes.
    EXPECT_EQ(shown, (std::vector<int>{4, 4}));
    EXPECT_FALSE(IsWindowVisible(strip.Handle()));
    EXPECT_TRUE(exceptions.reports.empty());
}
