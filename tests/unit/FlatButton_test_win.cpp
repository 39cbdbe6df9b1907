/*
 * Tests GlyphButton and FlatButton by having each paint into a memory bitmap through
 * WM_PRINTCLIENT and reading the pixels back. The fixture makes a parent window and a solid red
 * 16x16 icon, so the glyph can be found as the only pure red among the button's greys. FirstColumn
 * finds where the glyph starts in a row, and InkSpan measures how wide the caption's text colour
 * reaches. The tests cover the owner-drawn style, the click callback, the pressed and disabled
 * drawing, a short caption beside its glyph, and the tooltip.
 */
#include "FlatButton.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
        // A 32-bit pixel 0x00FF0000 holds blue, green, red, unused from the low byte up, so it
        // reads back as RGB(255, 0, 0).
        for (DWORD& pixel : colour) pixel = 0x00FF0000;
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = CreateBitmap(16, 16, 1, 1, andMask);
        info.hbmColor = CreateBitmap(16, 16, 1, 32, colour);
        glyph = CreateIconIndirect(&info);
        // CreateIconIndirect makes its own bitmaps from these, so they can be deleted as soon as
        // the icon exists.
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
        ASSERT_NE(glyph, nullptr);
    }
    void TearDown() override {
        if (glyph) DestroyIcon(glyph);
    }

    // What the button paints, read back.
    static std::vector<COLORREF> Pixels(HWND button, int width, int height) {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // WM_PRINTCLIENT has the button paint its client area into the given DC, so the result
        // does not depend on the window being visible on screen.
        SendMessageA(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(memory, x, y));
        // The original bitmap is put back first so that the bitmap is no longer selected into a DC
        // when it is deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return pixels;
    }
    // Each call paints a fresh 100 x 40 bitmap and picks one pixel at index y * 100 + x; columns
    // past the button's own width hold nothing it drew.
    static COLORREF PixelOf(HWND button, int x, int y) { return Pixels(button, 100, 40)[y * 100 + x]; }
    // The first column, from the left, where row y has the colour; -1 when none has.
    static int FirstColumn(HWND button, COLORREF colour, int y) {
        for (int x = 0; x < 100; ++x)
            if (PixelOf(button, x, y) == colour) return x;
        return -1;
    }
    // The left and right edges of the pixels in `colour`, over all rows.
    static std::pair<int, int> InkSpan(const std::vector<COLORREF>& pixels, int width, COLORREF colour) {
        // Starting with left at width and right at -1 means no matching pixel gives left > right,
        // which callers treat as a failure.
        int left = width, right = -1;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != colour) continue;
            const int x = static_cast<int>(i % static_cast<std::size_t>(width));
            left = std::min(left, x);
            right = std::max(right, x);
        }
        return {left, right};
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

    // The glyph, 16 pixels wide and centred vertically, moves one pixel when pressed.
    const int glyphLeft = FirstColumn(button.Handle(), RGB(255, 0, 0), 12);
    // This rules out -1 (no red in row 12) as well as a glyph drawn over the frame.
    ASSERT_GE(glyphLeft, 2);
    // Red at glyphLeft + 15 and not at glyphLeft + 16 proves the glyph is drawn exactly 16 pixels
    // wide.
    EXPECT_EQ(PixelOf(button.Handle(), glyphLeft + 15, 12), RGB(255, 0, 0));
    EXPECT_NE(PixelOf(button.Handle(), glyphLeft + 16, 12), RGB(255, 0, 0));
    SendMessageA(button.Handle(), BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(FirstColumn(button.Handle(), RGB(255, 0, 0), 12), glyphLeft + 1);
    SendMessageA(button.Handle(), BM_SETSTATE, FALSE, 0);
    // Disabled, the glyph is greyed like the caption.
    button.SetEnabled(false);
    // With -1, no pure red is left anywhere in row 12, so the glyph is drawn in other colours.
    EXPECT_EQ(FirstColumn(button.Handle(), RGB(255, 0, 0), 12), -1);
}

// The task panel's start button: 55 x 20 with its glyph, "Start" at the
// language font (Tahoma 9) must show whole, not cut to "St...".
TEST_F(GlyphButtonsTest, GlyphButtonShowsAShortCaptionWholeBesideItsGlyph) {
    // A negative height asks for a character height in pixels; 9 points at 96 dots per inch is 9 *
    // 96 / 72 = 12.
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
    ASSERT_NE(font, nullptr);
    GlyphButton button;
    GlyphButton::CreateArgs args;
    args.parent = parent.Handle();
    args.width = 55;
    args.height = 20;
    args.text = "Start";
    args.glyph = glyph;
    ASSERT_NE(button.Create(args), nullptr);
    button.SetFont(font);
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);

    // The caption's own ink, drawn alone with the same font.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 40);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HGDIOBJ oldFont = SelectObject(memory, font);
    RECT all{0, 0, 100, 40};
    // With the button face behind and a transparent background, only the letters' solid pixels are
    // exactly COLOR_BTNTEXT, as on the button.
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, ink);
    TextOutA(memory, 10, 10, "Start", 5);
    std::vector<COLORREF> alone;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) alone.push_back(GetPixel(memory, x, y));
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    const auto [aloneLeft, aloneRight] = InkSpan(alone, 100, ink);
    ASSERT_LT(aloneLeft, aloneRight);

    // The button's caption ink lies right of the glyph and spans the same width.
    const std::vector<COLORREF> drawn = Pixels(button.Handle(), 55, 20);
    std::vector<COLORREF> caption(drawn);
    // Row 10 is the middle of the 20-pixel height; the first red column plus 15 is the glyph's
    // last column.
    const int glyphRight = FirstColumn(button.Handle(), RGB(255, 0, 0), 10) + 15;
    // Without the frame (2 pixels each side) and the glyph.
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const int x = static_cast<int>(i % 55), y = static_cast<int>(i / 55);
        // CLR_INVALID never equals the ink, so these pixels drop out; with width 55, columns 53
        // and 54 and rows 0, 1, 18 and 19 are the frame.
        if (x <= glyphRight || x >= 53 || y < 2 || y >= 18) caption[i] = CLR_INVALID;
    }
    const auto [left, right] = InkSpan(caption, 55, ink);
    // An equal span shows the whole word was drawn; a cut caption would reach a different width.
    EXPECT_EQ(right - left, aloneRight - aloneLeft);
    EXPECT_GT(left, glyphRight);
    DeleteObject(font);
}

TEST_F(GlyphButtonsTest, FlatButtonShowsItsTipAndKeepsOneToolWhenTheTextChanges) {
    FlatButton button;
    FlatButton::CreateArgs args;
    args.parent = parent.Handle();
    args.id = 8;
    args.glyph = glyph;
    args.hint = "actHideWin";
    ASSERT_NE(button.Create(args), nullptr);
    // No tooltip window exists until a tip is set.
    EXPECT_EQ(button.TooltipHandle(), nullptr);

    auto tipText = [&] {
        char text[80] = {};
        TOOLINFOA info{};
        // The tool is looked up by the parent window and the button's handle as its id, so the
        // button must register its tip under those two.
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
    // After two SetTip calls one tool remains, so the second call changes the existing tool's text
    // instead of adding another.
    EXPECT_EQ(SendMessageA(button.TooltipHandle(), TTM_GETTOOLCOUNT, 0, 0), 1);
    // The accessible name stays the button's own text.
    EXPECT_EQ(button.GetText(), "actHideWin");
}
