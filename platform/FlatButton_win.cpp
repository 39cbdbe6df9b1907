#include "FlatButton.h"

#include <commctrl.h>

// --- FlatButton -------------------------------------------------------------
FlatButton::~FlatButton() {
    // The tooltip belongs to the top-level window, which may be gone already.
    if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
}

HWND FlatButton::Create(const CreateArgs& args) {
    Button::CreateArgs ba;
    static_cast<ControlArgs&>(ba) = args;
    if (ba.width == 0) ba.width = DefaultSize;
    if (ba.height == 0) ba.height = DefaultSize;
    ba.text = args.hint;
    // The text stays as the button's name for screen readers and tests; the icon style shows only the glyph.
    ba.extraStyle |= BS_FLAT | (args.glyph ? BS_ICON : 0);
    HWND hwnd = Button::Create(ba);
    if (hwnd) {
        // Focus would draw a rectangle over the small glyph.
        SetWindowLongPtrA(hwnd, GWL_STYLE, GetWindowLongPtrA(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_TABSTOP));
        SetGlyph(args.glyph);
    }
    return hwnd;
}

void FlatButton::SetGlyph(HICON glyph) {
    if (!hwnd_) return;
    if (glyph) {
        SetWindowLongPtrA(hwnd_, GWL_STYLE, GetWindowLongPtrA(hwnd_, GWL_STYLE) | BS_ICON);
        SendMessageA(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(glyph));
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void FlatButton::SetTip(std::string_view text) {
    if (!hwnd_) return;
    tip_ = text;
    TOOLINFOA info{};
    // The version-2 record: the system's controls of every version take it.
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = GetParent(hwnd_);
    info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    info.lpszText = tip_.data();
    if (tooltip_) {
        SendMessageA(tooltip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
        return;
    }
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&init);
    tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               GetAncestor(hwnd_, GA_ROOT), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!tooltip_) return;
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

// --- GlyphButton ------------------------------------------------------------
HWND GlyphButton::Create(const CreateArgs& args) {
    Button::CreateArgs ba = args;
    // Still a BUTTON, so clicks, keys and BM_CLICK behave as on any push button.
    ba.extraStyle |= BS_OWNERDRAW;
    glyph_ = args.glyph;
    return Button::Create(ba);
}

void GlyphButton::SetGlyph(HICON glyph) {
    glyph_ = glyph;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT GlyphButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The button paints itself: its parent panel knows nothing of owner drawing.
    if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { Paint(dc); }, result)) return result;
    switch (msg) {
    case BM_SETSTATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_UPDATEUISTATE: {
        const LRESULT result = Button::WndProc(msg, wParam, lParam);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return result;
    }
    default:
        return Button::WndProc(msg, wParam, lParam);
    }
}

void GlyphButton::Paint(HDC dc) {
    // A glyph button's small margins: inside the 2-pixel frame, 2 pixels to
    // the glyph and 2 between glyph and caption, so that a short caption
    // such as the start button's shows whole on a 55-pixel button.
    constexpr int kMargin = 2;
    constexpr int kSpacing = 2;
    RECT rect;
    GetClientRect(hwnd_, &rect);
    const LRESULT state = SendMessageA(hwnd_, BM_GETSTATE, 0, 0);
    const bool pushed = (state & BST_PUSHED) != 0;
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    const int shift = pushed ? 1 : 0;

    const std::string text = GetText();
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SIZE extent{};
    if (!text.empty()) GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);

    // Glyph and caption as one block, centred when it fits.
    const int inner = (rect.right - rect.left) - 2 * kMargin;
    const int block = (glyph_ ? GlyphSize + (text.empty() ? 0 : kSpacing) : 0) + extent.cx;
    int x = rect.left + kMargin + (block < inner ? (inner - block) / 2 : 0) + shift;
    if (glyph_) {
        const int y = rect.top + (rect.bottom - rect.top - GlyphSize) / 2 + shift;
        if (enabled)
            DrawIconEx(dc, x, y, glyph_, GlyphSize, GlyphSize, 0, nullptr, DI_NORMAL);
        else
            DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(glyph_), 0, x, y, GlyphSize, GlyphSize,
                       DST_ICON | DSS_DISABLED);
        x += GlyphSize + kSpacing;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT textRect{x, rect.top + shift, rect.right - kMargin + shift, rect.bottom + shift};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);

    if (GetFocus() == hwnd_ && !(SendMessageA(hwnd_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT focus = rect;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(dc, &focus);
    }
}
