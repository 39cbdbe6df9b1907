/*
 * Checks the machine fingerprint texts against a fake machine: processor leaves, disk identify
 * data, adapter addresses, the volume serial and the drive list are each turned into text, and the
 * hard and soft fingerprints hash some of these. The fixture installs FakeMachine through
 * ScopedMachineProbe, and the functions under test read the fields each test sets; fields left
 * unset give empty answers. The drive answer is built from `drives` unless a test supplies
 * driveStrings and driveAnswer itself to imitate odd system replies.
 */
#include "HardWareInfo.h"
#include "MachineProbe.h"
#include "Md5.h"
#include "UnitFinger.h"
#include "cmnHardWare.h"
#include "maccode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A machine described by its raw facts; each test sets what it looks at.
class FakeMachine final : public MachineProbe {
public:
    std::vector<CpuIdLeaf1> cpus;
    std::string identify;
    std::vector<std::optional<MacAddress>> adapters;
    std::optional<std::uint32_t> serial;
    // Holds the last root passed to VolumeSerialNumber, so a test can check which root was asked
    // for.
    std::string askedRoot;
    std::vector<std::pair<std::string, std::uint32_t>> drives;
    // The drive strings as the system hands them over, and its answer; set
    // from `drives` unless a test gives them itself.
    std::optional<std::string> driveStrings;
    std::optional<std::uint32_t> driveAnswer;

    std::vector<CpuIdLeaf1> CpuIdPerProcessor() override { return cpus; }
    std::string DiskIdentifyData() override { return identify; }
    std::vector<std::optional<MacAddress>> AdapterAddresses() override { return adapters; }
    std::optional<std::uint32_t> VolumeSerialNumber(const std::string& root) override {
        askedRoot = root;
        return serial;
    }
    std::uint32_t LogicalDriveStrings(std::span<char> buffer) override {
        std::string strings;
        if (driveStrings) {
            strings = *driveStrings;
        } else {
            for (const auto& drive : drives) strings += drive.first + '\0';
        }
        const std::uint32_t length = static_cast<std::uint32_t>(strings.size());
        if (length >= buffer.size()) return driveAnswer.value_or(length + 1);
        std::memcpy(buffer.data(), strings.data(), strings.size());
        buffer[strings.size()] = '\0';
        return driveAnswer.value_or(length);
    }
    std::uint32_t DriveType(const std::string& root) override {
        for (const auto& drive : drives)
            if (drive.first == root) return drive.second;
        // A root not among `drives` reports type 1.
        return 1;
    }
};

class Fingerprint : public ::testing::Test {
protected:
    FakeMachine machine;
    // machine is declared first, so it is built before the probe is installed and outlives it.
    ScopedMachineProbe scoped{machine};
};

// Serial characters as an ATA disk stores them: each pair of the text
// swapped inside its 16-bit word, at bytes 20 to 39 of the identify data.
std::string IdentifyDataWithSerial(std::string_view serial, std::size_t size = 512) {
    // The buffer holds at least 40 bytes so the serial fits before the final resize, which may cut
    // into it; i ^ 1 swaps each pair, placing serial[0] at byte 21 and serial[1] at byte 20, and
    // short serials are padded with blanks.
    std::string data(std::max<std::size_t>(size, 40), '\x5A');
    for (std::size_t i = 0; i < 20; ++i) data[20 + (i ^ 1)] = i < serial.size() ? serial[i] : ' ';
    data.resize(size);
    return data;
}

TEST_F(Fingerprint, CpuTextIsEachProcessorsLeafInOrder) {
    // With no processors the text is empty; each leaf gives four 8-digit words joined by dashes,
    // and the processors follow one another with no separator.
    EXPECT_EQ(GetCpuIdString(), "");
    machine.cpus = {{0x000306A9, 0x01100800, 0x7FBAE3FF, 0xBFEBFBFF}};
    EXPECT_EQ(GetCpuIdString(), "000306A9-01100800-7FBAE3FF-BFEBFBFF");
    machine.cpus.push_back({0x1, 0x0, 0xabcdef, 0xFFFFFFFF});
    EXPECT_EQ(GetCpuIdString(),
              "000306A9-01100800-7FBAE3FF-BFEBFBFF"
              "00000001-00000000-00ABCDEF-FFFFFFFF");
}

