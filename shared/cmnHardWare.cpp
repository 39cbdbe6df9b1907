#include "cmnHardWare.h"

#include "MachineProbe.h"

#include <cstdio>

namespace {

// Words 10 to 19 of the ATA identify data hold the serial number, each word
// with its two characters swapped.
constexpr std::size_t kSerialOffset = 20;
constexpr std::size_t kSerialLength = 20;

std::string FormatMac(const MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

// Leaf 1's ECX bit that a hypervisor sets, and EBX's top byte, the initial
// APIC id of the processor that answered.
constexpr std::uint32_t kHypervisorPresent = 0x80000000u;
constexpr std::uint32_t kInitialApicId = 0xFF000000u;

// A processor's own APIC id tells the processors apart on a real machine.
// Under a hypervisor it is whatever the hypervisor answers, and some answer
// the id of the host core that happens to run the virtual processor, so
// that two readings on one machine differ: there it is left out.
std::uint32_t StableEbx(const CpuIdLeaf1& leaf) {
    return (leaf.ecx & kHypervisorPresent) != 0 ? leaf.ebx & ~kInitialApicId : leaf.ebx;
}

}  // namespace

std::string GetCpuIdString() {
    std::string text;
    for (const CpuIdLeaf1& leaf : ActiveMachineProbe().CpuIdPerProcessor()) {
        char part[36];
        std::snprintf(part, sizeof part, "%.8X-%.8X-%.8X-%.8X", static_cast<unsigned>(leaf.eax),
                      static_cast<unsigned>(StableEbx(leaf)), static_cast<unsigned>(leaf.ecx),
                      static_cast<unsigned>(leaf.edx));
        text += part;
    }
    return text;
}

std::string GetDiskSerial() {
    const std::string data = ActiveMachineProbe().DiskIdentifyData();
    // Bytes a short answer lacks count as zero, as in the zeroed reply buffer.
    auto byteAt = [&data](std::size_t i) { return i < data.size() ? data[i] : '\0'; };
    std::string serial;
    for (std::size_t i = 0; i < kSerialLength; ++i) {
        const char c = byteAt(kSerialOffset + (i ^ 1));
        if (c == '\0') break;
        serial += c;
    }
    return serial;
}

std::string GetMacAddress() {
    std::string text;
    for (const std::optional<MacAddress>& mac : ActiveMachineProbe().AdapterAddresses()) {
        if (mac) text = FormatMac(*mac);
    }
    return text;
}
