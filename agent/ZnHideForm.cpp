/*
 * Keeps the docking state of one form: the edge it is docked at, whether it has slid out, and the
 * last rectangle it was placed at. Each move passes through SnapToEdge, which sets the dock
 * position from the snapped rectangle and stores that rectangle in last_. HideToEdge, ShowFromEdge
 * and AreaChanged then work from that position and from last_ rather than from the form's bounds,
 * because a slid-out form lies mostly outside the work area. The setters reject a value out of
 * range before changing anything.
 */
#include "ZnHideForm.h"

#include <stdexcept>

// "未找到主窗体", "请填写1-50以内的数字", "请填写5-50以内的数字" in code page 936.
const char* const DockNoFormMessage = "\xCE\xB4\xD5\xD2\xB5\xBD\xD6\xF7\xB4\xB0\xCC\xE5";
const char* const DockEdgeSpaceMessage =
    "\xC7\xEB\xCC\xEE\xD0\xB4"
    "1-50"
    "\xD2\xD4\xC4\xDA\xB5\xC4\xCA\xFD\xD7\xD6";
const char* const DockValidSpaceMessage =
    "\xC7\xEB\xCC\xEE\xD0\xB4"
    "5-50"
    "\xD2\xD4\xC4\xDA\xB5\xC4\xCA\xFD\xD7\xD6";

TZnHideForm::TZnHideForm(DockForm* form) : form_(form) {
    if (!form_) throw std::invalid_argument(DockNoFormMessage);
    // last_ starts at the current bounds, so the first move's direction is judged against where
    // the form already is.
    last_ = form_->Bounds();
}

void TZnHideForm::SetEdgeSpace(int pixels) {
    if (pixels < 1 || pixels > 50) throw std::out_of_range(DockEdgeSpaceMessage);
    edgeSpace_ = pixels;
}

void TZnHideForm::SetValidSpace(int pixels) {
    if (pixels < 5 || pixels > 50) throw std::out_of_range(DockValidSpaceMessage);
    validSpace_ = pixels;
}

DockArea DockAreaOf(const DockRect& work, const DockRect& monitor, const std::vector<DockRect>& otherMonitors) {
    DockArea area;
    area.work = work;
    for (const DockRect& other : otherMonitors) {
        // Another monitor closes an edge only when it overlaps the work area's stretch of that
        // edge and reaches the monitor's bounds, touching included: a monitor spanning -1920 to 0
        // beside one starting at 0 closes its left edge.
        const bool alongTop = other.Left < work.Right && other.Right > work.Left;
        const bool alongSide = other.Top < work.Bottom && other.Bottom > work.Top;
        if (alongTop && other.Top < monitor.Top && other.Bottom >= monitor.Top) area.top = false;
        if (alongSide && other.Left < monitor.Left && other.Right >= monitor.Left) area.left = false;
        if (alongSide && other.Right > monitor.Right && other.Left <= monitor.Right) area.right = false;
    }
    return area;
}

void TZnHideForm::SnapToEdge(DockRect& r) {
    const DockArea area = form_->Area(r);
    const DockRect& work = area.work;
    // Snapping only where the move goes towards the edge, so that a form
    // can be pulled away from it.
    if (area.top && r.Top - work.Top < validSpace_ && r.Top <= last_.Top) {
        r.Bottom -= r.Top - work.Top;
        r.Top = work.Top;
    } else if (area.left && r.Left - work.Left < validSpace_ && r.Left <= last_.Left) {
        r.Right -= r.Left - work.Left;
        r.Left = work.Left;
    } else if (area.right && work.Right - r.Right < validSpace_ && r.Left >= last_.Left) {
        r.Left = work.Right - r.Width();
        r.Right = work.Right;
    }
    const TDockPos before = dockPos_;
    if (area.top && r.Top == work.Top)
        dockPos_ = TDockPos::dpTop;
    else if (area.left && r.Left == work.Left)
        dockPos_ = TDockPos::dpLeft;
    else if (area.right && r.Right == work.Right)
        dockPos_ = TDockPos::dpRight;
    else
        dockPos_ = TDockPos::dpNone;
    last_ = r;
    // Leaving an edge is reported too: the owner keeps the form on top only while docked.
    const bool report = dockPos_ != TDockPos::dpNone || before != TDockPos::dpNone;
    // While docked, each move reports again; a move that starts and ends undocked reports nothing.
    if (report && DockEvent) DockEvent(dockPos_);
}

