/*
 * Connects the docking decisions to a Win32 window. Form reads and moves the window and answers
 * monitor questions by enumerating the monitors. The hook subclasses the window: it rewrites the
 * WM_MOVING rectangle through TZnHideForm::Moving, passes display and work-area changes to
 * AreaChanged, and polls the pointer on a timer to call MouseEntered or MouseLeft. The constructor
 * builds Form, then the docking object over it, then the subclass and the timer; the destructor
 * undoes the last two while the window still exists.
 */
#include "ZnHideForm.h"

#include "Wnd.h"

#include <commctrl.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr UINT_PTR kSubclassId = 0x5A4E;  // "ZN"
// The pointer's place is looked at this often; the system tells a window
// that the pointer left it, but not when it went on from a child window.
constexpr UINT_PTR kPointerTimerId = 0x5A4E;
constexpr UINT kPointerIntervalMs = 50;

DockRect ToDockRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Collects each monitor; returning TRUE keeps the enumeration going.
BOOL CALLBACK TakeMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
    reinterpret_cast<std::vector<HMONITOR>*>(found)->push_back(monitor);
    return TRUE;
}

DockArea MonitorArea(const DockRect& r) {
    const RECT rect{r.Left, r.Top, r.Right, r.Bottom};
    // The nearest monitor is taken, so a rectangle that lies off every screen still gets one.
    const HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoA(monitor, &info)) {
        // No monitor to ask: the primary screen as a whole.
        DockArea area;
        // A default DockArea leaves all three edges open.
        area.work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return area;
    }
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, TakeMonitor, reinterpret_cast<LPARAM>(&monitors));
    std::vector<DockRect> others;
    for (HMONITOR other : monitors) {
        MONITORINFO otherInfo{};
        otherInfo.cbSize = sizeof otherInfo;
        // The form's own monitor is left out, so its bounds never close its own edges.
        if (other != monitor && GetMonitorInfoA(other, &otherInfo)) others.push_back(ToDockRect(otherInfo.rcMonitor));
    }
    return DockAreaOf(ToDockRect(info.rcWork), ToDockRect(info.rcMonitor), others);
}

}  // namespace

class TZnHideFormHook::Form : public DockForm {
public:
    explicit Form(HWND hwnd) : hwnd_(hwnd) {}
    DockRect Bounds() const override {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        return ToDockRect(r);
    }
    void SetLeft(int left) override { MoveTo(left, Bounds().Top); }
    void SetTop(int top) override { MoveTo(Bounds().Left, top); }
    DockArea Area(const DockRect& r) const override { return MonitorArea(r); }
    bool CursorPos(int& x, int& y) const override {
        POINT p{};
        if (!GetCursorPos(&p)) return false;
        x = p.x;
        y = p.y;
        return true;
    }

private:
    void MoveTo(int left, int top) {
        // SWP_NOSIZE makes the zero size ignored, and SWP_NOACTIVATE keeps sliding from activating
        // the window.
        SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND hwnd_;
};

TZnHideFormHook::TZnHideFormHook(HWND form) : hwnd_(form) {
    if (!form || !IsWindow(form)) throw std::invalid_argument(DockNoFormMessage);
    form_ = std::make_unique<Form>(form);
    dock_ = std::make_unique<TZnHideForm>(form_.get());
    // The subclass keeps this pointer as its data, so the hook object must stay where it is;
    // copying is deleted for that reason.
    if (!SetWindowSubclass(hwnd_, HookedWndProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        throw std::runtime_error("cannot hook the window for docking");
    timer_ = SetTimer(hwnd_, kPointerTimerId, kPointerIntervalMs, nullptr);
}

TZnHideFormHook::~TZnHideFormHook() {
    // With AutoDock off, a move or pointer message that still reaches the subclass before its
    // removal does nothing.
    dock_->SetAutoDock(false);
    if (IsWindow(hwnd_)) {
        if (timer_) KillTimer(hwnd_, kPointerTimerId);
        RemoveWindowSubclass(hwnd_, HookedWndProc, kSubclassId);
    }
}

void TZnHideFormHook::SnapCurrentBounds() {
    DockRect r = form_->Bounds();
    dock_->SnapToEdge(r);
    SetWindowPos(hwnd_, nullptr, r.Left, r.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TZnHideFormHook::WatchPointer() {
    POINT p{};
    bool inside = false;
    if (IsWindowVisible(hwnd_) && GetCursorPos(&p)) {
        HWND under = WindowFromPoint(p);
        // GA_ROOT counts a pointer over any child window as inside, and a hidden window never has
        // the pointer inside.
        inside = under && GetAncestor(under, GA_ROOT) == hwnd_;
    }
    // Only a change is passed on, so MouseLeft is not repeated on every tick.
    if (inside == pointerInside_) return;
    pointerInside_ = inside;
    if (inside)
        dock_->MouseEntered();
    else
        dock_->MouseLeft();
}

LRESULT CALLBACK TZnHideFormHook::HookedWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                DWORD_PTR data) {
    auto* self = reinterpret_cast<TZnHideFormHook*>(data);
    if (msg == WM_TIMER && wParam == kPointerTimerId) {
        Guarded("docking", [self] { self->WatchPointer(); });
        return 0;
    }
    // The window's own handling runs first, and docking then acts on the result.
    const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
    // A monitor gone, added or moved, or a taskbar moved: the edge the
    // window is docked at may no longer be an edge.
    if (msg == WM_DISPLAYCHANGE || (msg == WM_SETTINGCHANGE && wParam == SPI_SETWORKAREA)) {
        Guarded("docking", [self] { self->dock_->AreaChanged(); });
        return result;
    }
    if (msg == WM_MOVING && lParam) {
        Guarded("docking", [self, lParam] {
            RECT* rect = reinterpret_cast<RECT*>(lParam);
            DockRect r = ToDockRect(*rect);
            self->dock_->Moving(r);
            *rect = RECT{r.Left, r.Top, r.Right, r.Bottom};
        });
        // Returning TRUE tells the system the moving rectangle was handled, and the rewritten
        // rectangle is where the drag places the window.
        return TRUE;
    }
    return result;
}
