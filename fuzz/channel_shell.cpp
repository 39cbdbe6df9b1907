// Shell-event messages from the server-side shell, as the control hands them
// to KelClient: routed by their first characters, then read by the shell's
// handler, which may answer on the channel.
#include "FuzzInput.h"
#include "UnitMsgBase.h"
#include "UnitMsgShell.h"

namespace {
class Host final : public TMsgShell::Host {
public:
    void OnChannelSendData(std::string_view, std::string_view) override {}
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}
    int DisplayMode() const override { return kScreenSeamless; }
    ScreenPoint TrayPopupPoint() override { return {-40000, 70000}; }
    ScreenRect WorkArea() override { return {0, 0, 1024, 768}; }
    void SetCompositionRect(const ScreenRect&, std::uint32_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host host;
    TMsgShell shell(host);
    for (std::string_view message : FuzzMessages(FuzzText(data, size))) {
        if (message.empty()) continue;
        // An odd first byte: the control's raw text; else record bytes in
        // the channel's framing.
        const bool raw = message[0] & 1;
        message.remove_prefix(1);
        const std::string text = raw ? std::string(message) : EncodeChannelMessage(message);
        const std::string_view received = ReceivedChannelText(text);
        if (RouteChannelMessage(kChannelCsml, received) == ChannelRoute::Shell) shell.OnRecvbuffer(received);
        (void)RouteChannelMessage(kChannelCsmt, received);
    }
    return 0;
}
