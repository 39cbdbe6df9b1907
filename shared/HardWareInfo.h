// The client's drive letters and their kinds, which the server-side shell
// receives as drive codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces the list by one line per logical drive: its root, "=" and the
// system's drive type in decimal ("C:\=3"). Returns the number of lines, or
// -1 with an empty list when the drives cannot be listed.
std::int32_t GetDriveList(std::vector<std::string>& list);

// Each drive's letter followed by one digit for its kind (1 fixed, 2 CD-ROM,
// 3 RAM disk, 4 removable, 5 remote), "C1D1E2" for example; a drive of
// unknown kind repeats the digit of the drive before it.
std::string GetDriveCodes();
