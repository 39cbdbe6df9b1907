#include "AppList.h"
#include "TestData.h"

#include "CodePage.h"
#include "Encoding.h"
#include "GB2BIG5.h"
#include "LanguageStyle.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadData(const std::string& name) { return ReadTestData("applist/" + name); }

std::vector<std::string> DataLines(const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(ReadData(name));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

IniFile Reply(const std::string& name) { return IniFile::FromText(ReadData(name)); }

// Counts the pictures alive, so that a dropped entry shows whether its
// pictures went with it.
class CountingMaker final : public AppImageMaker {
public:
    std::unique_ptr<AppImage> MakeBitmap(CheckedBitmap bitmap) override {
        madeBytes += bitmap.bits.size();
        return Count(SystemAppImageMaker().MakeBitmap(std::move(bitmap)));
    }
    std::unique_ptr<AppImage> MakeIcon(CheckedIcon icon) override {
        madeBytes += icon.image.size();
        return Count(SystemAppImageMaker().MakeIcon(std::move(icon)));
    }
    int live = 0;
    // The decoded bytes of every picture made.
    std::size_t madeBytes = 0;

private:
    class Counted final : public AppImage {
    public:
        Counted(std::unique_ptr<AppImage> inner, int& live) : inner_(std::move(inner)), live_(live) { ++live_; }
        ~Counted() override { --live_; }
        int Width() const override { return inner_->Width(); }
        int Height() const override { return inner_->Height(); }

    private:
        std::unique_ptr<AppImage> inner_;
        int& live_;
    };
    std::unique_ptr<AppImage> Count(std::unique_ptr<AppImage> image) {
        return std::make_unique<Counted>(std::move(image), live);
    }
};

// The globals that a list reading writes and the language it converts for
// are put back after each test.
class AppListTest : public testing::Test {
protected:
    void UseLanguage(int languageId) { globals_.UseLanguage(languageId); }

private:
    FarmTextGlobals globals_;
};

TEST_F(AppListTest, ReadsFoldersAndApplicationsInDisplayOrder) {
    TAppList list;
    ASSERT_EQ(ReadAppList(Reply("tree.ini"), &list), 0);
    EXPECT_EQ(ServerCharset, 1033);
    EXPECT_EQ(ServerBulletinShow, 1);

    struct Expected {
        std::string parent;
        std::string id;
        bool isDir;
        std::string name;
    } const expected[] = {
        {"", "notepad", false, "Notepad"},  // "dir_null": the top level, no folder entry
        {"", "", false, ""},                // listed, but the reply lacks its section
        {"", "tools", true, "Tools"},
        {"tools", "calc", false, std::string(255, 'N')},
        {"tools", "notepad", false, "Notepad"},  // a second folder's list names it again
        {"", "", true, ""},                      // a folder without a section
        {"", "empty", true, "Empty"},            // its list names no section: no applications
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]->ParentID, expected[i].parent);
        EXPECT_EQ(list[i]->ID, expected[i].id);
        EXPECT_EQ(list[i]->IsDir, expected[i].isDir);
        EXPECT_EQ(list[i]->Name, expected[i].name);
        if (list[i]->IsDir) {
            EXPECT_FALSE(list[i]->Icon);
            EXPECT_FALSE(list[i]->Bitmap);
            EXPECT_EQ(list[i]->AppType, 0);
        }
    }

    const TAppRecord& notepad = *list[4];
    EXPECT_EQ(notepad.AppType, 2);
    EXPECT_EQ(notepad.Desc, "Edits text");
    EXPECT_EQ(notepad.IsAutoLogin, 1);
    EXPECT_EQ(notepad.Url(), "KEL://farm/notepad");
    EXPECT_EQ(notepad.IcoName, "notepad.ico");
    EXPECT_EQ(notepad.AppOpenFileTypes, "txt,log");
    ASSERT_TRUE(notepad.Bitmap);
    EXPECT_EQ(notepad.Bitmap->Width(), 32);
    EXPECT_EQ(notepad.Bitmap->Height(), 32);
    ASSERT_TRUE(notepad.Icon);  // lower-case hex
    EXPECT_EQ(notepad.Icon->Width(), 32);
    EXPECT_EQ(list[2]->Desc, "Small tools");

    const TAppRecord& calc = *list[3];
    EXPECT_EQ(calc.AppType, 0);      // "x" is no number
    EXPECT_EQ(calc.IsAutoLogin, 0);  // empty
    EXPECT_EQ(calc.Url(), Reply("tree.ini").ReadString("APP_calc", "URL").substr(0, 2048));
    EXPECT_EQ(calc.URL.back(), '\0');
    EXPECT_FALSE(calc.Bitmap);  // "Ico" of one character: no bytes
    EXPECT_FALSE(calc.Icon);
}

