// One notification-area icon with its own hidden window: KelAgent's icon and
// each of KelClient's mirrored remote icons. Win32 only.
#pragma once

#include "Wnd.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

enum class MouseButton { Left, Right, Middle };

class TrayIcon {
public:
    struct CreateArgs {
        HICON icon = nullptr;  // copied
        std::string tip;
        bool visible = false;
    };

    TrayIcon();
    // Removes the icon from the notification area.
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // False when the hidden window cannot be made, or the icon was asked to
    // show and could not be (no icon, or the shell refused it).
    bool Create(const CreateArgs& args);

    // Each returns false when the shell refused the change; the new value is
    // kept and used when the icon is next shown.
    bool SetIcon(HICON icon);  // copied; null clears it
    bool SetTip(std::string_view tip);
    // Needs an icon: the shell would show an empty slot.
    bool Show();
    bool Hide();
    bool IsShown() const { return shown_; }

    // The tip as the shell holds it: cut to its capacity.
    const std::string& Tip() const { return tip_; }
    // The icon's own window, a stable identity for the icon's lifetime.
    HWND NotifyWindow() const;

    // What the shell sends the icon's window, lParam the mouse message.
    static constexpr UINT kCallbackMessage = WM_APP + 1;

    // The capacity of the shell's tip, without its terminator.
    static size_t TipCapacity();
    // `tip` cut to `capacity` bytes without splitting a double-byte character
    // of `codePage` (CP_ACP: the system's).
    static std::string CutTip(std::string_view tip, size_t capacity, UINT codePage = CP_ACP);

    // Screen position of the pointer when the event happened.
    std::function<void(MouseButton button, POINT pos)> onClick;
    std::function<void(MouseButton button, POINT pos)> onDoubleClick;
    std::function<void(MouseButton button, POINT pos)> onButtonDown;
    std::function<void(MouseButton button, POINT pos)> onButtonUp;

private:
    class Window;
    bool Notify(DWORD action, UINT flags);
    void OnMouse(UINT mouseMessage, POINT pos);
    void OnTaskbarCreated();

    std::unique_ptr<Window> window_;
    HICON icon_ = nullptr;
    std::string tip_;
    bool shown_ = false;
    bool pressed_[3] = {false, false, false};
};
