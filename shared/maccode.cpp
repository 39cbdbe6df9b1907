/*
 * Formats volume serial numbers as hex text and reads them through the active machine probe,
 * keeping the C: text read at start for the whole run.
 */
#include "maccode.h"

#include "MachineProbe.h"

#include <cstdio>

std::string FormatVolumeSerial(std::uint32_t serial) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(serial));
    const std::string_view digits(hex);
    // Four digits or fewer leave nothing after "-": 0x1A2B gives "1A2B-", and 0 gives "0-".
    const std::string_view rest = digits.size() > 4 ? digits.substr(4) : std::string_view();
    return std::string(digits.substr(0, 4)) + "-" + std::string(rest);
}

std::string GetVolumeSerial(std::string_view root) {
    const std::string path = root.empty() ? std::string("c:\\") : std::string(root);
    return FormatVolumeSerial(ActiveMachineProbe().VolumeSerialNumber(path).value_or(0));
}

const std::string& StartupVolumeSerial() {
    static const std::string text = GetVolumeSerial("C:\\");
    return text;
}

namespace {
// Reads the volume at program start rather than at the first fingerprint.
[[maybe_unused]] const std::string& g_readAtStart = StartupVolumeSerial();
}  // namespace