TEST_F(AppListTest, SettingsDefaultsAndListHandling) {
    ServerCharset = 5;
    EXPECT_EQ(ReadAppList(Reply("tree.ini"), nullptr), -1);
    EXPECT_EQ(ServerCharset, 5);  // nothing read

    TAppList list;
    list.push_back(std::make_unique<TAppRecord>());
    struct Case {
        const char* reply;
        std::int32_t charset;
        std::int32_t bulletin;
    } cases[] = {
        {"[RESULT]\r\nresult=0\r\n[dirList]\r\n", 2052, 0},
        {"[ServerSetting]\r\nCHARSET=abc\r\nBulletinShow=1x\r\n", 2052, 0},
        {"[serversetting]\r\ncharset = 1028\r\nbulletinshow = 1\r\n", 1028, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ReadAppList(IniFile::FromText(c.reply), &list), 0);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(ServerCharset, c.charset);
        EXPECT_EQ(ServerBulletinShow, c.bulletin);
    }
}

// A few kilobytes of reply whose folders name the same list over and over:
// the list takes MaxAppListEntries entries and no more.
TEST_F(AppListTest, RepliesNamingTooManyEntriesStopAtTheBound) {
    constexpr std::size_t kApps = 200;
    std::string list = "[L]\r\n";
    for (std::size_t i = 0; i < kApps; ++i) list += std::to_string(i) + "=APP_x\r\n";
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        std::string reply = "[dirList]\r\n";
        for (std::size_t i = 0; i < MaxAppListEntries / kApps; ++i) reply += std::to_string(i) + "=dir_null\r\n";
        if (extra) reply += "x=DIR_more\r\n[DIR_more]\r\nID=more\r\n";
        reply += "[DIR_NULL]\r\napplist=L\r\n" + list + "[APP_x]\r\napp_id=x\r\n";
        TAppList entries;
        EXPECT_EQ(ReadAppList(IniFile::FromText(reply), &entries), extra ? -1 : 0);
        ASSERT_EQ(entries.size(), MaxAppListEntries);
        EXPECT_EQ(entries.back()->ID, "x");
    }
}

