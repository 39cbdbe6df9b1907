// The three machine sources of the hard fingerprint, as text.
#pragma once

#include <string>

// CPUID leaf 1 of every logical processor, each as "%.8X-%.8X-%.8X-%.8X"
// (EAX, EBX, ECX, EDX), all concatenated without separators.
std::string GetCpuIdString();

// The 20 serial-number characters of the first physical disk, blanks kept,
// ended early by a zero byte; empty when the disk cannot be asked.
std::string GetDiskSerial();

// The address of the last LAN adapter that answered, as six upper-case hex
// pairs joined by "-"; empty when none did.
std::string GetMacAddress();
