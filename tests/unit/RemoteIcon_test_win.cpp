/*
 * Builds real HICONs with CreateRemoteIcon and BadgedIcon and reads them back through GDI. One
 * test checks every bit depth at several wanted sizes and refuses a file cut one byte short. The
 * other draws a 32-pixel badge over pictures of three sizes and expects the picture's clear and
 * red areas to survive outside the badge's corner.
 */
#include "IconFileBytes.h"
#include "RemoteIcon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RemoteIconWin, MakesIconsOfEveryDepthAtTheWantedSize) {
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        const std::string bytes = IconFileBytes({{32, bitCount}, {16, bitCount}});
        // 0 asks for the file's own 32-pixel size, and 20 matches neither image, so the icon must
        // be scaled to 20.
        for (int wanted : {0, 16, 32, 20}) {
            const UniqueIcon icon(CreateRemoteIcon(bytes, wanted));
            ASSERT_TRUE(icon) << bitCount << " bits at " << wanted;
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon.get(), &info));
            BITMAP mask{};
            GetObjectA(info.hbmMask, sizeof mask, &mask);
            const int expectedSide = wanted == 0 ? 32 : wanted;
            EXPECT_EQ(mask.bmWidth, expectedSide) << bitCount << " bits at " << wanted;
            // GetIconInfo hands out bitmaps that the caller must delete; hbmColor can be null, so
            // it is checked first.
            if (info.hbmColor) DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
    }
    std::string damaged = IconFileBytes(16, 32);
    damaged.resize(damaged.size() - 1);
    // One byte short, the file is refused with nullptr instead of an icon.
    EXPECT_EQ(CreateRemoteIcon(damaged, 16), nullptr);
}

// The badge is drawn at the picture's own size, whatever that is, over the
// picture's own transparency.
TEST(RemoteIconWin, BadgeGoesOverThePictureAtItsSizeKeepingItsTransparency) {
    // The badge is loaded at 32 pixels and then drawn at each picture's size.
    const UniqueIcon badge(static_cast<HICON>(
        LoadImageA(nullptr, KEL_TEST_RESOURCES_DIR "/client/overlay.ico", IMAGE_ICON, 32, 32, LR_LOADFROMFILE)));
    ASSERT_TRUE(badge);
    for (int side : {24, 32, 48}) {
        SCOPED_TRACE(side);
        const UniqueIcon picture(CreateRemoteIcon(AlphaOnlyIconFileBytes(side), side));
        ASSERT_TRUE(picture);
        const UniqueIcon badged(BadgedIcon(picture.get(), badge.get()));
        ASSERT_TRUE(badged);
        const IconPixelRows pixels = IconPixels(badged.get(), side, side);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * side));
        // The badge's mark fills the bottom-left 12/32 of the picture.
        const int mark = side * 12 / 32;
        auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * side + x)]; };
        // The pixels are ARGB, so shifting by 24 leaves the opacity.
        EXPECT_EQ(at(side / 2 - 2, 1) >> 24, 0u) << "the clear half stays clear";
        EXPECT_EQ(at(side - 2, 1), 0xFFFF0000u) << "the red half stays red";
        EXPECT_EQ(at(side - 2, side - 2), 0xFFFF0000u);
        // mark is side × 12 / 32 in integers: 9, 12 and 18 for the three sizes; the first probe
        // lies inside the badge's corner, the second just past its right edge.
        EXPECT_EQ(at(mark / 2, side - 1 - mark / 2) >> 24, 0xFFu) << "the badge covers its corner";
        EXPECT_EQ(at(mark + 2, side - 1 - mark / 2) >> 24, 0u) << "and no more";
    }
}

}  // namespace