// A 32-bit bitmap file of side x side pixels.
std::string BitmapFile(int side) {
    const std::uint32_t rows = static_cast<std::uint32_t>(side) * side * 4;
    std::string file;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    file += "BM";
    put(14 + 40 + rows, 4);
    put(0, 4);
    put(14 + 40, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(side), 4);
    put(static_cast<std::uint32_t>(side), 4);
    put(1, 2);
    put(32, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    file.append(rows, '\x7F');
    return file;
}

// One large picture that a short list names a thousand times, in every
// letter case of its section's name: decoded once, shared by every entry.
TEST_F(AppListTest, EntriesOfOneSectionShareItsDecodedPictures) {
    const std::string bitmap = BitmapFile(256);
    std::string list = "[L]\r\n";
    for (int i = 0; i < 1000; ++i) list += std::to_string(i) + (i % 2 ? "=app_BIG\r\n" : "=APP_big\r\n");
    const IniFile reply = IniFile::FromText("[dirList]\r\n1=DIR_NULL\r\n2=DIR_f\r\n"
                                            "[DIR_NULL]\r\napplist=L\r\n[DIR_f]\r\nID=f\r\napplist=L\r\n" +
                                            list + "[APP_big]\r\napp_id=big\r\nIco=" + StrToHex(bitmap) +
                                            "\r\nIcoIco=" + StrToHex(ReadData("images/app16.ico")) + "\r\n");
    CountingMaker images;
    TAppList entries;
    ASSERT_EQ(ReadAppList(reply, &entries, images), 0);
    ASSERT_EQ(entries.size(), 2001u);
    EXPECT_EQ(images.live, 2);
    EXPECT_LT(images.madeBytes, bitmap.size() + 2000) << "decoded again for each entry";
    for (const auto& entry : entries) {
        if (entry->IsDir) continue;
        EXPECT_EQ(entry->Bitmap, entries[0]->Bitmap);
        EXPECT_EQ(entry->Icon, entries[0]->Icon);
    }
    ASSERT_TRUE(entries[0]->Bitmap);
    EXPECT_EQ(entries[0]->Bitmap->Width(), 256);
}

TEST_F(AppListTest, UrlKeepsAtMost2048CharactersUpToAZero) {
    TAppRecord entry;
    entry.SetUrl(std::string(2047, 'a') + "bc");
    EXPECT_EQ(entry.Url(), std::string(2047, 'a') + "b");
    entry.SetUrl(std::string("short\0rest", 10));
    EXPECT_EQ(entry.Url(), "short");
    EXPECT_EQ(entry.URL[6], '\0');  // nothing of the longer text before it is left
}

TEST_F(AppListTest, ChecksGoodImages) {
    struct Case {
        const char* file;
        int width, height, bitCount;
        size_t colors;
    } bitmaps[] = {
        {"images/app24.bmp", 32, 32, 24, 0},
        {"images/core4.bmp", 8, 8, 4, 16},          // old header, three-byte palette
        {"images/topdown-v5.bmp", 16, -16, 32, 3},  // masks inside the header
    };
    for (const Case& c : bitmaps) {
        SCOPED_TRACE(c.file);
        CheckedBitmap bitmap = CheckBitmapFile(ReadData(c.file));
        EXPECT_EQ(bitmap.width, c.width);
        EXPECT_EQ(bitmap.height, c.height);
        EXPECT_EQ(bitmap.bitCount, c.bitCount);
        EXPECT_EQ(bitmap.colors.size(), c.colors);
        EXPECT_EQ(bitmap.bits.size(), static_cast<size_t>((c.width * c.bitCount + 31) / 32 * 4 * std::abs(c.height)));
    }
    std::string file = ReadData("images/app24.bmp");
    EXPECT_EQ(CheckBitmapFile(file).bits, file.substr(54));
    EXPECT_EQ(CheckBitmapFile(ReadData("images/core4.bmp")).colors[1], 0x08EF10u);  // B 0x10, G 0xEF, R 0x08
    EXPECT_EQ(CheckBitmapFile(ReadData("images/topdown-v5.bmp")).colors,
              (std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF}));

    // Of 16 x 16 8-bit, 256 x 256 PNG, 32 x 32 32-bit and 32 x 32 4-bit images.
    CheckedIcon icon = CheckIconFile(ReadData("images/app.ico"));
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.image.substr(14, 2), std::string("\x20\x00", 2));  // the 32-bit one
    icon = CheckIconFile(ReadData("images/app16.ico"));
    EXPECT_EQ(icon.width, 16);
}

std::string Describe(const CheckedIcon& icon) {
    return std::to_string(icon.width) + "x" + std::to_string(icon.height) + ":" + icon.image;
}

std::string Describe(const CheckedBitmap& bitmap) {
    std::string text = std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) + "x" +
                       std::to_string(bitmap.bitCount) + "/" + std::to_string(bitmap.compression) + ":";
    for (std::uint32_t color : bitmap.colors) text += std::to_string(color) + ",";
    return text + ":" + bitmap.bits;
}

