// The pictures that the farm sends with its application list: a Windows
// bitmap file ("Ico") and a Windows icon file ("IcoIco"), as bytes. Every
// header and size is checked here, portably, before the platform is handed
// anything, so that bytes from outside never reach the system's image code
// unchecked.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Bytes that form no usable bitmap or icon, or an image the platform refused.
class EInvalidImage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Well-formed bytes of a picture that the desktop does not draw: compressed
// bitmap data, an icon of PNG images only, sides beyond the limits. Callers
// that do not tell the two apart refuse both.
class EUnsupportedImage : public EInvalidImage {
public:
    using EInvalidImage::EInvalidImage;
};

// A device-independent bitmap in the one form the platform is given:
// an info header with these values, the colours, then the rows.
struct CheckedBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative when the rows are stored top-down
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;  // 0 plain rows, 3 bit fields
    // The three channel masks for bit fields; the palette (RGBQUAD values)
    // for 8 bits or fewer; else nothing.
    std::vector<std::uint32_t> colors;
    std::string bits;  // exactly the rows
};

// One image of an icon file as the platform's icon loader takes it: info
// header, colours, colour rows, mask rows.
struct CheckedIcon {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string image;
};

// Both throw EInvalidImage, telling what is wrong, or EUnsupportedImage.
// Compressed bitmaps (run lengths, embedded JPEG or PNG) are not drawn: their
// data cannot be checked by its size alone. Of an icon file's images, the one
// closest to the desktop's 32 x 32 is chosen, the one with more colours on a
// tie; PNG images and images beyond 256 x 256 are skipped, but must lie
// inside the file like the others. Bitmaps are drawn up to 4096 x 4096.
CheckedBitmap CheckBitmapFile(std::string_view file);
CheckedIcon CheckIconFile(std::string_view file);
// The same for the file that a hex text stands for (HexToStr's reading),
// decoding only the headers and, straight into the result, the part kept.
CheckedBitmap CheckBitmapHex(std::string_view hex);
CheckedIcon CheckIconHex(std::string_view hex);

// A picture made by the platform; freed with the object.
class AppImage {
public:
    virtual ~AppImage() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

// Turns checked images into platform pictures. A maker may throw
// EInvalidImage when the platform cannot make one; the system's maker
// keeps the checked bytes and makes the platform object only when it is
// first drawn (AppImage_win.h), so a picture the platform refuses then is
// simply not shown.
class AppImageMaker {
public:
    virtual ~AppImageMaker() = default;
    // Taken by value: a maker may keep the bytes, which are then not copied.
    virtual std::unique_ptr<AppImage> MakeBitmap(CheckedBitmap bitmap) = 0;
    virtual std::unique_ptr<AppImage> MakeIcon(CheckedIcon icon) = 0;
};

// Win32: GDI bitmaps and icons (AppImage_win.h). The native build, which
// has no platform pictures, keeps just the sizes.
AppImageMaker& SystemAppImageMaker();
