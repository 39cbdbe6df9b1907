// Edge docking of a form: a move that ends close to the top, left or right
// edge of the work area snaps the form to that edge; while it is docked, the
// form slides out of view when the pointer leaves it (a thin strip stays on
// the screen) and back when the pointer enters that strip. Only an edge that
// no other monitor continues docks: past any other the form would slide onto
// that monitor instead of out of view.
//
// TZnHideForm holds the decisions over a form seen through DockForm, so that
// they run without a screen; TZnHideFormHook puts it in front of a real
// window's procedure.
#pragma once

#include <functional>
#include <memory>
#include <vector>

enum class TDockPos { dpNone = 0, dpTop = 1, dpLeft = 2, dpRight = 3 };

using TDockEvent = std::function<void(TDockPos nDockPos)>;

// Left, top, right, bottom in screen coordinates.
struct DockRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const DockRect&) const = default;
};

// Where a form may dock: the work area of its monitor and which of its
// edges the form may slide out past.
struct DockArea {
    DockRect work;
    bool top = true;
    bool left = true;
    bool right = true;
};

// The area of the monitor whose bounds are `monitor` and whose work area is
// `work`: an edge is closed when another monitor lies just past it, along
// the work area's stretch of that edge.
DockArea DockAreaOf(const DockRect& work, const DockRect& monitor, const std::vector<DockRect>& otherMonitors);

// What the docking needs of its form and of the screen.
class DockForm {
public:
    virtual ~DockForm() = default;
    virtual DockRect Bounds() const = 0;
    virtual void SetLeft(int left) = 0;
    virtual void SetTop(int top) = 0;
    // The area of the monitor that holds most of r (the nearest one when
    // none does).
    virtual DockArea Area(const DockRect& r) const = 0;
    // False when the pointer's place cannot be told.
    virtual bool CursorPos(int& x, int& y) const = 0;
};

// GBK texts of the errors below.
extern const char* const DockNoFormMessage;
extern const char* const DockEdgeSpaceMessage;
extern const char* const DockValidSpaceMessage;

class TZnHideForm {
public:
    // Throws std::invalid_argument(DockNoFormMessage) without a form.
    explicit TZnHideForm(DockForm* form);

    TDockPos DockPos() const { return dockPos_; }
    bool AutoDock() const { return autoDock_; }
    void SetAutoDock(bool on) { autoDock_ = on; }
    int EdgeSpace() const { return edgeSpace_; }
    // 1 to 50; otherwise throws std::out_of_range(DockEdgeSpaceMessage) and keeps the old value.
    void SetEdgeSpace(int pixels);
    int ValidSpace() const { return validSpace_; }
    // 5 to 50; otherwise throws std::out_of_range(DockValidSpaceMessage) and keeps the old value.
    void SetValidSpace(int pixels);
    bool Hidden() const { return hidden_; }
    const DockRect& LastRect() const { return last_; }

    // After a move that ends docked; and, so that the form is topmost only
    // while docked, after a move that leaves an edge.
    TDockEvent DockEvent;
    // Before the form slides out, and before it slides back.
    TDockEvent OnHideForm;
    TDockEvent OnShowForm;

    // The rectangle of a move, changed to lie at the edge it snaps to. The
    // top edge wins over the left, the left over the right; a form that only
    // lies at an edge counts as docked there.
    void SnapToEdge(DockRect& r);
    // Not docked any more, without an event and without moving the form
    // (the owner took the form over, maximised say).
    void Undock();
    // After the monitors or the work area changed: a docked form is placed
    // in its monitor's work area again and docks anew at the edge it lies
    // at, or leaves the dock when that edge no longer docks (DockEvent tells
    // either way). A form that was slid out slides out again.
    void AreaChanged();
    // Nothing moves while the pointer is inside the last rectangle (over a
    // child window, say).
    void HideToEdge();
    void ShowFromEdge();
    void SetDockPos(TDockPos position, bool show);

    // The window's events; they do nothing while AutoDock is off.
    void Moving(DockRect& r);
    void MouseEntered();
    void MouseLeft();

private:
    DockForm* form_;
    TDockPos dockPos_ = TDockPos::dpNone;
    bool autoDock_ = false;
    int edgeSpace_ = 3;
    int validSpace_ = 10;
    bool hidden_ = false;
    DockRect last_;
};

#ifdef _WIN32
#include <windows.h>

// The docking of one top-level window: its procedure is subclassed while
// this object lives, and the pointer's entering and leaving are watched (a
// leave through a child window counts only once the pointer is outside the
// window and all its children).
class TZnHideFormHook {
public:
    // Throws std::invalid_argument(DockNoFormMessage) for no window.
    explicit TZnHideFormHook(HWND form);
    ~TZnHideFormHook();
    TZnHideFormHook(const TZnHideFormHook&) = delete;
    TZnHideFormHook& operator=(const TZnHideFormHook&) = delete;

    TZnHideForm& Dock() { return *dock_; }
    // The window's bounds evaluated as if it had just been moved there; it
    // goes to the edge that they snap to.
    void SnapCurrentBounds();

private:
    class Form;
    static LRESULT CALLBACK HookedWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data);
    void WatchPointer();

    HWND hwnd_;
    std::unique_ptr<Form> form_;
    std::unique_ptr<TZnHideForm> dock_;
    bool pointerInside_ = false;
    UINT_PTR timer_ = 0;
};
#endif
