#include "UnitMsgTray.h"

#include <windows.h>

#include <stdexcept>

#include "RemoteIcon.h"
#include "TrayIcon.h"
#include "Wnd.h"

namespace {

TrayMouseButton ButtonOf(MouseButton button) {
    switch (button) {
    case MouseButton::Right:
        return TrayMouseButton::Right;
    case MouseButton::Middle:
        return TrayMouseButton::Middle;
    case MouseButton::Left:
    default:
        return TrayMouseButton::Left;
    }
}

// One mirrored icon: the platform's notification-area icon, whose events go
// to the tray messages until the icon is released.
class MirroredTrayIcon : public TrayIconComponent {
public:
    explicit MirroredTrayIcon(TMsgTray& events) : events_(&events) {
        if (!tray_.Create({})) throw std::runtime_error("cannot create a notification-area icon");
        using Handler = void (TMsgTray::*)(const TrayIconComponent&, TrayMouseButton, ScreenPoint);
        auto route = [this](Handler handler) {
            return [this, handler](MouseButton button, POINT pos) {
                if (events_) (events_->*handler)(*this, ButtonOf(button), ScreenPoint{pos.x, pos.y});
            };
        };
        // The shell reports the press and the release themselves; the
        // component's click on top of them would hand the remote owner a
        // press that never happened.
        tray_.onDoubleClick = route(&TMsgTray::TrayIconDblClick);
        tray_.onButtonDown = route(&TMsgTray::TrayIconMouseDown);
        tray_.onButtonUp = route(&TMsgTray::TrayIconMouseUp);
    }

    void SetIcon(std::string_view iconBytes) override {
        const UniqueIcon icon(CreateRemoteIcon(iconBytes, GetSystemMetrics(SM_CXSMICON)));
        if (!icon) throw std::runtime_error("the icon cannot be loaded");
        // The tray icon keeps its own copy.
        if (!tray_.SetIcon(icon.get())) throw std::runtime_error("the icon cannot be copied");
    }

    void SetHint(std::string_view tip) override { tray_.SetTip(tip); }
    std::string Hint() const override { return tray_.Tip(); }

    void SetActive(bool active) override {
        if (active)
            tray_.Show();
        else
            tray_.Hide();
    }

    std::uintptr_t NotifyWindow() const override { return reinterpret_cast<std::uintptr_t>(tray_.NotifyWindow()); }

    void Detach() {
        events_ = nullptr;
        tray_.Hide();
    }

private:
    TMsgTray* events_;
    TrayIcon tray_;
};

class Win32TrayPlatform : public TrayPlatform {
public:
    std::unique_ptr<TrayIconComponent> CreateTrayIcon(TMsgTray& events) override {
        return std::make_unique<MirroredTrayIcon>(events);
    }

    void ReleaseTrayIcon(std::unique_ptr<TrayIconComponent> icon) override {
        if (!icon) return;
        // The release may come from the icon's own click: the icon leaves the
        // notification area now, its window once that handler has returned.
        if (auto* mirrored = dynamic_cast<MirroredTrayIcon*>(icon.get())) mirrored->Detach();
        DeleteLater(std::move(icon));
    }

    void ActivateDesktop() override {
        HWND desktop = GetDesktopWindow();
        SetActiveWindow(desktop);
        SetForegroundWindow(desktop);
    }
};

}  // namespace

TMsgTray::TMsgTray(TMsgBase::Host& host) : TMsgTray(host, std::make_unique<Win32TrayPlatform>()) {}
