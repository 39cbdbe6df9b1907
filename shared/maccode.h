// The volume serial number of a drive as text, and the one of C: that the
// soft fingerprint is made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Upper-case hex without leading zeros, "-" after the first four digits:
// 0x00A1B2C3 gives "A1B2-C3".
std::string FormatVolumeSerial(std::uint32_t serial);

// The text of the volume at the root path ("c:\" when empty). An unreadable
// volume gives the text of serial 0.
std::string GetVolumeSerial(std::string_view root = {});

// The text of "C:\" as read when the program started; kept for the whole run
// so that the soft fingerprint does not change under a running program.
const std::string& StartupVolumeSerial();
