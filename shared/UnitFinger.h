// The two client-machine fingerprints that the farm and the server-side shell
// receive: "A" or "B" followed by 8 upper-case hex digits. Nothing is granted
// or refused on their strength; they only identify the machine.
#pragma once

#include <string>

// From the processors' CPUID, the first disk's serial and an adapter's MAC,
// read anew at every call; sources that cannot be read count as empty.
std::string GetHardFingerprint();

// From the serial number of volume C: as it was at program start.
std::string GetSoftFingerprint();
