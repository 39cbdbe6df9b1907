#include "HardWareInfo.h"
#include "UnitFinger.h"
#include "cmnHardWare.h"
#include "maccode.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

// Sets the calling thread's affinity for the test and puts back what it had.
class ThreadAffinityForTest {
public:
    explicit ThreadAffinityForTest(DWORD_PTR mask) : own_(SetThreadAffinityMask(GetCurrentThread(), mask)) {}
    ~ThreadAffinityForTest() {
        if (own_ != 0) SetThreadAffinityMask(GetCurrentThread(), own_);
    }
    bool ok() const { return own_ != 0; }
    // The affinity the thread has now (setting it to the same mask tells).
    static DWORD_PTR Current(DWORD_PTR probeMask) {
        const DWORD_PTR current = SetThreadAffinityMask(GetCurrentThread(), probeMask);
        SetThreadAffinityMask(GetCurrentThread(), current);
        return current;
    }

private:
    DWORD_PTR own_;
};

TEST(FingerprintOnWindows, RealMachineGivesFingerprintsOfTheirShape) {
    EXPECT_TRUE(std::regex_match(GetHardFingerprint(), std::regex("A[0-9A-F]{8}"))) << GetHardFingerprint();
    EXPECT_TRUE(std::regex_match(GetSoftFingerprint(), std::regex("B[0-9A-F]{8}"))) << GetSoftFingerprint();
    EXPECT_EQ(GetHardFingerprint(), GetHardFingerprint());

    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const std::string cpu = GetCpuIdString();
    EXPECT_TRUE(std::regex_match(cpu, std::regex("(([0-9A-F]{8}-){3}[0-9A-F]{8})+"))) << cpu;
    EXPECT_LE(cpu.size() / 35, info.dwNumberOfProcessors);
    // Wine may offer neither the disk nor NetBIOS; what does come has its shape.
    EXPECT_LE(GetDiskSerial().size(), 20u);
    const std::string mac = GetMacAddress();
    EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << mac;
    EXPECT_TRUE(std::regex_match(GetVolumeSerial("C:\\"), std::regex("[0-9A-F]{1,4}-[0-9A-F]{0,4}")));
}

TEST(FingerprintOnWindows, ReadingsOnOneMachineAgree) {
    // Processors move between host cores on some virtual machines while the
    // readings go on; a machine's identifier must not follow them.
    const std::string first = GetHardFingerprint();
    for (int i = 0; i < 30; ++i) ASSERT_EQ(GetHardFingerprint(), first) << "reading " << i;
}

TEST(FingerprintOnWindows, DriveCodesIncludeTheSystemDrive) {
    std::vector<std::string> list;
    EXPECT_GT(GetDriveList(list), 0);
    EXPECT_NE(std::find(list.begin(), list.end(), "C:\\=3"), list.end());
    const std::string codes = GetDriveCodes();
    EXPECT_EQ(codes.size(), 2 * list.size());
    EXPECT_NE(codes.find("C1"), std::string::npos) << codes;
}

TEST(FingerprintOnWindows, ReadingCpuIdLeavesTheThreadAffinityAsItWas) {
    DWORD_PTR processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    // The highest allowed processor alone, so that pinning to the first one
    // would show if it were left behind.
    DWORD_PTR mask = processMask;
    while (mask & (mask - 1)) mask &= mask - 1;
    ThreadAffinityForTest pinned(mask);
    ASSERT_TRUE(pinned.ok());

    GetCpuIdString();
    EXPECT_EQ(ThreadAffinityForTest::Current(processMask), mask);
    GetHardFingerprint();
    EXPECT_EQ(ThreadAffinityForTest::Current(processMask), mask);
}

}  // namespace
