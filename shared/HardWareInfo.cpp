#include "HardWareInfo.h"

#include "MachineProbe.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace {

struct Drive {
    std::string root;
    std::uint32_t type = 0;
};

// Room for every drive letter; a longer answer is taken as a failure.
constexpr std::size_t kDriveStringsSize = 129;

std::optional<std::vector<Drive>> ReadDrives() try {
    MachineProbe& probe = ActiveMachineProbe();
    std::array<char, kDriveStringsSize> buffer{};
    const std::uint32_t answer = probe.LogicalDriveStrings(buffer);
    if (answer == 0 || answer > buffer.size()) return std::nullopt;

    // Roots are taken up to their zero byte rather than by a fixed width, so
    // an odd answer cannot shift the reading out of step.
    const std::string_view strings(buffer.data(), answer);
    std::vector<Drive> drives;
    for (std::size_t pos = 0; pos < strings.size();) {
        const std::size_t stop = std::min(strings.find('\0', pos), strings.size());
        if (stop == pos) break;
        Drive drive{std::string(strings.substr(pos, stop - pos)), 0};
        drive.type = probe.DriveType(drive.root);
        drives.push_back(std::move(drive));
        pos = stop + 1;
    }
    return drives;
} catch (const std::exception&) {
    return std::nullopt;
}

// 0 for a drive type that names no kind: the drive then repeats the digit of
// the one before it.
char DriveDigit(std::uint32_t type) {
    switch (type) {
    case 2: return '4';
    case 3: return '1';
    case 4: return '5';
    case 5: return '2';
    case 6: return '3';
    default: return '\0';
    }
}

}  // namespace

std::int32_t GetDriveList(std::vector<std::string>& list) {
    list.clear();
    const std::optional<std::vector<Drive>> drives = ReadDrives();
    if (!drives) return -1;
    for (const Drive& drive : *drives) list.push_back(drive.root + "=" + std::to_string(drive.type));
    return static_cast<std::int32_t>(list.size());
}

std::string GetDriveCodes() {
    std::string codes;
    const std::optional<std::vector<Drive>> drives = ReadDrives();
    if (!drives) return codes;
    char digit = '0';
    for (const Drive& drive : *drives) {
        if (const char known = DriveDigit(drive.type)) digit = known;
        codes += drive.root.front();
        codes += digit;
    }
    return codes;
}
