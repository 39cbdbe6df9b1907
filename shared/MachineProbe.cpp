/*
 * Holds the process's active machine probe. ActiveMachineProbe answers the probe a
 * ScopedMachineProbe installed, else the system's. Each scope saves the pointer it replaced and
 * puts it back on destruction, so nested scopes must end in reverse order. Outside Win32 the
 * system probe reports nothing for every source.
 */
#include "MachineProbe.h"

namespace {

constinit MachineProbe* g_activeProbe = nullptr;

#ifndef _WIN32
class NoMachineProbe final : public MachineProbe {
public:
    std::vector<CpuIdLeaf1> CpuIdPerProcessor() override { return {}; }
    std::string DiskIdentifyData() override { return {}; }
    std::vector<std::optional<MacAddress>> AdapterAddresses() override { return {}; }
    std::optional<std::uint32_t> VolumeSerialNumber(const std::string&) override { return std::nullopt; }
    std::uint32_t LogicalDriveStrings(std::span<char>) override { return 0; }
    std::uint32_t DriveType(const std::string&) override { return 0; }
};
#endif

}  // namespace

#ifndef _WIN32
MachineProbe& SystemMachineProbe() {
    static NoMachineProbe probe;
    return probe;
}
#endif

MachineProbe& ActiveMachineProbe() {
    return g_activeProbe ? *g_activeProbe : SystemMachineProbe();
}

ScopedMachineProbe::ScopedMachineProbe(MachineProbe& probe) : previous_(g_activeProbe) {
    g_activeProbe = &probe;
}

ScopedMachineProbe::~ScopedMachineProbe() {
    g_activeProbe = previous_;
}
