// KelAgent's farm store as a user may have edited it: the input is both the
// data folder's "Farms.ini" and the listed farm's "Farm.ini".
#include "FuzzInput.h"
#include "IniFile.h"
#include "SecretStore.h"
#include "UnitFarm.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace {
// Hands every value back unchanged, so stored secrets read back as they were written.
class OpenSeal final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view secret) const override { return std::string(secret); }
    std::optional<std::string> Unprotect(std::string_view blob) const override { return std::string(blob); }
};

const std::string& DataFolder() {
    // Made once per process with mkdtemp, giving a unique folder under the temp directory that
    // every run reuses. It throws runtime_error when the folder cannot be made. The trailing slash
    // lets file names be appended.
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kel-fuzz-farms-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
        return pattern + "/";
    }();
    return folder;
}

void WriteFile(const std::string& path, std::string_view text) {
    // Truncating drops what the previous run wrote.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzText(data, size);
    const OpenSeal seal;
    const TFarmStore store(DataFolder(), seal);
    // The same text serves as Farms.ini here and as each listed farm's Farm.ini below.
    WriteFile(store.FarmsIniPath(), text);
    try {
        std::vector<std::string> list;
        std::string autoAddress;
        if (store.LoadFarmList(list, autoAddress)) {
            for (const std::string& address : list) {
                // Only addresses judged Usable become folder paths, so no other entry creates a
                // directory.
                if (CheckFarmAddress(address) != FarmAddressCheck::Usable) continue;
                std::filesystem::create_directories(std::filesystem::path(store.FarmIniPath(address)).parent_path());
                WriteFile(store.FarmIniPath(address), text);
                TFarm farm{};
                (void)store.LoadFarm(farm, address);
            }
        }
        // The automatic farm is loaded even when the list does not load.
        TFarm autoFarm{};
        (void)store.LoadAutoFarm(autoFarm);
    } catch (const std::runtime_error&) {
        // A file that cannot be read or written: the agent says so.
    }
    return 0;
}
