/*
 * Builds and reworks Windows icons for the session client. CreateRemoteIcon hands the platform's
 * loader only an image that passed PickRemoteIconImage. IconPixels reads an icon back by drawing
 * it over black and over white into DIB sections and letting PixelsFromGrounds recover the alpha.
 * IconFromPixels turns such pixels into a 32-bit icon with a mask that matches. BadgedIcon chains
 * these steps: it reads picture and badge at the picture's size, lays one over the other with
 * LayOver, and makes a new icon.
 */
#include "RemoteIcon.h"

#include "ImageFile.h"

void IconDeleter::operator()(HICON icon) const noexcept {
    if (icon) DestroyIcon(icon);
}

// Only the chosen image's own bytes, at the offset and size the parse checked, reach the loader;
// the directory never does.
HICON CreateRemoteIcon(std::string_view bytes, int wantedSize) {
    const std::optional<RemoteIconImage> image = PickRemoteIconImage(bytes, wantedSize);
    if (!image) return nullptr;
    // The loader takes a non-const pointer but only reads.
    auto* bits = reinterpret_cast<PBYTE>(const_cast<char*>(bytes.data() + image->offset));
    // A negative wanted size is treated like 0.
    const int side = wantedSize > 0 ? wantedSize : 0;
    return CreateIconFromResourceEx(bits, static_cast<DWORD>(image->size), TRUE, 0x00030000, side, side,
                                    LR_DEFAULTCOLOR);
}

namespace {

// Pixels of a 32-bit top-down DIB section of the size, with the ground filled
// and the icon drawn over it.
IconPixelRows DrawnOver(HICON icon, int width, int height, COLORREF ground) {
    const BITMAPINFO format = TopDown32(width, height);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = dc ? CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    IconPixelRows pixels;
    // If the DC or the DIB section cannot be made, the result is empty, and IconPixels treats that
    // as failure.
    if (dib && bits) {
        HGDIOBJ old = SelectObject(dc, dib);
        const RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(ground);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
        // GDI may batch its drawing; the flush makes sure the bits read next hold the finished
        // picture.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        pixels.assign(p, p + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // The alpha byte is dropped from both drawings, since PixelsFromGrounds uses only the
        // colour channels.
        for (std::uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
        // The DC's previous bitmap goes back in before the DIB section is deleted below.
        SelectObject(dc, old);
    }
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
    return pixels;
}

SIZE IconSizeOf(HICON icon) {
    ICONINFO info{};
    SIZE size{0, 0};
    // GetIconInfo creates bitmaps that the caller must delete; they are deleted below on every
    // path after it succeeds.
    if (!GetIconInfo(icon, &info)) return size;
    BITMAP bm{};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm)) {
        size = {bm.bmWidth, bm.bmHeight};
    } else if (info.hbmMask && GetObjectA(info.hbmMask, sizeof bm, &bm)) {
        // An icon without a colour bitmap keeps its AND and XOR halves stacked in the mask, so the
        // mask is twice the icon's height.
        size = {bm.bmWidth, bm.bmHeight / 2};
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return size;
}

}  // namespace

IconPixelRows IconPixels(HICON icon, int width, int height) {
    if (!icon || width <= 0 || height <= 0) return {};
    const IconPixelRows black = DrawnOver(icon, width, height, RGB(0, 0, 0));
    const IconPixelRows white = DrawnOver(icon, width, height, RGB(255, 255, 255));
    if (black.empty() || white.empty()) return {};
    return PixelsFromGrounds(black, white);
}

HICON IconFromPixels(const IconPixelRows& pixels, int width, int height) {
    // Negative sizes become 0 and are refused, as is a pixel count that does not equal width x
    // height.
    const std::size_t columns = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t rows = height > 0 ? static_cast<std::size_t>(height) : 0;
    if (columns == 0 || rows == 0 || pixels.size() != columns * rows) return nullptr;
    const BITMAPINFO format = TopDown32(width, height);
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color || !bits) {
        if (color) DeleteObject(color);
        return nullptr;
    }
    // The mask says the same as the alpha channel, for whoever draws without it.
    const std::size_t maskStride = (columns + 15) / 16 * 2;
    std::vector<std::uint8_t> maskBits(maskStride * rows, 0);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = 0; x < columns; ++x) {
            const std::size_t i = y * columns + x;
            const bool clear = (pixels[i] >> 24) == 0;
            out[i] = clear ? 0 : pixels[i];
            // A set mask bit marks a transparent pixel, with the leftmost pixel in the byte's high
            // bit. Such pixels are also zeroed in the colour bitmap.
            if (clear) maskBits[y * maskStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    // Pending writes to the DIB section are finished before the bitmaps are used to make the icon.
    GdiFlush();
    HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());
    HICON icon = nullptr;
    if (mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = color;
        icon = CreateIconIndirect(&info);
        // Both bitmaps are deleted whether or not the icon was made; only the returned icon is
        // left for the caller.
        DeleteObject(mask);
    }
    DeleteObject(color);
    return icon;
}

HICON BadgedIcon(HICON picture, HICON badge) {
    const SIZE size = IconSizeOf(picture);
    if (size.cx <= 0 || size.cy <= 0) return nullptr;
    IconPixelRows pixels = IconPixels(picture, size.cx, size.cy);
    if (pixels.empty()) return nullptr;
    if (badge) {
        // The badge is drawn at the picture's size. If it cannot be read, the picture comes back
        // without it.
        const IconPixelRows over = IconPixels(badge, size.cx, size.cy);
        if (!over.empty()) pixels = LayOver(pixels, over);
    }
    return IconFromPixels(pixels, size.cx, size.cy);
}
