/*
 * Scrolls a panel's children over a taller band by moving each child window itself, keeping
 * position_ (the pixels scrolled away) in step with the vertical scroll bar. Scroll bar messages,
 * the wheel and child focus notifications all end in ScrollTo, which clamps to what the band and
 * page allow. WM_SIZE repeats SetContentHeight, so a resize re-clamps.
 */
#include "ScrollPanel.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The gap kept above and below a control scrolled into view.
constexpr int kFocusMargin = 8;

}  // namespace

int ScrollPanel::PageHeight() const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    return client.bottom - client.top;
}

void ScrollPanel::SetContentHeight(int height) {
    content_ = std::max(0, height);
    if (!hwnd_) return;
    // Under Win32's rule the bar's last position is nMax - nPage + 1, here content_ - page, which
    // is the same limit ScrollTo clamps to.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, content_ - 1),
                    static_cast<UINT>(std::max(0, PageHeight())), position_, 0};
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    // Re-clamps the current position. With a band of 1000, a page of 300 and position 800, the
    // limit is 700, so the controls move back down by 100.
    ScrollTo(position_);
}

void ScrollPanel::ShowBand(int top, int bottom) {
    if (top < position_)
        ScrollTo(top);
    else if (bottom > position_ + PageHeight())
        ScrollTo(bottom - PageHeight());
}

void ScrollPanel::ScrollTo(int position) {
    if (!hwnd_) return;
    position = std::clamp(position, 0, std::max(0, content_ - PageHeight()));
    if (position != position_) {
        // The controls are moved one by one: scrolling the window moves
        // nothing while the form is still being built and hidden.
        const int by = position_ - position;
        // by is the shift applied to every child: scrolling from 0 to 100 gives -100, moving each
        // control up by 100. GW_CHILD and GW_HWNDNEXT walk only the panel's direct children.
        for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(child, &r);
            // Window rectangles come in screen coordinates; both corners are turned into the
            // panel's client coordinates before the move.
            MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
            SetWindowPos(child, nullptr, r.left, r.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // The controls too: a moved edit leaves its caret's trace behind.
        RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        position_ = position;
    }
    SetScrollPos(hwnd_, SB_VERT, position_, TRUE);
}

void ScrollPanel::Scrolled(WORD request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    GetScrollInfo(hwnd_, SB_VERT, &info);
    switch (request) {
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(content_); break;
    case SB_LINEUP: ScrollTo(position_ - lineStep); break;
    case SB_LINEDOWN: ScrollTo(position_ + lineStep); break;
    case SB_PAGEUP: ScrollTo(position_ - PageHeight()); break;
    case SB_PAGEDOWN: ScrollTo(position_ + PageHeight()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
    default: break;
    }
}

// The panel's own control that holds `control`, brought into view.
void ScrollPanel::ShowControl(HWND control) {
    while (control && GetParent(control) != hwnd_) control = GetParent(control);
    // Null after the climb means the focused window is not inside the panel at all.
    if (!control) return;
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    // Client rows plus position_ give band rows. At position 200 with page 300, a control at
    // 320..340 gives band 512..548. That is past 500, so ScrollTo(248) runs and leaves 8 pixels
    // below the control.
    ShowBand(r.top + position_ - kFocusMargin, r.bottom + position_ + kFocusMargin);
}

LRESULT ScrollPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_VSCROLL:
        Scrolled(LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // One notch of 120 moves lineStep pixels; a positive delta (wheel turned away from the
        // user) scrolls toward the top.
        ScrollTo(position_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * lineStep);
        return 0;
    case WM_SIZE:
        // A taller panel may leave nothing to scroll.
        SetContentHeight(content_);
        break;
    case WM_COMMAND: {
        const int code = HIWORD(wParam);
        if (lParam && (code == EN_SETFOCUS || code == CBN_SETFOCUS || code == BN_SETFOCUS))
            ShowControl(reinterpret_cast<HWND>(lParam));
        break;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == NM_SETFOCUS) ShowControl(header->hwndFrom);
        break;
    }
    default:
        break;
    }
    return Panel::WndProc(msg, wParam, lParam);
}
