/*
 * Checks icon-file bytes from the remote session and works with icon pictures as plain pixel rows.
 * ParseRemoteIcon walks the icon directory and has each image's header read by ReadPng or ReadDib,
 * which check the sizes it names against the bytes actually present. PickRemoteIconImage then
 * chooses one checked image by its width. PixelsFromGrounds recovers colour and opacity from two
 * drawings of one picture, and LayOver composes two such pictures; each stops at the shorter of
 * its two inputs.
 */
#include "RemoteIcon.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The directory header is three 16-bit little-endian values (reserved, type, image count). Each
// 16-byte entry after it is read only for its byte count at offset 8 and its image offset at 12.
constexpr std::size_t kDirHeaderSize = 6;
constexpr std::size_t kDirEntrySize = 16;
// Only the 40-byte DIB header is accepted, and ReadDib also requires the header's first field, its
// own size, to be exactly this.
constexpr std::size_t kDibHeaderSize = 40;
// Widths and heights above this are refused for both PNG and DIB images. The same value is the
// reference point when picking the largest image.
constexpr int kMaxIconSide = 256;
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// Signature, then the IHDR chunk's length, type, width and height.
constexpr std::size_t kPngHeadSize = 8 + 4 + 4 + 4 + 4;

// Little-endian reads that check no bounds themselves; the caller must already know the bytes from
// `at` on exist. For example the bytes 28 00 00 00 give U32 = 40.
std::uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t U32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}
// PNG stores its numbers most significant byte first, unlike the icon directory and DIB headers.
std::uint32_t U32BigEndian(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// Bytes of one row of `width` pixels at `bitCount`, padded to 32 bits.
std::uint64_t Stride(std::uint64_t width, std::uint64_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// Only the IHDR chunk's place and the size it names are checked; nothing else of the PNG stream is
// looked at. The caller has matched the signature already, so the chunk type is at bytes 12 to 15
// and width and height are at 16 and 20.
bool ReadPng(std::string_view image, RemoteIconImage& out) {
    if (image.size() < kPngHeadSize || image.substr(12, 4) != "IHDR") return false;
    const std::uint32_t width = U32BigEndian(image, 16);
    const std::uint32_t height = U32BigEndian(image, 20);
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bitCount = 32;
    out.png = true;
    return true;
}

// An icon image is a DIB of twice the icon's height: the colour bitmap, then
// the one-bit mask, each as tall as the icon.
bool ReadDib(std::string_view image, RemoteIconImage& out) {
    // Every field read below lies within the 40 bytes this check guarantees.
    if (image.size() < kDibHeaderSize || U32(image, 0) != kDibHeaderSize) return false;
    const auto width = static_cast<std::int32_t>(U32(image, 4));
    const auto doubleHeight = static_cast<std::int32_t>(U32(image, 8));
    const std::uint16_t planes = U16(image, 12);
    const std::uint16_t bitCount = U16(image, 14);
    const std::uint32_t compression = U32(image, 16);
    const std::uint32_t colorsUsed = U32(image, 32);
    // The header's height counts colour bitmap and mask together, so it must be even and at least
    // 2; a 32x32 icon has doubleHeight 64. A negative height is refused here as well.
    if (width <= 0 || width > kMaxIconSide || doubleHeight < 2 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > kMaxIconSide)
        return false;
    if (planes != 1 || compression != 0 /* BI_RGB */) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    // The loader reads as many palette entries as the header names, defaulting
    // to the full palette of a paletted image.
    if (colorsUsed > 256 || (bitCount <= 8 && colorsUsed > (1u << bitCount))) return false;
    // An 8-bit image with colorsUsed 0 takes 256 palette entries of 4 bytes each; a 24- or 32-bit
    // image with colorsUsed 0 takes none.
    const std::uint64_t colors = colorsUsed != 0 ? colorsUsed : bitCount <= 8 ? (1u << bitCount) : 0;
    const std::uint64_t height = static_cast<std::uint64_t>(doubleHeight) / 2;
    // Computed in 64 bits, so no header value can make it wrap. A 32x32 8-bit image with the full
    // palette needs 40 + 256*4 + 32*32 + 4*32 = 2216 bytes, and the directory's byte count for it
    // must be at least that.
    const std::uint64_t needed = kDibHeaderSize + colors * 4 + Stride(static_cast<std::uint64_t>(width), bitCount) * height +
                                 Stride(static_cast<std::uint64_t>(width), 1) * height;
    if (needed > image.size()) return false;
    out.width = width;
    out.height = static_cast<int>(height);
    out.bitCount = bitCount;
    return true;
}

}  // namespace

std::vector<RemoteIconImage> ParseRemoteIcon(std::string_view bytes) {
    if (bytes.size() < kDirHeaderSize) return {};
    const std::uint16_t reserved = U16(bytes, 0);
    const std::uint16_t type = U16(bytes, 2);
    const std::uint16_t count = U16(bytes, 4);
    if (reserved != 0 || type != 1 || count == 0) return {};
    // Widened to 64 bits. The directory's whole extent is checked against the input before any
    // entry is read, so every U32 read in the loop stays inside the bytes.
    const std::uint64_t directoryEnd = kDirHeaderSize + std::uint64_t{count} * kDirEntrySize;
    if (directoryEnd > bytes.size()) return {};

    std::vector<RemoteIconImage> images;
    images.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kDirHeaderSize + i * kDirEntrySize;
        const std::uint32_t size = U32(bytes, entry + 8);
        const std::uint32_t offset = U32(bytes, entry + 12);
        // An image may not start inside the directory and must end within the bytes; the sum is
        // widened so offset + size cannot wrap. One bad entry refuses the whole icon, not just
        // that image.
        if (size == 0 || offset < directoryEnd || std::uint64_t{offset} + size > bytes.size()) return {};
        RemoteIconImage image;
        image.offset = offset;
        image.size = size;
        const std::string_view data = bytes.substr(offset, size);
        // Data that begins with the PNG signature is read as PNG; everything else is read as a
        // DIB.
        const bool sound = data.substr(0, kPngSignature.size()) == kPngSignature ? ReadPng(data, image)
                                                                                 : ReadDib(data, image);
        if (!sound) return {};
        images.push_back(image);
    }
    return images;
}

