#include "UnitAppShortcuts.h"
#include "UnitLink.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<TAppRecord> Item(const std::string& id, const std::string& name, const std::string& parent = {},
                                 bool isDir = false) {
    auto record = std::make_unique<TAppRecord>();
    record->ID = id;
    record->Name = name;
    record->ParentID = parent;
    record->IsDir = isDir;
    return record;
}

std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t U16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

TEST(AppShortcuts, LauncherFilesAreNamedByTheIdInsideTheFarmFolder) {
    EXPECT_EQ(IconFilePath("D:\\data\\farm]80\\", "APP0007"), "D:\\data\\farm]80\\APP0007.ico");
    EXPECT_EQ(LauncherFilePath("D:\\data\\farm]80\\", "APP0007"), "D:\\data\\farm]80\\APP0007.vul");
    EXPECT_EQ(LauncherFileName("APP 7-X_1"), "APP 7-X_1");
    // An id that tries to climb out of the farm folder stays in it.
    for (const char* id : {"..\\..\\boot", "..", "aux", "a/b", ""}) {
        const std::string name = LauncherFileName(id);
        EXPECT_EQ(SafeFileName(name), name) << id;
        EXPECT_EQ(name.find_first_of("\\/:"), std::string::npos) << id;
    }
}

// The file system takes names in any letter case as one: ids that differ only
// in letter case, or in characters a file name cannot hold, still get files
// of their own.
TEST(AppShortcuts, EveryIdGetsLauncherFilesOfItsOwn) {
    const std::vector<std::vector<std::string>> groups = {
        {"app1", "APP1", "App1", "aPP1"},
        {"a/b", "ab", "a:b", "a*b", "AB"},
        {"..\\..\\boot", "....boot", "....BOOT"},
        {"aux", "AUX", "_aux", "_AUX"},
        {"x~1", "X~1"},
        {std::string(255, 'A'), std::string(254, 'A') + "B", std::string(255, 'a')},
    };
    for (const auto& group : groups) {
        std::vector<std::string> folded;
        for (const std::string& id : group) {
            const std::string name = LauncherFileName(id, 1252);
            EXPECT_LE(name.size(), MaxItemFileNameBytes) << id;
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(std::count(folded.begin(), folded.end(), lower), 0) << id << " shares " << name;
            folded.push_back(lower);
        }
    }
    // A Big5 id keeps its characters whole in the readable part.
    const std::string big5 = LauncherFileName("\xB3\x5C\xA5\x5C", 950);
    EXPECT_EQ(big5.substr(0, 4), "\xB3\x5C\xA5\x5C");
    EXPECT_EQ(big5[4], '~');
}

// Shortcut and folder names are cut short enough for their paths, between
// characters, and keep double-byte characters whole.
TEST(AppShortcuts, ItemFileNamesAreCutBetweenCharacters) {
    EXPECT_EQ(ItemFileName("Text/Editor:", 1252), "TextEditor");
    EXPECT_EQ(ItemFileName(std::string(255, 'n'), 1252), std::string(MaxItemFileNameBytes - 1, 'n'));
    std::string big5;
    for (int i = 0; i < 100; ++i) big5 += "\xB3\x5C";
    const std::string cut = ItemFileName(big5, 950);
    EXPECT_EQ(cut.size(), MaxItemFileNameBytes - 2);
    EXPECT_EQ(cut, big5.substr(0, cut.size()));
    // What the cut leaves at the end is dropped as the system would drop it.
    EXPECT_EQ(ItemFileName(std::string(62, 'n') + " . x", 1252), std::string(62, 'n'));
}

TEST(AppShortcuts, LauncherTextIsTheAddressAndOneLineEnd) {
    EXPECT_EQ(LauncherFileText("KEL://4142"), "KEL://4142\r\n");
    EXPECT_EQ(LauncherFileText(""), "");
}

