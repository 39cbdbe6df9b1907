// Icon files that arrive from the remote session (tray icons and the
// seamless windows' taskbar icons).
#include "FuzzInput.h"
#include "RemoteIcon.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = FuzzText(data, size);
    for (const RemoteIconImage& image : ParseRemoteIcon(bytes)) {
        // Every image handed on lies inside the bytes.
        if (image.offset > size || image.size > size - image.offset) std::abort();
    }
    for (int wanted : {0, 16, 32, 256}) (void)PickRemoteIconImage(bytes, wanted);
    return 0;
}
