// The raw facts about the client machine that its fingerprints and drive
// codes are made of. Everything that turns them into text is portable; only
// the probe that reads them from the system is platform code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// EAX, EBX, ECX and EDX of CPUID leaf 1.
struct CpuIdLeaf1 {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

using MacAddress = std::array<std::uint8_t, 6>;

class MachineProbe {
public:
    virtual ~MachineProbe() = default;

    // Leaf 1 of each logical processor in the system's order. A processor
    // without CPUID is left out; the list ends early at the first processor
    // the reading thread cannot be moved to.
    virtual std::vector<CpuIdLeaf1> CpuIdPerProcessor() = 0;

    // The IDENTIFY DEVICE data of the first physical disk (512 bytes when the
    // disk answers); empty when it cannot be read.
    virtual std::string DiskIdentifyData() = 0;

    // One entry per LAN adapter, in the order the system lists them; no
    // address for an adapter whose status query failed.
    virtual std::vector<std::optional<MacAddress>> AdapterAddresses() = 0;

    // The serial number of the volume at the root path; nothing when its
    // volume information cannot be read.
    virtual std::optional<std::uint32_t> VolumeSerialNumber(const std::string& root) = 0;

    // The drive roots, each ended by a zero byte, written into the buffer as
    // far as they fit. Answers like the system: the length written (without
    // the final zero), the size needed when the buffer is too small, or 0.
    virtual std::uint32_t LogicalDriveStrings(std::span<char> buffer) = 0;

    // The system's drive type of a root (0 not determined, 1 no root
    // directory, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk).
    virtual std::uint32_t DriveType(const std::string& root) = 0;
};

// The probe of this machine. The native build has no platform to ask and
// answers as a machine on which every source fails.
MachineProbe& SystemMachineProbe();

// The probe that the machine operations read: the system's own unless a
// ScopedMachineProbe puts another in place.
MachineProbe& ActiveMachineProbe();

// Puts a probe in place of the active one for its lifetime, so that code
// which reads the machine can be run against known machine data.
class ScopedMachineProbe {
public:
    explicit ScopedMachineProbe(MachineProbe& probe);
    ~ScopedMachineProbe();
    ScopedMachineProbe(const ScopedMachineProbe&) = delete;
    ScopedMachineProbe& operator=(const ScopedMachineProbe&) = delete;

private:
    MachineProbe* previous_;
};