void TZnHideForm::Undock() {
    dockPos_ = TDockPos::dpNone;
    hidden_ = false;
}

void TZnHideForm::AreaChanged() {
    if (dockPos_ == TDockPos::dpNone) return;
    const bool wasHidden = hidden_;
    // Starts from last_, the shown rectangle, and not from the form's bounds, which lie mostly
    // off-screen while it is slid out.
    DockRect r = last_;
    const DockRect work = form_->Area(r).work;
    const auto moveTo = [](int& low, int& high, int to) {
        high += to - low;
        low = to;
    };
    // Inside [min, max] where it fits, else at min.
    const auto keepWithin = [&](int& low, int& high, int min, int max) {
        // Example: with a range of 0 to 1000, a span of 900 to 1100 moves to 800 to 1000; a span
        // wider than the range ends up starting at min.
        if (high > max) moveTo(low, high, max - (high - low));
        if (low < min) moveTo(low, high, min);
    };
    // At the edge it was docked at, wherever that edge lies now.
    switch (dockPos_) {
    case TDockPos::dpTop: moveTo(r.Top, r.Bottom, work.Top); break;
    case TDockPos::dpLeft: moveTo(r.Left, r.Right, work.Left); break;
    case TDockPos::dpRight: moveTo(r.Left, r.Right, work.Right - r.Width()); break;
    case TDockPos::dpNone: break;
    }
    keepWithin(r.Left, r.Right, work.Left, work.Right);
    keepWithin(r.Top, r.Bottom, work.Top, work.Bottom);
    hidden_ = false;
    // With last_ equal to r, every direction test in SnapToEdge passes, so the form docks at
    // whichever open edge it now lies within validSpace_ of.
    last_ = r;
    SnapToEdge(r);
    form_->SetLeft(r.Left);
    form_->SetTop(r.Top);
    if (wasHidden && dockPos_ != TDockPos::dpNone) HideToEdge();
}

void TZnHideForm::HideToEdge() {
    int x = 0, y = 0;
    // When the pointer's place cannot be read, the form slides out anyway.
    if (form_->CursorPos(x, y) && last_.Contains(x, y)) return;
    hidden_ = true;
    if (OnHideForm) OnHideForm(dockPos_);
    const DockRect bounds = form_->Bounds();
    const DockRect work = form_->Area(last_).work;
    switch (dockPos_) {
    // Example: a work area top of 0, edgeSpace_ 3 and a 400-pixel-high form give a top of -397,
    // leaving three pixels on the screen.
    case TDockPos::dpTop: form_->SetTop(work.Top + edgeSpace_ - bounds.Height()); break;
    case TDockPos::dpLeft: form_->SetLeft(work.Left + edgeSpace_ - bounds.Width()); break;
    case TDockPos::dpRight: form_->SetLeft(work.Right - edgeSpace_); break;
    case TDockPos::dpNone: break;
    }
}

void TZnHideForm::ShowFromEdge() {
    hidden_ = false;
    if (OnShowForm) OnShowForm(dockPos_);
    const DockRect work = form_->Area(last_).work;
    switch (dockPos_) {
    case TDockPos::dpTop: form_->SetTop(work.Top); break;
    case TDockPos::dpLeft: form_->SetLeft(work.Left); break;
    case TDockPos::dpRight: form_->SetLeft(work.Right - form_->Bounds().Width()); break;
    case TDockPos::dpNone: break;
    }
}

void TZnHideForm::SetDockPos(TDockPos position, bool show) {
    dockPos_ = position;
    if (show)
        ShowFromEdge();
    else
        HideToEdge();
}

void TZnHideForm::Moving(DockRect& r) {
    if (autoDock_) SnapToEdge(r);
}

void TZnHideForm::MouseEntered() {
    // Only a slid-out form moves, so entering a form that is already shown changes nothing.
    if (autoDock_ && hidden_) ShowFromEdge();
}

void TZnHideForm::MouseLeft() {
    if (autoDock_ && dockPos_ != TDockPos::dpNone) HideToEdge();
}