std::optional<RemoteIconImage> PickRemoteIconImage(std::string_view bytes, int wantedSize) {
    const std::vector<RemoteIconImage> images = ParseRemoteIcon(bytes);
    const RemoteIconImage* best = nullptr;
    // With a wanted size, the distance is how far the width lies from it. With 0 or less, it is
    // how far the width lies below 256, so the largest image has the smallest distance. Heights
    // are never compared.
    auto distance = [wantedSize](const RemoteIconImage& image) {
        return wantedSize > 0 ? std::abs(image.width - wantedSize) : kMaxIconSide - image.width;
    };
    for (const RemoteIconImage& image : images) {
        // The strict comparisons keep the earlier image on a full tie. For example, with
        // wantedSize 24 a 16x16 and a 32x32 image are both 8 away, and the one with more bits per
        // pixel wins.
        if (!best || distance(image) < distance(*best) ||
            (distance(image) == distance(*best) && image.bitCount > best->bitCount))
            best = &image;
    }
    if (!best) return std::nullopt;
    return *best;
}

namespace {

std::uint32_t Channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

}  // namespace

// Only the three colour channels of each input are read, never their alpha bytes.
IconPixelRows PixelsFromGrounds(const IconPixelRows& overBlack, const IconPixelRows& overWhite) {
    IconPixelRows pixels(std::min(overBlack.size(), overWhite.size()));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Over black a pixel shows colour x alpha; over white, that plus the
        // white that comes through. The difference is the transparency.
        int through = 0;
        for (int shift : {0, 8, 16})
            through += static_cast<int>(Channel(overWhite[i], shift)) - static_cast<int>(Channel(overBlack[i], shift));
        // through is the sum of the three channel differences, and the clamp keeps it to 0..765.
        // An opaque pixel looks the same on both grounds, so through 0 gives alpha 255. A fully
        // clear pixel goes from 0 to 255 in every channel: through 765 gives (766)/3 = 255 and
        // alpha 0. Half cover gives about 381 and alpha 128.
        const int alpha = 255 - std::clamp((through + 1) / 3, 0, 255);
        // Fully clear pixels keep the zero the vector was created with.
        if (alpha == 0) continue;
        std::uint32_t pixel = static_cast<std::uint32_t>(alpha) << 24;
        for (int shift : {0, 8, 16}) {
            const std::uint32_t shown = Channel(overBlack[i], shift);
            // Over black a channel shows colour*alpha/255. Multiplying by 255 and dividing by
            // alpha, with rounding, gets the colour back, and the min catches rounding above 255.
            // For alpha 128 and a shown value of 64: (64*255 + 64)/128 = 128.
            pixel |= std::min<std::uint32_t>(255, (shown * 255 + static_cast<std::uint32_t>(alpha) / 2) /
                                                      static_cast<std::uint32_t>(alpha))
                     << shift;
        }
        pixels[i] = pixel;
    }
    return pixels;
}

IconPixelRows LayOver(const IconPixelRows& bottom, const IconPixelRows& top) {
    IconPixelRows pixels(std::min(bottom.size(), top.size()));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t a = Channel(top[i], 24);
        const std::uint32_t b = Channel(bottom[i], 24);
        // In 255ths squared: top's share a, bottom's what top leaves of it.
        const std::uint32_t topShare = a * 255;
        const std::uint32_t bottomShare = b * (255 - a);
        // With an opaque top (a = 255) the bottom's share is 0 and the top shows alone. With a =
        // 128 over an opaque bottom, 32640 + 32385 = 65025, so the result is opaque and mixes the
        // two almost half and half.
        const std::uint32_t total = topShare + bottomShare;
        // Where both pixels are fully clear the result stays 0, which also keeps the division
        // below from being by zero.
        if (total == 0) continue;
        // Scaled back to 0..255 with rounding; a total of 65025 gives 255.
        std::uint32_t pixel = ((total + 127) / 255) << 24;
        for (int shift : {0, 8, 16}) {
            const std::uint32_t mixed =
                (Channel(top[i], shift) * topShare + Channel(bottom[i], shift) * bottomShare + total / 2) / total;
            pixel |= std::min<std::uint32_t>(mixed, 255) << shift;
        }
        pixels[i] = pixel;
    }
    return pixels;
}
