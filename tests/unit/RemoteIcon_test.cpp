/*
 * Checks the parsing of remote icon files built by IconFileBytes. Each damaged file, with one
 * field changed per case, must make ParseRemoteIcon return an empty list and PickRemoteIconImage
 * return nothing. Sound files with several images must parse to every image, and the pick must
 * choose the size closest to the one wanted, then the greatest depth. The pixel helpers
 * PixelsFromGrounds and LayOver work on packed ARGB values, given as rows of one pixel.
 */
#include "RemoteIcon.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IconFileBytes.h"

namespace {

// The directory header is 6 bytes and each entry 16, so the single image starts at 6 + 16 = 22;
// the cases use entry field +8 as the image size and +12 as its offset.
constexpr std::size_t kEntry = 6;   // the first directory entry
constexpr std::size_t kDib = 22;    // the first image of a one-image file

// name is printed when a case fails; damage edits a new copy of the good file.
struct BadIcon {
    const char* name;
    std::function<void(std::string&)> damage;
};

TEST(RemoteIcon, RefusesInconsistentIconFiles) {
    // In the bitmap header at kDib, +4 is the width, +8 the height, +12 the planes, +14 the bits
    // per pixel, +16 the compression and +32 the colours used. Height 32 for a 16-pixel icon
    // covers both masks, so 31 and 64 are refused. An offset of 0xFFFFFFF0 plus a size of 0x20
    // wraps to 0x10 in 32 bits, so the bounds check must not add in 32 bits.
    const BadIcon cases[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"shorter than the directory header", [](std::string& b) { b.resize(5); }},
        {"reserved word set", [](std::string& b) { PutU16(b, 0, 1); }},
        {"cursor file", [](std::string& b) { PutU16(b, 2, 2); }},
        {"no images", [](std::string& b) { PutU16(b, 4, 0); }},
        {"directory longer than the file", [](std::string& b) { PutU16(b, 4, 200); }},
        {"second entry cut off", [](std::string& b) { PutU16(b, 4, 2); b.resize(6 + 16 + 8); }},
        {"image size 0", [](std::string& b) { PutU32(b, kEntry + 8, 0); }},
        {"image inside the directory", [](std::string& b) { PutU32(b, kEntry + 12, 6); }},
        {"image past the end", [](std::string& b) { PutU32(b, kEntry + 8, static_cast<std::uint32_t>(b.size())); }},
        {"offset and size wrap around 32 bits",
         [](std::string& b) { PutU32(b, kEntry + 12, 0xFFFFFFF0u); PutU32(b, kEntry + 8, 0x20); }},
        {"pixels cut short", [](std::string& b) {
             // Dropping one byte and shrinking the size to match keeps the directory consistent,
             // while the bitmap lacks its last byte.
             b.pop_back();
             PutU32(b, kEntry + 8, static_cast<std::uint32_t>(b.size() - kDib));
         }},
        {"core header", [](std::string& b) { PutU32(b, kDib, 12); }},
        {"header longer than the image", [](std::string& b) { PutU32(b, kDib, 0x7FFFFFFF); }},
        {"width 0", [](std::string& b) { PutU32(b, kDib + 4, 0); }},
        {"width 257", [](std::string& b) { PutU32(b, kDib + 4, 257); }},
        {"negative width", [](std::string& b) { PutU32(b, kDib + 4, 0xFFFFFFF0u); }},
        {"negative height", [](std::string& b) { PutU32(b, kDib + 8, 0xFFFFFFE0u); }},
        {"odd height", [](std::string& b) { PutU32(b, kDib + 8, 31); }},
        {"height larger than the pixels", [](std::string& b) { PutU32(b, kDib + 8, 64); }},
        {"two planes", [](std::string& b) { PutU16(b, kDib + 12, 2); }},
        {"3 bits per pixel", [](std::string& b) { PutU16(b, kDib + 14, 3); }},
        {"compressed", [](std::string& b) { PutU32(b, kDib + 16, 1); }},
        {"palette of 257 colours", [](std::string& b) { PutU32(b, kDib + 32, 257); }},
        {"palette beyond the pixels", [](std::string& b) { PutU32(b, kDib + 32, 200); }},
        {"PNG without its header chunk",
         [](std::string& b) { b.replace(kDib, 16, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16)); }},
        {"PNG of width 0",
         [](std::string& b) { b.replace(kDib, 24, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x10", 24)); }},
    };
    for (const BadIcon& c : cases) {
        // A 16-pixel, 32-bit, one-image file: the layout that kEntry and kDib describe.
        std::string bytes = IconFileBytes(16, 32);
        c.damage(bytes);
        EXPECT_TRUE(ParseRemoteIcon(bytes).empty()) << c.name;
        EXPECT_FALSE(PickRemoteIconImage(bytes, 16)) << c.name;
    }
}

TEST(RemoteIcon, ReadsEveryImageOfASoundFile) {
    const std::string bytes = IconFileBytes({{16, 1}, {16, 4}, {32, 8}, {48, 24}, {32, 32}, {24, 16}});
    const auto images = ParseRemoteIcon(bytes);
    ASSERT_EQ(images.size(), 6u);
    // The first image begins after the 6-byte header and six 16-byte entries: 102 bytes in.
    EXPECT_EQ(images[0].offset, 6u + 6 * 16);
    // 16 pixels at 1 bit: a 40-byte header, 2 palette colours of 4 bytes, 16 rows of 4 bytes (16
    // bits padded to 32) for the colour plane and as many for the mask, 176 bytes in all.
    EXPECT_EQ(images[0].size, 40u + 2 * 4 + 16 * 4 + 16 * 4);
    EXPECT_EQ(images[3].width, 48);
    EXPECT_EQ(images[3].height, 48);
    EXPECT_EQ(images[3].bitCount, 24);
    EXPECT_FALSE(images[3].png);

    std::string png = IconFileBytes(16, 32);
    // The header chunk gives width and height as 0x30, so the image is read as a 48-pixel PNG.
    png.replace(kDib, 24, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x30\0\0\0\x30", 24));
    const auto pngImages = ParseRemoteIcon(png);
    ASSERT_EQ(pngImages.size(), 1u);
    EXPECT_TRUE(pngImages[0].png);
    EXPECT_EQ(pngImages[0].width, 48);
}

TEST(RemoteIcon, PicksTheImageClosestInSizeThenDeepest) {
    const std::string bytes = IconFileBytes({{16, 8}, {32, 4}, {32, 32}, {48, 8}});
    auto widthAndDepth = [&](int wanted) {
        const auto image = PickRemoteIconImage(bytes, wanted);
        return image ? std::pair(image->width, image->bitCount) : std::pair(-1, -1);
    };
    EXPECT_EQ(widthAndDepth(16), std::pair(16, 8));
    EXPECT_EQ(widthAndDepth(32), std::pair(32, 32));
    // 40 is 8 away from both 32 and 48; the tie goes to the deeper 32-bit image.
    EXPECT_EQ(widthAndDepth(40), std::pair(32, 32));  // as close as 48, deeper
    // With these images, a wanted size of 0 gives the largest one, which exists only at 8 bits.
    EXPECT_EQ(widthAndDepth(0), std::pair(48, 8));
}

// Drawn over black and over white, a pixel tells its colour and opacity.
TEST(IconPixels, GroundsGiveBackColourAndOpacity) {
    // Over black a pixel shows its colour times its opacity; over white each channel gains 255
    // minus the opacity. For red at half, 0xFF - 0x7F gives opacity 0x80, and 0x80 scaled back by
    // that opacity gives red 0xFF.
    struct Case {
        const char* what;
        std::uint32_t overBlack, overWhite, pixel;
    } cases[] = {
        {"opaque red", 0xFF0000, 0xFF0000, 0xFFFF0000},
        {"clear", 0x000000, 0xFFFFFF, 0x00000000},
        {"red at half", 0x800000, 0xFF7F7F, 0x80FF0000},
        {"opaque black", 0x000000, 0x000000, 0xFF000000},
        // A pixel that inverts what is under it has no colour of its own.
        {"inverting", 0xFFFFFF, 0x000000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelsFromGrounds({c.overBlack}, {c.overWhite}), IconPixelRows{c.pixel}) << c.what;
    }
}

TEST(IconPixels, LayOverKeepsWhatTheTopLeavesToBeSeen) {
    struct Case {
        const char* what;
        // For half over half, the opacity is 0x80 + 0x80 × (1 - 0x80/255), about 0xC0. Blue is 255
        // × 128/192 = 0xAA, and red 255 × 64/192 is about 0x55; half blue over opaque red gives
        // red 0x7F and blue 0x80.
        std::uint32_t bottom, top, result;
    } cases[] = {
        {"opaque top", 0xFFFF0000, 0xFF0033AA, 0xFF0033AA},
        {"clear top", 0xFFFF0000, 0x000033AA, 0xFFFF0000},
        {"over nothing", 0x00000000, 0x800033AA, 0x800033AA},
        {"nothing over nothing", 0x00000000, 0x00FFFFFF, 0x00000000},
        {"half over opaque", 0xFFFF0000, 0x800000FF, 0xFF7F0080},
        {"half over half", 0x80FF0000, 0x800000FF, 0xC05500AA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayOver({c.bottom}, {c.top}), IconPixelRows{c.result}) << c.what;
    }
}

}  // namespace
