#include "RemoteIcon.h"

void IconDeleter::operator()(HICON icon) const noexcept {
    if (icon) DestroyIcon(icon);
}

HICON CreateRemoteIcon(std::string_view bytes, int wantedSize) {
    const std::optional<RemoteIconImage> image = PickRemoteIconImage(bytes, wantedSize);
    if (!image) return nullptr;
    // The loader takes a non-const pointer but only reads.
    auto* bits = reinterpret_cast<PBYTE>(const_cast<char*>(bytes.data() + image->offset));
    const int side = wantedSize > 0 ? wantedSize : 0;
    return CreateIconFromResourceEx(bits, static_cast<DWORD>(image->size), TRUE, 0x00030000, side, side,
                                    LR_DEFAULTCOLOR);
}
