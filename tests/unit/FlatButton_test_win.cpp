#include "FlatButton.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

namespace {

class GlyphButtonsTest : public testing::Test {
protected:
    void SetUp() override {
        Wnd::CreateArgs args;
        args.title = "buttons";
        args.style = WS_OVERLAPPEDWINDOW;
        args.width = 300;
        args.height = 200;
        ASSERT_NE(parent.Create(args), nullptr);
        // A solid red glyph, to be found among the button's grey.
        BYTE andMask[16 * 16 / 8] = {};
        DWORD colour[16 * 16];
        for (DWORD& pixel : colour) pixel = 0x00FF0000;
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = CreateBitmap(16, 16, 1, 1, andMask);
        info.hbmColor = CreateBitmap(16, 16, 1, 32, colour);
        glyph = CreateIconIndirect(&info);
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
        ASSERT_NE(glyph, nullptr);
    }
    void TearDown() override {
        if (glyph) DestroyIcon(glyph);
    }

    // What the button paints, read back at one point.
    static COLORREF PixelOf(HWND button, int x, int y) {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 40);
        HGDIOBJ old = SelectObject(memory, bitmap);
        SendMessageA(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
        const COLORREF pixel = GetPixel(memory, x, y);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return pixel;
    }

    Wnd parent;
    HICON glyph = nullptr;
};

}  // namespace

TEST_F(GlyphButtonsTest, GlyphButtonIsARealButtonDrawingItsGlyphPushedInWhilePressed) {
    GlyphButton button;
    GlyphButton::CreateArgs args;
    args.parent = parent.Handle();
    args.id = 7;
    args.width = 80;
    args.height = 24;
    args.text = "Start";
    args.glyph = glyph;
    ASSERT_NE(button.Create(args), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(button.Handle(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(button.GetText(), "Start");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);

    // The glyph's first column is at x 4, centred vertically; pressed it moves one pixel.
    EXPECT_EQ(PixelOf(button.Handle(), 4, 12), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(button.Handle(), 19, 12), RGB(255, 0, 0));
    SendMessageA(button.Handle(), BM_SETSTATE, TRUE, 0);
    EXPECT_NE(PixelOf(button.Handle(), 4, 12), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(button.Handle(), 20, 12), RGB(255, 0, 0));
    SendMessageA(button.Handle(), BM_SETSTATE, FALSE, 0);
    // Disabled, the glyph is greyed like the caption.
    button.SetEnabled(false);
    EXPECT_NE(PixelOf(button.Handle(), 12, 12), RGB(255, 0, 0));
}

TEST_F(GlyphButtonsTest, FlatButtonShowsItsTipAndKeepsOneToolWhenTheTextChanges) {
    FlatButton button;
    FlatButton::CreateArgs args;
    args.parent = parent.Handle();
    args.id = 8;
    args.glyph = glyph;
    args.hint = "actHideWin";
    ASSERT_NE(button.Create(args), nullptr);
    EXPECT_EQ(button.TooltipHandle(), nullptr);

    auto tipText = [&] {
        char text[80] = {};
        TOOLINFOA info{};
        info.cbSize = TTTOOLINFOA_V2_SIZE;
        info.hwnd = parent.Handle();
        info.uId = reinterpret_cast<UINT_PTR>(button.Handle());
        info.lpszText = text;
        SendMessageA(button.TooltipHandle(), TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
        return std::string(text);
    };
    button.SetTip("Hide the window");
    ASSERT_NE(button.TooltipHandle(), nullptr);
    EXPECT_EQ(tipText(), "Hide the window");
    button.SetTip("Verstecken");
    EXPECT_EQ(tipText(), "Verstecken");
    EXPECT_EQ(SendMessageA(button.TooltipHandle(), TTM_GETTOOLCOUNT, 0, 0), 1);
    // The accessible name stays the button's own text.
    EXPECT_EQ(button.GetText(), "actHideWin");
}
