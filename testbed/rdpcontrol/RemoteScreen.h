// What the stand-in control shows of the remote desktop: the windows that
// the server-side shell announces in its seamless-window messages, each
// drawn as a plain window with its title bar, over the desktop's colour. A
// real control shows the server's pixels; this picture is only enough for a
// screenshot to tell the remote applications apart.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class RemoteScreen {
public:
    // A message from the server on `channel`; true when it changed what the
    // screen shows. Anything but a whole seamless-window message is ignored.
    bool OnServerMessage(std::string_view channel, std::string_view data);
    // The remote windows, first announced lowest, in the control's client
    // coordinates (the remote desktop's screen).
    void Paint(HDC dc) const;

    struct Window {
        std::int64_t handle = 0;
        std::string title;
        RECT bounds{};
        bool shown = true;
    };
    const std::vector<Window>& Windows() const { return windows_; }

private:
    std::vector<Window> windows_;
};
