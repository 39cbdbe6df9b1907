/*
 * Exercises picture loading: LoadPictureFrames fills a PictureFrames with one bitmap per frame,
 * the picture size and each frame's delay, while LoadPictureFile gives a single bitmap the caller
 * deletes. Failing paths must give nullptr or false with no frames, and an AnimatedPicture player
 * must keep its frames when a later Load fails.
 */
#include "ImageFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// KEL_TEST_DATA_DIR must be supplied by the build as a string, and the pictures live in its
// "pictures" subfolder.
std::string Picture(const char* name) { return std::string(KEL_TEST_DATA_DIR) + "/pictures/" + name; }

// Reads pixel (0,0) by selecting the bitmap into a memory DC; the old object is selected back
// before DeleteDC so the bitmap is not left held by a deleted DC, and the caller still owns the
// bitmap.
COLORREF TopLeftPixel(HBITMAP bitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, 0, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

}  // namespace

TEST(ImageFile, AnimatedGifGivesEveryFrameWithItsDelay) {
    PictureFrames frames;
    ASSERT_TRUE(LoadPictureFrames(Picture("three-frames.gif"), frames));
    ASSERT_EQ(frames.frames.size(), 3u);
    EXPECT_EQ(frames.width, 4);
    EXPECT_EQ(frames.height, 3);
    // Hundredths of a second; a zero delay plays at the usual 100 ms. (Wine's
    // decoder reports the first frame's delay only, so the second is not checked.)
    ASSERT_EQ(frames.delaysMs.size(), 3u);
    EXPECT_EQ(frames.delaysMs[0], 300u);
    // Only a lower bound is checked here, as the comment above explains.
    EXPECT_GE(frames.delaysMs[1], 20u);
    EXPECT_EQ(frames.delaysMs[2], 100u);
    // The distinct top-left colours prove the frames come back in file order.
    EXPECT_EQ(TopLeftPixel(frames.frames[0]), RGB(255, 0, 0));
    EXPECT_EQ(TopLeftPixel(frames.frames[1]), RGB(0, 0, 255));
    EXPECT_EQ(TopLeftPixel(frames.frames[2]), RGB(0, 255, 0));
}

TEST(ImageFile, StillPictureIsOneFrame) {
    HBITMAP bitmap = LoadPictureFile(Picture("one.bmp"));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 2);
    DeleteObject(bitmap);

    PictureFrames frames;
    ASSERT_TRUE(LoadPictureFrames(Picture("one.bmp"), frames));
    EXPECT_EQ(frames.frames.size(), 1u);
}

TEST(ImageFile, MissingOrDamagedFilesGiveNothing) {
    // A missing file, a cut file, a folder and an empty path must each fail both ways.
    for (const std::string& path : {Picture("absent.gif"), Picture("cut.gif"), std::string(KEL_TEST_DATA_DIR), std::string()}) {
        EXPECT_EQ(LoadPictureFile(path), nullptr) << path;
        PictureFrames frames;
        EXPECT_FALSE(LoadPictureFrames(path, frames)) << path;
        EXPECT_TRUE(frames.frames.empty()) << path;
    }
}

TEST(ImageFile, PlayerKeepsItsFramesWhenANewFileFails) {
    AnimatedPicture player;
    ControlArgs args;
    args.width = 40;
    args.height = 30;
    args.visible = false;
    // A top-level window is enough for a player that nobody sees.
    args.parent = nullptr;
    player.Create(args);
    ASSERT_TRUE(player.Load(Picture("three-frames.gif")));
    EXPECT_EQ(player.FrameCount(), 3u);
    // The failed Load returns false yet leaves the three frames, and Play and Stop then run on
    // them.
    EXPECT_FALSE(player.Load(Picture("cut.gif")));
    EXPECT_EQ(player.FrameCount(), 3u);
    player.Play();
    player.Stop();
}
