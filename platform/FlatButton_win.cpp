#include "FlatButton.h"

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
