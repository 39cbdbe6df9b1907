#include "AppImage_win.h"

#include <cstdlib>
#include <cstring>
#include <vector>

GdiBitmap::~GdiBitmap() {
    if (handle_) DeleteObject(handle_);
}

GdiIcon::~GdiIcon() {
    if (handle_) DestroyIcon(handle_);
}

HBITMAP BitmapHandle(const AppImage* image) {
    auto* bitmap = dynamic_cast<const GdiBitmap*>(image);
    return bitmap ? bitmap->Handle() : nullptr;
}

HICON IconHandle(const AppImage* image) {
    auto* icon = dynamic_cast<const GdiIcon*>(image);
    return icon ? icon->Handle() : nullptr;
}

namespace {

// The icon format version that the icon loader expects of file images.
constexpr DWORD kIconFormatVersion = 0x00030000;

class GdiImageMaker final : public AppImageMaker {
public:
    std::unique_ptr<AppImage> MakeBitmap(const CheckedBitmap& bitmap) override {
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
        HBITMAP handle = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                          &bits, nullptr, 0);
        if (!handle) throw EInvalidImage("the system could not make the bitmap");
        auto image = std::make_unique<GdiBitmap>(handle, bitmap.width, std::abs(bitmap.height));
        if (!bits) throw EInvalidImage("the system made a bitmap without pixels");
        std::memcpy(bits, bitmap.bits.data(), bitmap.bits.size());
        return image;
    }

    std::unique_ptr<AppImage> MakeIcon(const CheckedIcon& icon) override {
        // The loader takes a writable pointer but only reads through it, so the
        // checked bytes go to it as they are, uncopied.
        auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(icon.image.data()));
        HICON handle = CreateIconFromResourceEx(bytes, static_cast<DWORD>(icon.image.size()), TRUE, kIconFormatVersion,
                                                0, 0, LR_DEFAULTCOLOR);
        if (!handle) throw EInvalidImage("the system could not make the icon");
        return std::make_unique<GdiIcon>(handle, icon.width, icon.height);
    }
};

}  // namespace

AppImageMaker& SystemAppImageMaker() {
    static GdiImageMaker maker;
    return maker;
}