// What a checker makes of a file, or why it refuses it.
template <class Check>
std::string Outcome(Check check) {
    try {
        return Describe(check());
    } catch (const EInvalidImage& error) {
        return std::string("refused: ") + error.what();
    }
}

// The hex readers decode only headers and the kept part: for every good and
// broken file they must agree with the readers of the decoded bytes, in
// either letter case and with text after the last hex pair.
TEST_F(AppListTest, HexReadersAgreeWithTheFileReaders) {
    std::vector<std::string> files = {"images/app24.bmp", "images/core4.bmp", "images/topdown-v5.bmp",
                                      "images/app.ico", "images/app16.ico"};
    for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("applist/broken")))
        files.push_back("broken/" + entry.path().filename().string());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const bool isIcon = file.ends_with(".ico");
        auto read = [isIcon](bool hex, std::string_view text) {
            if (isIcon) return Outcome([&] { return hex ? CheckIconHex(text) : CheckIconFile(text); });
            return Outcome([&] { return hex ? CheckBitmapHex(text) : CheckBitmapFile(text); });
        };
        const std::string bytes = ReadData(file);
        const std::string hex = StrToHex(bytes);
        const std::string expected = read(false, bytes);
        std::string lower = hex;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(read(true, hex), expected);
        EXPECT_EQ(read(true, lower + "7"), expected);  // an odd last digit is no byte
        EXPECT_EQ(read(true, hex + "zz00FF"), expected);
        // A character that is no hex digit ends the bytes: they are checked as cut there.
        const std::string cut = hex.substr(0, bytes.size()) + "g" + hex.substr(bytes.size());
        EXPECT_EQ(read(true, cut), read(false, std::string_view(bytes).substr(0, bytes.size() / 2)));
    }
}

