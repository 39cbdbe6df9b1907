// The connection file (".kel") as both programs read it, and the program
// folder's "KelClient.ini" that is applied over it.
#include "ClientDefine.h"
#include "ClientMain.h"
#include "FixedValues.h"
#include "FuzzInput.h"
#include "IniFile.h"
#include "KelFile.h"
#include "ProxySetIni.h"
#include "SecretStore.h"

#include <optional>

namespace {
// Opens every sealed value as itself, so that the readers get past the seal.
class OpenSeal final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view secret) const override { return std::string(secret); }
    std::optional<std::string> Unprotect(std::string_view blob) const override { return std::string(blob); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IniFile doc = IniFile::FromText(FuzzText(data, size));
    for (KelFileReader reader : {KelFileReader::Agent, KelFileReader::Client}) {
        TKELFile kel{};
        if (ReadKelFile(doc, kel, reader) != 0) continue;
        (void)ApplyLocalSettings(doc, kel);
        (void)LocalOpenAllowed(kel);
        // What KelAgent reads it writes again for KelClient.
        IniFile written;
        WriteKelFile(written, kel);
        IniFile sideFile;
        PutDefaultFarm(sideFile, kel);
        PutDefaultFarmProxy(sideFile, kel, kel);
    }
    (void)ProxySetFromIni(doc, OpenSeal());
    (void)FixedValuesFromIni(doc);
    return 0;
}
