// Identity of the platform's web-browser control: its class id, shared by
// the board window that hosts it and the testbed's stand-in that takes its
// place in the test prefix.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace webbrowsercontrol {

inline constexpr const char* kClassId = "{8856F961-340A-11D0-A96B-00C04FD705A2}";

#ifdef _WIN32
inline constexpr CLSID kClsid = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
#endif

}  // namespace webbrowsercontrol
