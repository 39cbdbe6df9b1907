// Tray-icon messages from the server-side shell, driven through the tray
// handler together with the user's clicks on the mirrored icons.
#include "FuzzInput.h"
#include "UnitMsgBase.h"
#include "UnitMsgTray.h"

#include <memory>
#include <string>
#include <vector>

namespace {
// Adds itself to live when built and removes itself when destroyed, so live lists exactly the
// icons that exist now, and those are the ones the loop clicks.
class Icon final : public TrayIconComponent {
public:
    Icon(std::uintptr_t window, std::vector<Icon*>& live) : window_(window), live_(live) { live_.push_back(this); }
    ~Icon() override { std::erase(live_, this); }
    void SetIcon(std::string_view) override {}
    // The hint is kept so that Hint() returns the last text set.
    void SetHint(std::string_view tip) override { hint_ = std::string(tip); }
    std::string Hint() const override { return hint_; }
    void SetActive(bool) override {}
    std::uintptr_t NotifyWindow() const override { return window_; }

private:
    std::uintptr_t window_;
    std::vector<Icon*>& live_;
    std::string hint_;
};

class Platform final : public TrayPlatform {
public:
    explicit Platform(std::vector<Icon*>& live) : live_(live) {}
    // Each icon gets the next window number from 0x100 upward, so every icon has a different
    // NotifyWindow().
    std::unique_ptr<TrayIconComponent> CreateTrayIcon(TMsgTray&) override {
        return std::make_unique<Icon>(nextWindow_++, live_);
    }
    // Destroys the icon when the parameter goes out of scope, which takes it out of live.
    void ReleaseTrayIcon(std::unique_ptr<TrayIconComponent>) override {}
    void ActivateDesktop() override {}

private:
    std::vector<Icon*>& live_;
    std::uintptr_t nextWindow_ = 0x100;
};

// Drops everything the handler sends.
class Host final : public TMsgBase::Host {
public:
    void OnChannelSendData(std::string_view, std::string_view) override {}
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Declared before the tray so that it outlives it: icons destroyed along with the tray can
    // still erase themselves.
    std::vector<Icon*> live;
    Host host;
    TMsgTray tray(host, std::make_unique<Platform>(live));
    for (std::string_view message : FuzzMessages(FuzzText(data, size))) {
        if (message.empty()) continue;
        const std::uint8_t action = static_cast<std::uint8_t>(message[0]);
        message.remove_prefix(1);
        // The action byte mod 4 picks: 0 clicks an icon, 1 is raw text, 2 and 3 are framed
        // records. A 0 with no live icons falls through to a framed record.
        if (action % 4 == 0 && !live.empty()) {
            // action / 4 picks the icon and action % 3 picks the button. Example: action 8 with
            // three icons gives live[2], button 2 and the cursor (8, -8).
            const Icon& icon = *live[action / 4 % live.size()];
            const ScreenPoint cursor{action, -action};
            const auto button = static_cast<TrayMouseButton>(action % 3);
            // All four mouse events reach the same icon in a row.
            tray.TrayIconClick(icon, button, cursor);
            tray.TrayIconDblClick(icon, button, cursor);
            tray.TrayIconMouseDown(icon, button, cursor);
            tray.TrayIconMouseUp(icon, button, cursor);
        } else if (action % 4 == 1) {
            tray.OnRecvbuffer(message);
        } else {
            tray.OnRecvbuffer(EncodeChannelMessage(message));
        }
    }
    return 0;
}
