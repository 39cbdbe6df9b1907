// Identities of the MW USB token control: its class id and the dispatch ids
// of the members KelAgent's logon calls late-bound, with the constants those
// calls pass. Shared by the logon and the testbed's stand-in control, so both
// sides agree on one set of numbers.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mwtokencontrol {

inline constexpr const char* kClassId = "{51EC6D51-3BEA-411F-BBCE-EDF628BAE098}";

// Dispatch ids; every member takes and returns integers and texts only.
enum MemberId : long {
    kOpenDevice = 1,        // (name, flags) -> handle, 0 on failure
    kCloseDevice = 2,       // (handle)
    kOpenApplication = 4,   // (handle, name) -> 0 ok
    kVerifyPin = 8,         // (handle, PIN, PIN length, user type) -> 0 ok
    kCheckAccess = 15,      // (handle, 0, kItemAccess) -> 0 when the items may be read
    kReadItem = 20,         // (handle, item, maximum length) -> text
    kEnumDevice = 30,       // (flags, index) -> device name, empty when none
};

// The device classes the logon looks for, and how many slots it probes.
inline constexpr std::int32_t kDeviceFlags = 0x30000;
inline constexpr std::int32_t kDeviceSlots = 8;
inline constexpr const char* kApplicationName = "MingwahPKCSV3";
inline constexpr std::int32_t kUserPin = 1;
inline constexpr std::int32_t kItemAccess = 2;
inline constexpr std::int32_t kUserNameItem = 1;
inline constexpr std::int32_t kPasswordItem = 2;
inline constexpr std::int32_t kItemMaxLength = 250;

#ifdef _WIN32
inline constexpr CLSID kClsid = {
    0x51EC6D51, 0x3BEA, 0x411F, {0xBB, 0xCE, 0xED, 0xF6, 0x28, 0xBA, 0xE0, 0x98}};
#endif

}  // namespace mwtokencontrol
