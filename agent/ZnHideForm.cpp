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

void TZnHideForm::SnapToEdge(DockRect& r) {
    const int screenWidth = form_->ScreenWidth();
    // Snapping only where the move goes towards the edge, so that a form
    // can be pulled away from it.
    if (r.Top < validSpace_ && r.Top <= last_.Top) {
        r.Bottom -= r.Top;
        r.Top = 0;
    } else if (r.Left < validSpace_ && r.Left <= last_.Left) {
        r.Right -= r.Left;
        r.Left = 0;
    } else if (screenWidth - r.Right < validSpace_ && r.Left >= last_.Left) {
        r.Left = screenWidth - (r.Right - r.Left);
        r.Right = screenWidth;
    }
    const TDockPos before = dockPos_;
    if (r.Top == 0)
        dockPos_ = TDockPos::dpTop;
    else if (r.Left == 0)
        dockPos_ = TDockPos::dpLeft;
    else if (r.Right == screenWidth)
        dockPos_ = TDockPos::dpRight;
    else
        dockPos_ = TDockPos::dpNone;
    last_ = r;
    // Leaving an edge is reported too: the owner keeps the form on top only while docked.
    const bool report = dockPos_ != TDockPos::dpNone || before != TDockPos::dpNone;
    if (report && DockEvent) DockEvent(dockPos_);
}

void TZnHideForm::HideToEdge() {
    int x = 0, y = 0;
    if (form_->CursorPos(x, y) && last_.Contains(x, y)) return;
    hidden_ = true;
    if (OnHideForm) OnHideForm(dockPos_);
    const DockRect bounds = form_->Bounds();
    switch (dockPos_) {
    case TDockPos::dpTop: form_->SetTop(edgeSpace_ - bounds.Height()); break;
    case TDockPos::dpLeft: form_->SetLeft(edgeSpace_ - bounds.Width()); break;
    case TDockPos::dpRight: form_->SetLeft(form_->ScreenWidth() - edgeSpace_); break;
    case TDockPos::dpNone: break;
    }
}

void TZnHideForm::ShowFromEdge() {
    hidden_ = false;
    if (OnShowForm) OnShowForm(dockPos_);
    switch (dockPos_) {
    case TDockPos::dpTop: form_->SetTop(0); break;
    case TDockPos::dpLeft: form_->SetLeft(0); break;
    case TDockPos::dpRight: form_->SetLeft(form_->ScreenWidth() - form_->Bounds().Width()); break;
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
    if (autoDock_ && hidden_) ShowFromEdge();
}

void TZnHideForm::MouseLeft() {
    if (autoDock_ && dockPos_ != TDockPos::dpNone) HideToEdge();
}