TEST_F(Fingerprint, UnderAHypervisorTheProcessorsApicIdIsLeftOut) {
    // The same virtual processor read twice, on two host cores.
    machine.cpus = {{0x00B00F21, 0x6AFE0800, 0xFED83203, 0x178BFBFF}};
    const std::string first = GetCpuIdString();
    // While ecx's top bit is set (0xFED83203), the top byte of ebx reads as 00, so two different
    // values there give one text; once that bit is cleared, FD is kept.
    machine.cpus[0].ebx = 0xFDFE0800;
    EXPECT_EQ(GetCpuIdString(), first);
    EXPECT_EQ(first, "00B00F21-00FE0800-FED83203-178BFBFF");
    // A real machine's processors keep their ids.
    machine.cpus[0].ecx = 0x7ED83203;
    EXPECT_EQ(GetCpuIdString(), "00B00F21-FDFE0800-7ED83203-178BFBFF");
}

TEST_F(Fingerprint, DiskSerialComesFromSwappedIdentifyWords) {
    struct Case {
        const char* name;
        std::string identify;
        std::string serial;
    };
    // A 26-byte answer holds serial bytes 20 to 25, giving six characters; at 27 bytes the last
    // word lacks its swapped partner and is dropped, so six remain; 19 bytes end before the serial
    // starts.
    const Case cases[] = {
        {"blanks kept", IdentifyDataWithSerial("WD-WCAV12345678"), "WD-WCAV12345678     "},
        {"all twenty", IdentifyDataWithSerial("ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNOPQRST"},
        {"zero byte ends it", IdentifyDataWithSerial(std::string_view("S123\0XYZ", 8)), "S123"},
        {"no answer", "", ""},
        {"answer ends in the serial", IdentifyDataWithSerial("ABCDEFGHIJKLMNOPQRST", 26), "ABCDEF"},
        {"answer ends mid-word", IdentifyDataWithSerial("ABCDEFGHIJKLMNOPQRST", 27), "ABCDEF"},
        {"answer ends before it", std::string(19, 'x'), ""},
    };
    for (const Case& c : cases) {
        machine.identify = c.identify;
        EXPECT_EQ(GetDiskSerial(), c.serial) << c.name;
    }
}

TEST_F(Fingerprint, MacTextIsTheLastAdapterThatAnswered) {
    const MacAddress first{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const MacAddress second{0xF0, 0x0D, 0x00, 0xBE, 0xEF, 0x01};
    struct Case {
        std::vector<std::optional<MacAddress>> adapters;
        const char* text;
    };
    // Adapters that gave no address are skipped, and the last one that did wins.
    const Case cases[] = {
        {{}, ""},
        {{std::nullopt}, ""},
        {{first}, "00-1A-2B-3C-4D-5E"},
        {{first, second}, "F0-0D-00-BE-EF-01"},
        {{first, std::nullopt}, "00-1A-2B-3C-4D-5E"},
        {{std::nullopt, second, std::nullopt}, "F0-0D-00-BE-EF-01"},
    };
    for (const Case& c : cases) {
        machine.adapters = c.adapters;
        EXPECT_EQ(GetMacAddress(), c.text) << "adapters: " << c.adapters.size();
    }
}

TEST_F(Fingerprint, VolumeSerialTextSplitsAfterFourHexDigits) {
    // The serial is written in hex without leading zeros, with a dash after the first four digits
    // or at the end when there are fewer: 0x00000ABC gives "ABC-".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00A1B2C3, "A1B2-C3"}, {0x1234ABCD, "1234-ABCD"}, {0xFFFFFFFF, "FFFF-FFFF"},
        {0x0000ABCD, "ABCD-"},   {0x00000ABC, "ABC-"},      {0, "0-"},
    };
    for (const auto& [serial, text] : cases) EXPECT_EQ(FormatVolumeSerial(serial), text) << serial;
}

TEST_F(Fingerprint, VolumeSerialReadsTheGivenRootOrC) {
    machine.serial = 0x00A1B2C3;
    EXPECT_EQ(GetVolumeSerial("d:\\"), "A1B2-C3");
    EXPECT_EQ(machine.askedRoot, "d:\\");
    EXPECT_EQ(GetVolumeSerial(), "A1B2-C3");
    // With no root given, lower-case "c:\" is asked for; a missing serial is formatted like zero,
    // as "0-".
    EXPECT_EQ(machine.askedRoot, "c:\\");
    machine.serial.reset();
    EXPECT_EQ(GetVolumeSerial(), "0-");
}

TEST_F(Fingerprint, HardFingerprintHashesCpuDiskAndMacInThatOrder) {
    // 'A' followed by the short code of the empty text, D88BE0E4, as in ShortMd5Code("").
    EXPECT_EQ(GetHardFingerprint(), "AD88BE0E4") << "all sources empty: code of the empty text";

    machine.cpus = {{0x000306A9, 0x01100800, 0x7FBAE3FF, 0xBFEBFBFF}};
    machine.identify = IdentifyDataWithSerial("WD-WCAV12345678");
    machine.adapters = {MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    EXPECT_EQ(GetHardFingerprint(), "A9BB00F02");

    machine.identify.clear();
    EXPECT_EQ(GetHardFingerprint(), "A89CE912F") << "an unreadable disk drops out of the text";
}

TEST_F(Fingerprint, SoftFingerprintKeepsTheVolumeSerialOfProgramStart) {
    // 'B' and eight upper-case hex digits, taken from the serial read at program start; the later
    // serial change must not alter it.
    const std::string atStart = GetSoftFingerprint();
    ASSERT_EQ(atStart.size(), 9u);
    EXPECT_EQ(atStart[0], 'B');
    EXPECT_EQ(atStart.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);

    machine.serial = 0x00A1B2C3;
    EXPECT_EQ(GetVolumeSerial(), "A1B2-C3");
    EXPECT_EQ(GetSoftFingerprint(), atStart);
    EXPECT_EQ(GetSoftFingerprint(), "B" + ShortMd5Code(StartupVolumeSerial()));
}

TEST_F(Fingerprint, DriveCodesGiveEachLetterTheDigitOfItsKind) {
    using Drives = std::vector<std::pair<std::string, std::uint32_t>>;
    struct Case {
        Drives drives;
        const char* codes;
    };
    // From these cases: type 3 gives 1, 5 gives 2, 6 gives 3, 2 gives 4, 4 gives 5, 0 gives 0, and
    // 1 or an unknown 99 gives 1.
    const Case cases[] = {
        {{{"C:\\", 3}, {"D:\\", 3}, {"E:\\", 5}}, "C1D1E2"},
        {{{"A:\\", 2}, {"C:\\", 3}, {"R:\\", 6}, {"X:\\", 4}, {"Z:\\", 5}}, "A4C1R3X5Z2"},
        {{{"C:\\", 0}}, "C0"},
        {{{"A:\\", 2}, {"B:\\", 0}}, "A4B4"},
        {{{"C:\\", 3}, {"F:\\", 1}, {"G:\\", 99}, {"H:\\", 4}}, "C1F1G1H5"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        machine.drives = c.drives;
        EXPECT_EQ(GetDriveCodes(), c.codes) << c.codes;
    }
}

TEST_F(Fingerprint, DriveListHasRootAndTypePerDrive) {
    machine.drives = {{"C:\\", 3}, {"D:\\", 5}, {"Z:\\", 4}};
    // The stale entry must be cleared; the count of drives is returned.
    std::vector<std::string> list{"stale"};
    EXPECT_EQ(GetDriveList(list), 3);
    EXPECT_EQ(list, (std::vector<std::string>{"C:\\=3", "D:\\=5", "Z:\\=4"}));

    // 3 + 26 = 29 roots of four characters each, zero included, make a 116-character answer.
    for (char letter = 'A'; letter <= 'Z'; ++letter) machine.drives.push_back({std::string{letter} + ":\\", 3});
    EXPECT_EQ(GetDriveList(list), 29) << "every letter and more still fits";
}

TEST_F(Fingerprint, DriveListFailsWithoutAnAnswerThatFits) {
    const std::pair<const char*, std::uint32_t> answers[] = {{"no drives", 0}, {"too many", 130}, {"huge", 0xFFFFFFFF}};
    for (const auto& [name, answer] : answers) {
        machine.drives = {{"C:\\", 3}};
        machine.driveAnswer = answer;
        std::vector<std::string> list{"stale"};
        // Each of these answers fails the same way: -1, an emptied list, and empty drive codes.
        EXPECT_EQ(GetDriveList(list), -1) << name;
        EXPECT_TRUE(list.empty()) << name;
        EXPECT_EQ(GetDriveCodes(), "") << name;
    }
}

TEST_F(Fingerprint, DriveListReadsOddAnswersWithinTheirLength) {
    struct Case {
        std::string strings;
        std::uint32_t answer;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // A root that the answer's length cuts short and one without its zero.
        {std::string("C:\\\0D:\\\0", 8), 6, {"C:\\=3", "D:=1"}},
        {std::string("C:\\\0\0E:\\\0", 9), 9, {"C:\\=3"}},
        {std::string("LONGROOT\0C:\\\0", 13), 13, {"LONGROOT=1", "C:\\=3"}},
        {std::string(128, 'Q'), 129, {std::string(128, 'Q') + "=1"}},
    };
    for (const Case& c : cases) {
        machine.drives = {{"C:\\", 3}};
        machine.driveStrings = c.strings;
        machine.driveAnswer = c.answer;
        std::vector<std::string> list;
        EXPECT_EQ(GetDriveList(list), static_cast<std::int32_t>(c.lines.size()));
        EXPECT_EQ(list, c.lines);
    }
}

}  // namespace
