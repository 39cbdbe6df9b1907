/*
 * Keeps one notification-area icon through Shell_NotifyIconA, with a hidden top-level window that
 * receives the shell's mouse callbacks and its restart broadcast. The icon copy, the cut tip and
 * the shown flag are held here, so Show can add the icon again after Hide, after a shell restart,
 * or once an icon is set. Create must come first, because Notify fails without the window. OnMouse
 * turns each callback's mouse message into down, up, click and double-click handlers.
 */
#include "TrayIcon.h"

#include <shellapi.h>

#include <cstring>

namespace {

// Each icon has its own window, so one fixed id is enough to tell the shell which icon is meant.
constexpr UINT kIconId = 1;

UINT TaskbarCreatedMessage() {
    static const UINT msg = RegisterWindowMessageA("TaskbarCreated");
    return msg;
}

}  // namespace

// The hidden window that receives the shell's notifications for one icon.
class TrayIcon::Window : public Wnd {
public:
    explicit Window(TrayIcon& owner) : owner_(owner) {}

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kCallbackMessage) {
            POINT pos{};
            // The callback's lParam carries only the mouse message, so the position is read from
            // the cursor when the message is handled.
            GetCursorPos(&pos);
            owner_.OnMouse(static_cast<UINT>(LOWORD(lParam)), pos);
            return 0;
        }
        // A failed registration gives zero; the second test keeps that zero from matching a zero
        // message.
        if (msg == TaskbarCreatedMessage() && msg != 0) {
            owner_.OnTaskbarCreated();
            return 0;
        }
        return Wnd::WndProc(msg, wParam, lParam);
    }

private:
    TrayIcon& owner_;
};

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() {
    Hide();
    if (icon_) DestroyIcon(icon_);
}

bool TrayIcon::Create(const CreateArgs& args) {
    if (window_) return false;
    auto window = std::make_unique<Window>(*this);
    Wnd::CreateArgs wargs;
    wargs.style = WS_POPUP;
    wargs.x = wargs.y = wargs.width = wargs.height = 0;
    // A top-level window, not a message-only one: only those hear "TaskbarCreated".
    if (!window->Create(wargs)) return false;
    window_ = std::move(window);
    TaskbarCreatedMessage();
    SetIcon(args.icon);
    SetTip(args.tip);
    return !args.visible || Show();
}

HWND TrayIcon::NotifyWindow() const { return window_ ? window_->Handle() : nullptr; }

// The byte size of the ANSI structure's tip buffer, less one for the terminator that Notify
// writes.
size_t TrayIcon::TipCapacity() { return sizeof(NOTIFYICONDATAA::szTip) - 1; }

// Walks the tip one character at a time, taking a lead byte and its trail byte as one unit.
// Example: with capacity 3 and a lead byte at index 2, the pair would need bytes 2–3, so end stops
// at 2 and the pair is not split. A lead byte that is the tip's last byte counts as one byte.
std::string TrayIcon::CutTip(std::string_view tip, size_t capacity, UINT codePage) {
    size_t end = 0;
    while (end < tip.size()) {
        const size_t length =
            IsDBCSLeadByteEx(codePage, static_cast<BYTE>(tip[end])) && end + 1 < tip.size() ? 2 : 1;
        if (end + length > capacity) break;
        end += length;
    }
    return std::string(tip.substr(0, end));
}

bool TrayIcon::Notify(DWORD action, UINT flags) {
    if (!window_) return false;
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_->Handle();
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon_;
    // SetTip keeps tip_ no longer than TipCapacity, so the copy plus its terminator fits in szTip.
    std::memcpy(data.szTip, tip_.data(), tip_.size());
    data.szTip[tip_.size()] = '\0';
    return Shell_NotifyIconA(action, &data) != FALSE;
}

bool TrayIcon::SetIcon(HICON icon) {
    HICON copy = icon ? CopyIcon(icon) : nullptr;
    // If the copy fails, the old icon stays in place and the failure is returned.
    if (icon && !copy) return false;
    if (icon_) DestroyIcon(icon_);
    icon_ = copy;
    if (!shown_) return true;
    // A shown icon whose picture is cleared is taken out of the shell rather than left as an empty
    // slot.
    return icon_ ? Notify(NIM_MODIFY, NIF_ICON) : Hide();
}

bool TrayIcon::SetTip(std::string_view tip) {
    tip_ = CutTip(tip, TipCapacity());
    return !shown_ || Notify(NIM_MODIFY, NIF_TIP);
}

bool TrayIcon::Show() {
    // The shell shows an icon without picture as an empty slot: wait for one.
    if (!window_ || !icon_) return false;
    const UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    if (shown_) return Notify(NIM_MODIFY, flags);
    // After the shell restarted it may still know the icon.
    shown_ = Notify(NIM_ADD, flags) || Notify(NIM_MODIFY, flags);
    return shown_;
}

bool TrayIcon::Hide() {
    if (!shown_) return true;
    shown_ = false;
    return Notify(NIM_DELETE, 0);
}

// After a restart the shell has forgotten the icon; clearing shown_ makes Show try NIM_ADD again
// instead of only modifying it.
void TrayIcon::OnTaskbarCreated() {
    if (!shown_) return;
    shown_ = false;
    Show();
}

void TrayIcon::OnMouse(UINT mouseMessage, POINT pos) {
    struct Event {
        UINT message;
        MouseButton button;
        enum { Down, Up, Double } kind;
    };
    static constexpr Event kEvents[] = {
        {WM_LBUTTONDOWN, MouseButton::Left, Event::Down},   {WM_LBUTTONUP, MouseButton::Left, Event::Up},
        {WM_LBUTTONDBLCLK, MouseButton::Left, Event::Double}, {WM_RBUTTONDOWN, MouseButton::Right, Event::Down},
        {WM_RBUTTONUP, MouseButton::Right, Event::Up},      {WM_RBUTTONDBLCLK, MouseButton::Right, Event::Double},
        {WM_MBUTTONDOWN, MouseButton::Middle, Event::Down}, {WM_MBUTTONUP, MouseButton::Middle, Event::Up},
        {WM_MBUTTONDBLCLK, MouseButton::Middle, Event::Double},
    };
    for (const Event& event : kEvents) {
        if (event.message != mouseMessage) continue;
        // The cast works as an index because MouseButton's three values are 0, 1 and 2, in
        // declaration order.
        bool& pressed = pressed_[static_cast<int>(event.button)];
        switch (event.kind) {
        case Event::Down:
            pressed = true;
            if (onButtonDown) onButtonDown(event.button, pos);
            break;
        case Event::Up: {
            // A release that follows a press on the icon is a click.
            const bool click = pressed;
            pressed = false;
            if (onButtonUp) onButtonUp(event.button, pos);
            if (click && onClick) onClick(event.button, pos);
            break;
        }
        case Event::Double:
            if (onDoubleClick) onDoubleClick(event.button, pos);
            break;
        }
        // Each mouse message matches at most one table entry; messages not in the table are
        // ignored.
        return;
    }
}
