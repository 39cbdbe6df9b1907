/*
 * Checks that application lists read from a farm's reply carry GDI bitmaps and icons built from
 * the farm's image bytes, and that those handles are freed when the last entry holding them goes.
 * The helpers read GDI objects back, such as DIB headers, icon sizes, single pixels and whether a
 * handle is still alive, so each test can compare what the image maker built with the test data
 * files. RecordingMaker wraps the system maker and keeps the raw handles, so a test can look at
 * them after the list that owned them is gone.
 */
#include "AppImage_win.h"
#include "AppList.h"
#include "TestData.h"

#include "Encoding.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Test data for these tests lives under the "applist" folder of the shared test data.
std::string ReadData(const std::string& name) { return ReadTestData("applist/" + name); }

DIBSECTION DibOf(HBITMAP bitmap) {
    DIBSECTION dib{};
    // GetObjectA returns the full DIBSECTION size only for a DIB section; a device-dependent
    // bitmap returns the smaller BITMAP size, so this check fails for anything that is not a DIB.
    EXPECT_EQ(GetObjectA(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
    return dib;
}

SIZE IconSize(HICON icon) {
    ICONINFO info{};
    // GetIconInfo hands back copies of the colour and mask bitmaps, which the caller must delete,
    // so both are deleted below; a handle that is not an icon gives 0 by 0.
    if (!GetIconInfo(icon, &info)) return {0, 0};
    BITMAP colour{};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return {colour.bmWidth, colour.bmHeight};
}

// GetObjectType returns 0 for a handle that no longer names a GDI object, which tells a freed
// bitmap from a live one.
bool IsLiveBitmap(HBITMAP bitmap) { return GetObjectType(bitmap) == OBJ_BITMAP; }
bool IsLiveIcon(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return true;
}

COLORREF PixelAt(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    // GetPixel needs the bitmap selected into a DC, and the old object goes back in before
    // DeleteDC so the bitmap is not left selected into a deleted DC.
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

class AppListWinTest : public testing::Test {
private:
    FarmTextGlobals globals_;
};

TEST_F(AppListWinTest, EntriesOwnGdiPicturesOfTheFarmsBytes) {
    TAppList list;
    ASSERT_EQ(ReadAppList(IniFile::FromText(ReadData("tree.ini")), &list), 0);
    // list[0] and list[4] are entries of the same application in two folders, as the shared handle
    // below shows.
    const TAppRecord& notepad = *list[0];
    HBITMAP bitmap = BitmapHandle(notepad.Bitmap.get());
    HICON icon = IconHandle(notepad.Icon.get());
    ASSERT_TRUE(bitmap);
    ASSERT_TRUE(icon);

    DIBSECTION dib = DibOf(bitmap);
    EXPECT_EQ(dib.dsBm.bmWidth, 32);
    EXPECT_EQ(dib.dsBm.bmHeight, 32);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 24);
    // Skipping 54 bytes passes the 14-byte file header and a 40-byte info header; a 24-bit image
    // has no palette, so the rest is pixel rows, which the DIB's bits must match byte for byte (32
    // rows of 96 bytes).
    const std::string rows = ReadData("images/app24.bmp").substr(54);
    ASSERT_NE(dib.dsBm.bmBits, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(dib.dsBm.bmBits), rows.size()), rows);
    SIZE size = IconSize(icon);
    EXPECT_EQ(size.cx, 32);
    EXPECT_EQ(size.cy, 32);

    // Both folders' entries of one application share its pictures, which go
    // with the last of them.
    EXPECT_EQ(BitmapHandle(list[4]->Bitmap.get()), bitmap);
    // Erasing the first entry leaves list[4] as the last holder, so the bitmap stays live;
    // clearing drops that holder and must free both handles.
    list.erase(list.begin());
    EXPECT_TRUE(IsLiveBitmap(bitmap));
    list.clear();
    EXPECT_FALSE(IsLiveBitmap(bitmap));
    EXPECT_FALSE(IsLiveIcon(icon));
}

TEST_F(AppListWinTest, BitmapHeadersBecomeTheRightDibSections) {
    std::unique_ptr<AppImage> core = SystemAppImageMaker().MakeBitmap(CheckBitmapFile(ReadData("images/core4.bmp")));
    HBITMAP handle = BitmapHandle(core.get());
    // GDI counts rows from the top, so y 7 is the bottom row, the one the file stores first; the
    // image therefore has 8 rows.
    EXPECT_EQ(DibOf(handle).dsBm.bmBitsPixel, 4);
    // The file's first row is the bottom one; its first byte 03 holds the
    // indexes 0 and 3, and entry 3 of the three-byte palette is B 0x30,
    // G 0xCF, R 0x18.
    EXPECT_EQ(PixelAt(handle, 1, 7), RGB(0x18, 0xCF, 0x30));

    // Top-down rows with channel masks: the first pixel's bytes are
    // 03 0A 11 18 (B, G, R under the masks).
    std::unique_ptr<AppImage> topDown =
        SystemAppImageMaker().MakeBitmap(CheckBitmapFile(ReadData("images/topdown-v5.bmp")));
    handle = BitmapHandle(topDown.get());
    // A top-down file stores its height as a negative number, yet Height() gives 16, and its first
    // stored row is GDI's row 0.
    EXPECT_EQ(topDown->Height(), 16);
    EXPECT_EQ(PixelAt(handle, 0, 0), RGB(0x11, 0x0A, 0x03));
}

TEST_F(AppListWinTest, IconFilesGiveIconsOfTheChosenImage) {
    // side is a long so that it compares directly with SIZE's LONG fields.
    for (auto [file, side] : {std::pair{"images/app.ico", 32L}, {"images/app16.ico", 16L}}) {
        SCOPED_TRACE(file);
        std::unique_ptr<AppImage> icon = SystemAppImageMaker().MakeIcon(CheckIconFile(ReadData(file)));
        SIZE size = IconSize(IconHandle(icon.get()));
        EXPECT_EQ(size.cx, side);
        EXPECT_EQ(size.cy, side);
    }
}

// Remembers the handles it makes, to look at them after their owners went.
class RecordingMaker final : public AppImageMaker {
public:
    // Builds with the system maker and only records the handle; the returned image still owns it,
    // so a recorded handle may be dead by the time it is read.
    std::unique_ptr<AppImage> MakeBitmap(CheckedBitmap bitmap) override {
        auto image = SystemAppImageMaker().MakeBitmap(std::move(bitmap));
        bitmaps.push_back(BitmapHandle(image.get()));
        return image;
    }
    std::unique_ptr<AppImage> MakeIcon(CheckedIcon icon) override {
        auto image = SystemAppImageMaker().MakeIcon(std::move(icon));
        icons.push_back(IconHandle(image.get()));
        return image;
    }
    std::vector<HBITMAP> bitmaps;
    std::vector<HICON> icons;
};

TEST_F(AppListWinTest, ABrokenIconFreesTheBitmapItsEntryAlreadyHad) {
    const std::string bitmap = StrToHex(ReadData("images/app24.bmp"));
    IniFile reply = IniFile::FromText(
        "[dirList]\r\n1=DIR_NULL\r\n[DIR_NULL]\r\napplist=L\r\n[L]\r\n1=APP_a\r\n2=APP_bad\r\n"
        "[APP_a]\r\napp_id=a\r\nIco=" + bitmap + "\r\nIcoIco=" + StrToHex(ReadData("images/app16.ico")) + "\r\n"
        "[APP_bad]\r\napp_id=bad\r\nIco=" + bitmap + "\r\nIcoIco=" + StrToHex(ReadData("broken/image-cut.ico")) +
        "\r\n");
    RecordingMaker images;
    TAppList list;
    // Each entry's bitmap is made before its icon: APP_a makes one bitmap and one icon, and
    // APP_bad makes the second bitmap and then throws on its cut icon file, so two bitmaps and one
    // icon are recorded.
    EXPECT_THROW(ReadAppList(reply, &list, images), EInvalidImage);
    // Only the complete entry stays in the list, and its handles stay live, while the bitmap made
    // for the failed entry must already be freed.
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(images.bitmaps.size(), 2u);
    ASSERT_EQ(images.icons.size(), 1u);
    EXPECT_TRUE(IsLiveBitmap(images.bitmaps[0]));
    EXPECT_TRUE(IsLiveIcon(images.icons[0]));
    EXPECT_FALSE(IsLiveBitmap(images.bitmaps[1]));
}

}  // namespace
