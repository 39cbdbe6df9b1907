// Seamless-window messages from the server-side shell, driven through the
// seamless handler with a local desktop that keeps no windows, together with
// what the user does meanwhile (commands on the proxy windows, closing one).
#include "FuzzInput.h"
#include "UnitMsgBase.h"
#include "UnitMsgSml.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {
// Shared between a proxy and the desktop's list, so that the loop can still mark a window as
// closed after the handler owns or has disposed of the proxy.
struct ProxyState {
    std::int64_t handle = 0;
    bool exists = true;
};

// A proxy window with no real window behind it; its handle and whether it exists come from the
// shared state.
class Proxy final : public SmlProxyWindow {
public:
    explicit Proxy(std::shared_ptr<ProxyState> state) : state_(std::move(state)) {}
    std::int64_t Handle() const override { return state_->handle; }
    bool Exists() const override { return state_->exists; }
    void SetTitle(const std::string&) override {}
    void Show(bool) override {}
    // Only handles divisible by three count as active, so some windows report active and others do
    // not: 0x100 (256) is inactive and 0x102 (258) is active.
    bool IsActive() const override { return state_->handle % 3 == 0; }
    void ActivateWindowAbove() override {}

private:
    std::shared_ptr<ProxyState> state_;
};

class Desktop final : public SmlDesktop {
public:
    // A copy of the icon bytes serves as the icon object, so the handler gets an icon for any
    // input, even empty bytes.
    std::shared_ptr<void> LoadRemoteIcon(std::string_view bytes) override {
        return std::make_shared<std::string>(bytes);
    }
    std::unique_ptr<SmlProxyWindow> CreateProxyWindow(std::int64_t, const std::string&,
                                                      const std::shared_ptr<void>&) override {
        // Handles are numbered upward from 0x100, and each state is kept in proxies so that later
        // actions can pick the window by index, even after it is disposed of.
        auto state = std::make_shared<ProxyState>();
        state->handle = nextHandle++;
        proxies.push_back(state);
        return std::make_unique<Proxy>(state);
    }
    void ForceMainForeground() override {}
    void SetMainRegion(const std::vector<SmlRect>&) override {}
    // The proxy is destroyed at once; its ProxyState stays reachable through proxies.
    void Dispose(std::unique_ptr<SmlProxyWindow> proxy) override { proxy.reset(); }
    // Work is only queued here. The loop decides when it runs: at action 2, after the last
    // message, and once more after the handler is gone.
    void Defer(std::function<void()> fn) override { deferred.push_back(std::move(fn)); }

    void RunDeferred() {
        // The queue is moved out before it runs, so work that defers further work lands in a fresh
        // queue for the next run instead of growing the one being iterated.
        auto now = std::move(deferred);
        deferred.clear();
        for (auto& fn : now) fn();
    }

    std::vector<std::shared_ptr<ProxyState>> proxies;
    std::vector<std::function<void()>> deferred;
    std::int64_t nextHandle = 0x100;
};

// Drops everything the handler sends and passes titles through unchanged.
class Host final : public TMsgSml::Host {
public:
    void OnChannelSendData(std::string_view, std::string_view) override {}
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}
    std::string DecodeTitle(std::string_view title) override { return std::string(title); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host host;
    Desktop desktop;
    {
        // The handler lives in its own block so that it is destroyed before the final RunDeferred.
        TMsgSml sml(host, desktop);
        // The first byte picks the action by its value mod 8: 0 is a command, 1 closes a window, 2
        // flushes and clips, 3 is raw text, and 4 to 7 are framed records, so half of all byte
        // values send records.
        for (std::string_view message : FuzzMessages(FuzzText(data, size))) {
            if (message.empty()) continue;
            const std::uint8_t action = static_cast<std::uint8_t>(message[0]);
            message.remove_prefix(1);
            switch (action % 8) {
            case 0: {  // the user acts on a proxy window, or on one that is gone
                // The pick is the first payload byte, or 0 when the payload is empty. Example:
                // pick 7 with three proxies gives proxies[1], commands[2] (kSmlCmdWorkArea) and
                // the point (7, -7). With no proxies, the pick itself is sent as a handle that
                // names no window.
                const std::size_t pick = message.empty() ? 0 : static_cast<std::uint8_t>(message[0]);
                const std::int64_t handle =
                    desktop.proxies.empty() ? pick : desktop.proxies[pick % desktop.proxies.size()]->handle;
                static constexpr std::uint16_t commands[] = {kSmlCmdSystemMenu, kSmlCmdDeactivate, kSmlCmdWorkArea,
                                                             kSmlCmdActivate, kSmlCmdClose};
                (void)sml.SendCommand(handle, commands[pick % 5], SmlPointData(pick, -static_cast<int>(pick)));
                break;
            }
            case 1:  // the user closes a proxy window locally
                if (!desktop.proxies.empty())
                    desktop.proxies[(message.empty() ? 0 : message[0]) % desktop.proxies.size()]->exists = false;
                break;
            case 2:
                // Queued work runs before clipping, so the clip sees its effects.
                desktop.RunDeferred();
                sml.DoClip();
                (void)sml.WindowViews();
                break;
            case 3:  // the control's raw text
                sml.OnRecvbuffer(message);
                break;
            default:
                // The payload is wrapped in the channel's framing so that it is read as a record.
                sml.OnRecvbuffer(EncodeChannelMessage(message));
                break;
            }
        }
        // Flushes what the last messages queued while the handler is still alive.
        desktop.RunDeferred();
        sml.DoClip();
    }
    // Work deferred past the handler's end must find it gone, not freed memory.
    desktop.RunDeferred();
    return 0;
}