// A file name as a test name.
std::string FileParamName(const testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Each broken file in the third of three applications: the reading stops
// there, the first two entries stay, and the broken one goes with every
// picture it already had.
class BrokenImageTest : public AppListTest, public testing::WithParamInterface<const char*> {};

TEST_P(BrokenImageTest, EndsTheReadingAndKeepsEarlierEntries) {
    const std::string file = GetParam();
    const bool isIcon = file.ends_with(".ico");
    const std::string goodBitmap = StrToHex(ReadData("images/app24.bmp"));
    const std::string goodIcon = StrToHex(ReadData("images/app16.ico"));
    const std::string broken = StrToHex(ReadData("broken/" + file));
    IniFile reply = IniFile::FromText(
        "[dirList]\r\n1=DIR_NULL\r\n[DIR_NULL]\r\napplist=L\r\n"
        "[L]\r\n1=APP_a\r\n2=APP_b\r\n3=APP_bad\r\n4=APP_c\r\n"
        "[APP_a]\r\napp_id=a\r\nIco=" + goodBitmap + "\r\nIcoIco=" + goodIcon + "\r\n"
        "[APP_b]\r\napp_id=b\r\n"
        "[APP_bad]\r\napp_id=bad\r\n" +
        (isIcon ? "Ico=" + goodBitmap + "\r\nIcoIco=" : "Ico=") + broken + "\r\n"
        "[APP_c]\r\napp_id=c\r\n");

    CountingMaker images;
    TAppList list;
    try {
        ReadAppList(reply, &list, images);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidImage& error) {
        EXPECT_NE(std::string(error.what()).find("APP_bad"), std::string::npos) << error.what();
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->ID, "a");
    EXPECT_EQ(list[1]->ID, "b");
    EXPECT_EQ(images.live, 2);
    list.clear();
    EXPECT_EQ(images.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenImageTest,
    testing::Values("bad-magic.bmp", "header-cut.bmp", "rows-cut.bmp", "offbits-past-end.bmp",
                    "offbits-inside-header.bmp", "zero-width.bmp", "zero-height.bmp", "huge-width.bmp",
                    "huge-negative-height.bmp", "palette-count-lies.bmp", "palette-past-rows.bmp", "run-length-cut.bmp",
                    "unknown-header-size.bmp", "bit-count-zero.bmp", "two-planes.bmp", "one-byte.ico",
                    "zero-count.ico", "cursor.ico", "directory-cut.ico", "size-past-end.ico", "offset-huge.ico",
                    "offset-in-directory.ico", "zero-size-entry.ico", "image-cut.ico", "huge-width.ico",
                    "odd-height.ico", "palette-count-lies.ico", "second-image-broken.ico"),
    FileParamName);

// A well-formed picture that the desktop does not draw, in the third of
// four applications: that entry goes without it, keeps its other picture,
// and the reading goes on.
class UnsupportedImageTest : public AppListTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnsupportedImageTest, LeavesTheEntryWithoutThatPicture) {
    const std::string file = GetParam();
    const bool isIcon = file.ends_with(".ico");
    const std::string goodBitmap = StrToHex(ReadData("images/app24.bmp"));
    const std::string goodIcon = StrToHex(ReadData("images/app16.ico"));
    const std::string unsupported = StrToHex(ReadData("unsupported/" + file));
    IniFile reply = IniFile::FromText(
        "[dirList]\r\n1=DIR_NULL\r\n[DIR_NULL]\r\napplist=L\r\n"
        "[L]\r\n1=APP_a\r\n2=APP_b\r\n3=APP_odd\r\n4=APP_c\r\n"
        "[APP_a]\r\napp_id=a\r\n[APP_b]\r\napp_id=b\r\n"
        "[APP_odd]\r\napp_id=odd\r\nIco=" + (isIcon ? goodBitmap : unsupported) + "\r\n"
        "IcoIco=" + (isIcon ? unsupported : goodIcon) + "\r\nAppOpenFileTypes=txt\r\n"
        "[APP_c]\r\napp_id=c\r\nIcoIco=" + goodIcon + "\r\n");

    CountingMaker images;
    TAppList list;
    ASSERT_EQ(ReadAppList(reply, &list, images), 0);
    ASSERT_EQ(list.size(), 4u);
    const TAppRecord& odd = *list[2];
    EXPECT_EQ(odd.ID, "odd");
    EXPECT_EQ(odd.AppOpenFileTypes, "txt");
    EXPECT_EQ(static_cast<bool>(odd.Icon), !isIcon);
    EXPECT_EQ(static_cast<bool>(odd.Bitmap), isIcon);
    EXPECT_TRUE(list[3]->Icon);
    EXPECT_EQ(images.live, 2);
}

INSTANTIATE_TEST_SUITE_P(Files, UnsupportedImageTest,
                         testing::Values("run-length.bmp", "jpeg.bmp", "wide.bmp", "png-only.ico", "large.ico",
                                         "png-and-large.ico"),
                         FileParamName);

TEST_F(AppListTest, IconImagesBeyondTheLimitGiveWayToOthers) {
    const CheckedIcon icon = CheckIconFile(ReadData("images/large-beside-small.ico"));
    EXPECT_EQ(icon.width, 16);
    EXPECT_EQ(icon.height, 16);
}

TEST(GB2BIG5Test, ConvertsRealTextBothWays) {
    std::vector<std::string> big5 = DataLines("names-big5.txt");
    std::vector<std::string> gbk = DataLines("names-gbk.txt");
    ASSERT_EQ(big5.size(), gbk.size());
    ASSERT_FALSE(big5.empty());
    for (size_t i = 0; i < big5.size(); ++i) {
        SCOPED_TRACE(gbk[i]);
        EXPECT_EQ(Big5ToGB(big5[i]), gbk[i]);
        EXPECT_EQ(GBToBig5(gbk[i]), big5[i]);
    }
    EXPECT_EQ(CodePageToUtf16(CodePageBig5, big5[0]), u"應用程式");
    EXPECT_EQ(Utf16ToCodePage(CodePageGBK, u"应用程式"), gbk[0]);
}

TEST(GB2BIG5Test, EdgesOfTheConversion) {
    // The first zero byte ends the text.
    EXPECT_EQ(Big5ToGB("\xB0\x4F\xA8\xC6\xA5\xBB" + std::string("\0\xB0\x4F", 3)), "\xBC\xC7\xCA\xC2\xB1\xBE");
    EXPECT_EQ(GBToBig5(""), "");
    // Pinyin letter a with macron: GBK has it, Big5 does not.
    EXPECT_EQ(GBToBig5("a\xA8\xA1" "b"), "a?b");
    // U+8A0F: its simplified form is newer than GBK, which holds the
    // traditional one, so that one stays.
    EXPECT_EQ(Big5ToGB("\xB0\x58"), "\xD3\x92");
    // A lead byte without its trail byte yields no more than a replacement.
    std::string cut = Big5ToGB("\xB0\x4F\xB0");
    EXPECT_EQ(cut.substr(0, 2), "\xBC\xC7");
    EXPECT_LE(cut.size(), 3u);
}

TEST_F(AppListTest, ConvertServerTextOnlyBetweenGbkAndBig5) {
    const std::string big5 = "\xB0\x4F\xA8\xC6\xA5\xBB";  // 記事本
    const std::string gbk = "\xBC\xC7\xCA\xC2\xB1\xBE";   // 记事本
    EXPECT_EQ(ConvertServerText(big5, 1028, 2052), gbk);
    EXPECT_EQ(ConvertServerText(gbk, 2052, 1028), big5);
    for (auto [server, language] : {std::pair{2052, 2052}, {1028, 1028}, {1033, 2052}, {1028, 1033}, {0, 1028}}) {
        SCOPED_TRACE(testing::Message() << server << " " << language);
        EXPECT_EQ(ConvertServerText(big5, server, language), big5);
    }

    // The one-argument form reads the language file: English has no
    // charset and counts as simplified.
    ServerCharset = 1028;
    for (auto [languageId, expected] : {std::pair{2052, gbk}, {1028, big5}, {1033, gbk}}) {
        SCOPED_TRACE(languageId);
        UseLanguage(languageId);
        EXPECT_EQ(ConvertServerText(big5), expected);
    }
}

TEST_F(AppListTest, ConvertsNamesAndDescriptionsOnly) {
    struct Case {
        const char* reply;
        int languageId;
        std::int32_t charset;
        const char* convertedFrom;  // the file whose names the converted ones must match
    } cases[] = {
        {"big5.ini", 2052, 1028, "gbk.ini"},
        {"gbk.ini", 1028, 2052, "big5.ini"},
        {"gbk.ini", 1033, 2052, "gbk.ini"},   // same encoding: untouched
        {"big5.ini", 1028, 1028, "big5.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reply << " " << c.languageId);
        UseLanguage(c.languageId);
        IniFile reply = Reply(c.reply);
        IniFile names = Reply(c.convertedFrom);
        TAppList list;
        ASSERT_EQ(ReadAppList(reply, &list), 0);
        EXPECT_EQ(ServerCharset, c.charset);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->Name, names.ReadString("DIR_f", "Name"));
        EXPECT_EQ(list[0]->Desc, names.ReadString("DIR_f", "Desc"));
        EXPECT_EQ(list[1]->Name, names.ReadString("APP_a", "Name"));
        EXPECT_EQ(list[1]->Desc, names.ReadString("APP_a", "description"));
        // Identifiers, file names and addresses keep the farm's bytes.
        EXPECT_EQ(list[1]->ID, reply.ReadString("APP_a", "app_id"));
        EXPECT_EQ(list[1]->IcoName, reply.ReadString("APP_a", "Ico_Name"));
        EXPECT_EQ(list[1]->Url(), reply.ReadString("APP_a", "URL"));
        EXPECT_EQ(list[1]->AppOpenFileTypes, reply.ReadString("APP_a", "AppOpenFileTypes"));
    }
}

}  // namespace
