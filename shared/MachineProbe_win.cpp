#include "MachineProbe.h"

#include <windows.h>
#include <nb30.h>
#include <winioctl.h>

#include <cpuid.h>

#include <algorithm>
#include <cstring>

namespace {

// Pins the calling thread to one processor at a time and gives it back its
// own affinity however the reading ends. Only this thread moves: the other
// threads of the process keep running where they were.
class ProcessorPinning {
public:
    static constexpr ULONGLONG kPinWaitMs = 2000;

    ProcessorPinning() : thread_(GetCurrentThread()) {}
    ~ProcessorPinning() {
        if (original_ != 0) SetThreadAffinityMask(thread_, original_);
    }
    ProcessorPinning(const ProcessorPinning&) = delete;
    ProcessorPinning& operator=(const ProcessorPinning&) = delete;

    bool PinTo(unsigned processor) {
        const DWORD_PTR previous = SetThreadAffinityMask(thread_, DWORD_PTR(1) << processor);
        if (previous == 0) return false;
        if (original_ == 0) original_ = previous;
        // The new mask may take effect only at a later scheduling point (it
        // does under Wine, whose server applies it): wait until this thread
        // runs there, so that CPUID reads the pinned processor. A busy
        // machine can take a while; the time, not a count of naps, bounds it.
        const ULONGLONG start = GetTickCount64();
        while (!OnPinned(processor) && GetTickCount64() - start < kPinWaitMs) Sleep(1);
        return true;
    }
    static bool OnPinned(unsigned processor) { return GetCurrentProcessorNumber() == processor; }

private:
    HANDLE thread_;
    DWORD_PTR original_ = 0;
};

class HandleCloser {
public:
    explicit HandleCloser(HANDLE handle) : handle_(handle) {}
    ~HandleCloser() { CloseHandle(handle_); }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    HANDLE handle_;
};

constexpr std::size_t kIdentifySize = 512;

// The adapter status with room for one name, the size the status query has
// always been asked with.
struct AdapterStatusBuffer {
    ADAPTER_STATUS status;
    NAME_BUFFER names[1];
};
constexpr WORD kAdapterStatusSize = sizeof(ADAPTER_STATUS) + sizeof(NAME_BUFFER);
static_assert(kAdapterStatusSize == 78 && sizeof(AdapterStatusBuffer) >= kAdapterStatusSize);

class Win32MachineProbe final : public MachineProbe {
public:
    std::vector<CpuIdLeaf1> CpuIdPerProcessor() override {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        // An affinity mask has one bit per processor; processors beyond it
        // cannot be pinned to one at a time.
        const unsigned count = std::min<unsigned>(info.dwNumberOfProcessors, sizeof(DWORD_PTR) * 8);
        std::vector<CpuIdLeaf1> leaves;
        ProcessorPinning pinning;
        for (unsigned processor = 0; processor < count; ++processor) {
            if (!pinning.PinTo(processor)) break;
            unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
            // Leaf 1 names the processor that answers it: a reading taken
            // before the pin held would make the fingerprint change between
            // two readings, so it is taken again once the thread is there.
            bool read = false;
            for (int attempt = 0; attempt < 3; ++attempt) {
                read = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
                if (!read || ProcessorPinning::OnPinned(processor)) break;
                pinning.PinTo(processor);
            }
            if (read) leaves.push_back({eax, ebx, ecx, edx});
        }
        return leaves;
    }

    std::string DiskIdentifyData() override {
        const HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (disk == INVALID_HANDLE_VALUE) return {};
        HandleCloser closer(disk);

        SENDCMDINPARAMS in{};
        in.cBufferSize = kIdentifySize;
        in.irDriveRegs.bSectorCountReg = 1;
        in.irDriveRegs.bSectorNumberReg = 1;
        in.irDriveRegs.bDriveHeadReg = 0xA0;
        in.irDriveRegs.bCommandReg = ID_CMD;
        in.bDriveNumber = 0;
        // The request and reply headers end in a one-byte data placeholder
        // that is not part of either.
        constexpr DWORD kInSize = sizeof(SENDCMDINPARAMS) - 1;
        constexpr DWORD kHeaderSize = sizeof(SENDCMDOUTPARAMS) - 1;
        static_assert(kInSize == 32 && kHeaderSize == 16);
        char out[kHeaderSize + kIdentifySize] = {};
        DWORD returned = 0;
        if (!DeviceIoControl(disk, SMART_RCV_DRIVE_DATA, &in, kInSize, out, sizeof out, &returned, nullptr))
            return {};
        return std::string(out + kHeaderSize, kIdentifySize);
    }

    std::vector<std::optional<MacAddress>> AdapterAddresses() override {
        LANA_ENUM lanas{};
        NCB enumerate{};
        enumerate.ncb_command = NCBENUM;
        enumerate.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
        enumerate.ncb_length = sizeof lanas;
        std::vector<std::optional<MacAddress>> addresses;
        if (Netbios(&enumerate) != NRC_GOODRET) return addresses;

        const std::size_t count = std::min<std::size_t>(lanas.length, std::size(lanas.lana));
        for (std::size_t i = 0; i < count; ++i) {
            NCB reset{};
            reset.ncb_command = NCBRESET;
            reset.ncb_lana_num = lanas.lana[i];
            Netbios(&reset);

            AdapterStatusBuffer status{};
            NCB query{};
            query.ncb_command = NCBASTAT;
            query.ncb_lana_num = lanas.lana[i];
            std::memset(query.ncb_callname, ' ', sizeof query.ncb_callname);
            query.ncb_callname[0] = '*';
            query.ncb_buffer = reinterpret_cast<PUCHAR>(&status);
            query.ncb_length = kAdapterStatusSize;
            if (Netbios(&query) == NRC_GOODRET) {
                MacAddress mac;
                std::memcpy(mac.data(), status.status.adapter_address, mac.size());
                addresses.emplace_back(mac);
            } else {
                addresses.emplace_back(std::nullopt);
            }
        }
        return addresses;
    }

    std::optional<std::uint32_t> VolumeSerialNumber(const std::string& root) override {
        char name[MAX_PATH + 1] = {};
        char fileSystem[MAX_PATH + 1] = {};
        DWORD serial = 0, maxComponent = 0, flags = 0;
        if (!GetVolumeInformationA(root.c_str(), name, sizeof name, &serial, &maxComponent, &flags, fileSystem,
                                   sizeof fileSystem))
            return std::nullopt;
        return serial;
    }

    std::uint32_t LogicalDriveStrings(std::span<char> buffer) override {
        return GetLogicalDriveStringsA(static_cast<DWORD>(buffer.size()), buffer.data());
    }

    std::uint32_t DriveType(const std::string& root) override { return GetDriveTypeA(root.c_str()); }
};

}  // namespace

MachineProbe& SystemMachineProbe() {
    static Win32MachineProbe probe;
    return probe;
}