TEST(AppShortcuts, ParentFolderNameIsTheFirstFolderWithTheExactId) {
    std::vector<std::unique_ptr<TAppRecord>> owned;
    owned.push_back(Item("dirA", "Office: tools", {}, true));
    owned.push_back(Item("DIRA", "Other", {}, true));
    owned.push_back(Item("dirA", "Second of the same id", {}, true));
    owned.push_back(Item("app1", "Editor", "dirA"));
    owned.push_back(Item("app2", "Top", ""));
    owned.push_back(Item("app3", "Lost", "nowhere"));
    std::vector<const TAppRecord*> items;
    for (const auto& item : owned) items.push_back(item.get());
    EXPECT_EQ(ParentFolderName(items, *owned[3]), "Office tools");
    EXPECT_EQ(ParentFolderName(items, *owned[4]), "");
    EXPECT_EQ(ParentFolderName(items, *owned[5]), "");
}

TEST(AppShortcuts, ShortcutTargetsTheDownloadProgramForTypeTwo) {
    EXPECT_EQ(ShortcutTarget("C:\\Kel\\", 0), "C:\\Kel\\KelClient.exe");
    EXPECT_EQ(ShortcutTarget("C:\\Kel\\", 1), "C:\\Kel\\KelClient.exe");
    EXPECT_EQ(ShortcutTarget("C:\\Kel\\", 2), "C:\\Kel\\Zandrow.exe");
}

TEST(AppShortcuts, ShortcutPathPerLocation) {
    struct Case { LinkLocation location; const char* base; const char* folder; const char* name; const char* path; };
    const Case cases[] = {
        {LinkLocation::Folder, "F:\\farm", "F:\\farm", "Editor", "F:\\farm\\Editor.lnk"},
        {LinkLocation::Desktop, "C:\\Desk", "", "Editor", "C:\\Desk\\Editor.lnk"},
        {LinkLocation::Desktop, "C:\\Desk", "Sub", "Editor", "C:\\Desk\\Sub\\Editor.lnk"},
        {LinkLocation::SendTo, "C:\\SendTo", "", "x\\y\\Editor", "C:\\SendTo\\Editor.lnk"},  // the last part only
        {LinkLocation::Desktop, "", "", "Editor", ""},  // no base folder: nothing
        {LinkLocation::Folder, "F:\\farm", "F:\\farm", "dir\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortcutPath(c.location, c.base, c.folder, c.name), c.path) << c.name;
    EXPECT_EQ(FolderOfPath("C:\\Kel\\KelClient.exe"), "C:\\Kel\\");
    EXPECT_EQ(FolderOfPath("KelClient.exe"), "");
}

TEST(AppShortcuts, IconFileHoldsOneImageWithColourAndMaskBottomUp) {
    const int side = 4;
    std::vector<std::uint32_t> pixels(side * side, 0x00112233);
    std::vector<bool> clear(side * side, false);
    pixels[0] = 0x00FF0000;  // top left red
    clear[side * side - 1] = true;  // bottom right clear
    const std::string file = EncodeIconFile(side, pixels, clear);

    const std::size_t maskStride = 4;
    ASSERT_EQ(file.size(), 6 + 16 + 40 + side * side * 4 + maskStride * side);
    EXPECT_EQ(U16(file, 2), 1);  // icon
    EXPECT_EQ(U16(file, 4), 1);  // one image
    EXPECT_EQ(static_cast<unsigned char>(file[6]), side);
    EXPECT_EQ(U16(file, 6 + 6), 32);
    EXPECT_EQ(U32(file, 6 + 8), 40 + side * side * 4 + maskStride * side);
    EXPECT_EQ(U32(file, 6 + 12), 22u);
    EXPECT_EQ(U32(file, 22 + 8), 2u * side);  // colour and mask rows
    const std::size_t colour = 22 + 40;
    // Rows run bottom up: the top-left pixel is the first of the last row.
    EXPECT_EQ(U32(file, colour + (side - 1) * side * 4), 0xFFFF0000u);
    EXPECT_EQ(U32(file, colour + (side - 1) * 4), 0u);  // clear: black, no alpha
    const std::size_t mask = colour + side * side * 4;
    EXPECT_EQ(static_cast<unsigned char>(file[mask]), 0x80 >> (side - 1));
    EXPECT_EQ(static_cast<unsigned char>(file[mask + (side - 1) * maskStride]), 0);
}
