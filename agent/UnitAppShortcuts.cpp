/*
 * Derives the names, paths and contents of an item's files. Shortcut and export names come from
 * the item's name, icon and launcher names from its id, the launcher text from its address, and an
 * icon file's bytes from raw pixels. Every name passes through SafeFileName with the code page
 * that also governs where it is cut; the one-argument forms read the system's code page. Paths are
 * made by plain concatenation, so folder arguments must already end in "\".
 */
#include "UnitAppShortcuts.h"

#include "CodePage.h"
#include "Md5.h"
#include "UnitAppsManager.h"
#include "unitCommon.h"

#include <algorithm>

namespace {

// Writes little-endian: 0x1234 with 2 bytes appends 0x34, then 0x12. Bytes of value beyond the
// count are dropped.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string ItemFileName(std::string_view name) { return ItemFileName(name, SystemCodePage()); }

std::string ItemFileName(std::string_view name, unsigned codePage) {
    // One byte is left for the "_" that SafeFileName may put before a name
    // that the cut leaves empty or a device's.
    const std::string stripped = StripFileNameChars(name, codePage);
    // For example, a 100-byte name is cut to at most 63 bytes, never inside a multi-byte
    // character.
    return SafeFileName(CutBetweenCharacters(stripped, MaxItemFileNameBytes - 1, codePage), codePage);
}

std::string LauncherFileName(std::string_view id) { return LauncherFileName(id, SystemCodePage()); }

std::string LauncherFileName(std::string_view id, unsigned codePage) {
    const std::string safe = SafeFileName(id, codePage);
    // For example, "FARM_1" is kept as it is, while "app" fails the test and gets the hashed form
    // below.
    const bool plain = safe == id && id.size() <= MaxItemFileNameBytes &&
                       std::all_of(id.begin(), id.end(), [](char c) {
                           const auto byte = static_cast<unsigned char>(c);
                           return byte >= 0x20 && byte < 0x7F && !(c >= 'a' && c <= 'z') && c != '~';
                       });
    if (plain) return safe;
    constexpr std::size_t kReadable = 40;
    constexpr std::size_t kDigestDigits = 16;
    // The result is at most 40 + 1 + 16 = 57 bytes. The digest is taken of the raw id, so ids
    // whose safe names agree still get different files.
    return std::string(CutBetweenCharacters(safe, kReadable, codePage)) + "~" + Md5Hex(id).substr(0, kDigestDigits);
}

std::string IconFilePath(std::string_view farmFolder, std::string_view id) {
    return std::string(farmFolder) + LauncherFileName(id) + ".ico";
}

std::string LauncherFilePath(std::string_view farmFolder, std::string_view id) {
    return std::string(farmFolder) + LauncherFileName(id) + ".vul";
}

std::string ExportsFolder(std::string_view farmFolder) { return std::string(farmFolder) + "Folders\\"; }

std::string LauncherFileText(std::string_view url) { return url.empty() ? std::string() : std::string(url) + "\r\n"; }

std::string ParentFolderName(const std::vector<const TAppRecord*>& items, const TAppRecord& item) {
    // A top-level item names no folder. Null entries in items are skipped, and the first match
    // wins.
    if (item.ParentID.view().empty()) return {};
    for (const TAppRecord* other : items)
        if (other && other->ID.view() == item.ParentID.view()) return ItemFileName(other->Name.view());
    return {};
}

std::string ShortcutTarget(std::string_view programFolder, std::int32_t appType) {
    return std::string(programFolder) + std::string(LaunchProgramName(appType));
}

std::string EncodeIconFile(int side, const std::vector<std::uint32_t>& pixels, const std::vector<bool>& transparent) {
    const auto n = static_cast<std::size_t>(side) * side;
    // Mask rows are padded to whole 32-bit words: side 32 gives 4 bytes per row, and side 48 gives
    // 8.
    const std::size_t maskStride = (static_cast<std::size_t>(side) + 31) / 32 * 4;
    const auto colorBytes = static_cast<std::uint32_t>(n * 4);
    const auto maskBytes = static_cast<std::uint32_t>(maskStride * side);
    std::string out;
    // Directory: reserved, type 1 (icon), one image.
    PutLe(out, 0, 2);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    // Its entry: 256 and more are written as 0.
    out += static_cast<char>(side >= 256 ? 0 : side);
    out += static_cast<char>(side >= 256 ? 0 : side);
    PutLe(out, 0, 2);  // no palette, reserved
    PutLe(out, 1, 2);  // planes
    PutLe(out, 32, 2);
    // Size of the image: for side 32 it is 40 + 4096 + 128 = 4264 bytes.
    PutLe(out, 40 + colorBytes + maskBytes, 4);
    // The image data starts after the 6-byte directory and its single 16-byte entry.
    PutLe(out, 6 + 16, 4);
    // The image: a bitmap header twice as tall (colour and mask), rows bottom up.
    PutLe(out, 40, 4);
    PutLe(out, static_cast<std::uint32_t>(side), 4);
    // The height counts the colour and mask together, so side 32 is written as 64.
    PutLe(out, static_cast<std::uint32_t>(side * 2), 4);
    PutLe(out, 1, 2);
    PutLe(out, 32, 2);
    PutLe(out, 0, 4);  // BI_RGB
    PutLe(out, colorBytes + maskBytes, 4);
    for (int i = 0; i < 4; ++i) PutLe(out, 0, 4);
    auto at = [side](int row, int column) { return static_cast<std::size_t>(row) * side + column; };
    for (int row = side - 1; row >= 0; --row)
        for (int column = 0; column < side; ++column) {
            const std::size_t i = at(row, column);
            // Indexes beyond either vector count as opaque black.
            const bool clear = i < transparent.size() && transparent[i];
            const std::uint32_t rgb = i < pixels.size() ? pixels[i] & 0xFFFFFF : 0;
            // Opaque pixels carry full alpha; cleared ones are black, as the mask wants.
            PutLe(out, clear ? 0 : (rgb | 0xFF000000u), 4);
        }
    for (int row = side - 1; row >= 0; --row) {
        std::string line(maskStride, '\0');
        for (int column = 0; column < side; ++column) {
            const std::size_t i = at(row, column);
            // Column 10, for example, sets bit 0x20 of byte 1 in its row.
            if (i < transparent.size() && transparent[i]) line[column / 8] |= static_cast<char>(0x80 >> (column % 8));
        }
        out += line;
    }
    return out;
}
