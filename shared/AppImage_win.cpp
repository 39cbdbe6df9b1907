/*
 * Turns checked images into GDI bitmaps and icons, made only when a handle is first asked for.
 * GdiBitmap and GdiIcon hold the checked bytes in pending_ until Handle is called; MadeOnce then
 * makes the handle, drops the bytes and returns the same handle on every later call, and the
 * destructors free it. GdiIcon::WithHandle lends a temporary icon without keeping it, and the free
 * functions give a null handle for pictures of other kinds.
 */
#include "AppImage_win.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The icon format version that the icon loader expects of file images.
constexpr DWORD kIconFormatVersion = 0x00030000;

HBITMAP MakeGdiBitmap(const CheckedBitmap& bitmap) {
    // Header then colours, all 32-bit values; for bit fields the three masks follow a 40-byte
    // header directly, as compression 3 expects.
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + bitmap.colors.size() * sizeof(std::uint32_t));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = bitmap.width;
    header.biHeight = bitmap.height;
    header.biPlanes = 1;
    header.biBitCount = bitmap.bitCount;
    header.biCompression = bitmap.compression;
    header.biSizeImage = static_cast<DWORD>(bitmap.bits.size());
    header.biClrUsed = bitmap.bitCount <= 8 ? static_cast<DWORD>(bitmap.colors.size()) : 0;
    std::memcpy(info.data(), &header, sizeof header);
    if (!bitmap.colors.empty())
        std::memcpy(info.data() + sizeof header, bitmap.colors.data(), bitmap.colors.size() * sizeof(std::uint32_t));

    void* bits = nullptr;
    HBITMAP handle =
        CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (handle && !bits) {
        DeleteObject(handle);
        return nullptr;
    }
    // The bytes are exactly the rows the header describes, so they fill the section GDI made for
    // it.
    if (handle) std::memcpy(bits, bitmap.bits.data(), bitmap.bits.size());
    return handle;
}

HICON MakeGdiIcon(const CheckedIcon& icon) {
    // The loader takes a writable pointer but only reads through it, so the
    // checked bytes go to it as they are, uncopied.
    auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(icon.image.data()));
    // TRUE asks for an icon rather than a cursor; sizes of 0 keep the image's own size.
    return CreateIconFromResourceEx(bytes, static_cast<DWORD>(icon.image.size()), TRUE, kIconFormatVersion, 0, 0,
                                    LR_DEFAULTCOLOR);
}

// Makes the object once from the kept bytes, which then go.
template <class Handle, class Checked, class Make>
Handle MadeOnce(std::optional<Checked>& pending, Handle& handle, Make make) {
    // The bytes go even when make returns null, so a failed make is not retried and later calls
    // return null.
    if (pending) {
        handle = make(*pending);
        pending.reset();
    }
    return handle;
}

}  // namespace

GdiBitmap::GdiBitmap(CheckedBitmap bitmap)
    : pending_(std::move(bitmap)), width_(pending_->width), height_(std::abs(pending_->height)) {}

GdiBitmap::~GdiBitmap() {
    if (handle_) DeleteObject(handle_);
}

HBITMAP GdiBitmap::Handle() const { return MadeOnce(pending_, handle_, MakeGdiBitmap); }

GdiIcon::GdiIcon(CheckedIcon icon) : pending_(std::move(icon)), width_(pending_->width), height_(pending_->height) {}

GdiIcon::~GdiIcon() {
    if (handle_) DestroyIcon(handle_);
}

HICON GdiIcon::Handle() const { return MadeOnce(pending_, handle_, MakeGdiIcon); }

// A handle already made is lent as it is; otherwise a temporary icon is made, lent and destroyed
// by Once even if use throws, and pending_ keeps the bytes.
void GdiIcon::WithHandle(const std::function<void(HICON)>& use) const {
    if (!pending_) {
        use(handle_);
        return;
    }
    struct Once {
        HICON handle;
        ~Once() {
            if (handle) DestroyIcon(handle);
        }
    } once{MakeGdiIcon(*pending_)};
    use(once.handle);
}

// Null, or a picture of any other kind, gives a null handle.
HBITMAP BitmapHandle(const AppImage* image) {
    auto* bitmap = dynamic_cast<const GdiBitmap*>(image);
    return bitmap ? bitmap->Handle() : nullptr;
}

HICON IconHandle(const AppImage* image) {
    auto* icon = dynamic_cast<const GdiIcon*>(image);
    return icon ? icon->Handle() : nullptr;
}

// The callback is always called, with null for pictures that are no GdiIcon.
void WithIconHandle(const AppImage* image, const std::function<void(HICON)>& use) {
    if (auto* icon = dynamic_cast<const GdiIcon*>(image))
        icon->WithHandle(use);
    else
        use(nullptr);
}

namespace {

// Keeps the checked bytes; the GDI object is made when first asked for.
class GdiImageMaker final : public AppImageMaker {
public:
    // The checked bytes are moved into the picture, not copied.
    std::unique_ptr<AppImage> MakeBitmap(CheckedBitmap bitmap) override {
        return std::make_unique<GdiBitmap>(std::move(bitmap));
    }
    std::unique_ptr<AppImage> MakeIcon(CheckedIcon icon) override {
        return std::make_unique<GdiIcon>(std::move(icon));
    }
};

}  // namespace

AppImageMaker& SystemAppImageMaker() {
    static GdiImageMaker maker;
    return maker;
}
