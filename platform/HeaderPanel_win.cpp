/*
 * Builds the frame panel's close button as a child of the panel, from a borrowed glyph or a
 * "CLOSE" icon loaded and owned here. The button is repositioned on every WM_SIZE, and its click
 * calls onClose.
 */
#include "HeaderPanel.h"

HeaderPanel::~HeaderPanel() {
    // The button goes before the icon it shows is destroyed.
    close_.Destroy();
    if (ownGlyph_) DestroyIcon(ownGlyph_);
}

HWND HeaderPanel::Create(const CreateArgs& args) {
    HWND hwnd = Panel::Create(args);
    if (!hwnd) return nullptr;
    closeMargin_ = args.closeMargin;
    HICON glyph = args.closeGlyph;
    if (!glyph) {
        ownGlyph_ = static_cast<HICON>(
            LoadImageA(GetModuleHandleA(nullptr), "CLOSE", IMAGE_ICON, CloseSize, CloseSize, 0));
        glyph = ownGlyph_;
    }
    FlatButton::CreateArgs close;
    close.parent = hwnd;
    close.id = args.closeId;
    close.width = close.height = CloseSize;
    close.glyph = glyph;
    close.hint = args.closeHint;
    close_.Create(close);
    close_.onClick = [this] {
        if (onClose) onClose();
    };
    // With a 300-pixel width, margin 4 and header height 24, the button sits at x = 280, y = 4.
    PlaceClose(args.width);
    return hwnd;
}

void HeaderPanel::PlaceClose(int width) {
    if (close_.Handle())
        close_.SetBounds(width - CloseSize - closeMargin_, (HeaderHeight() - CloseSize) / 2, CloseSize, CloseSize);
}

LRESULT HeaderPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The low word of WM_SIZE's lParam is the new client width.
    if (msg == WM_SIZE) PlaceClose(LOWORD(lParam));
    return Panel::WndProc(msg, wParam, lParam);
}
