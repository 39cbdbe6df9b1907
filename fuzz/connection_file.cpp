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

#include <cstdlib>
#include <optional>
#include <string>

namespace {
// Opens every sealed value as itself, so that the readers get past the seal.
class OpenSeal final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view secret) const override { return std::string(secret); }
    std::optional<std::string> Unprotect(std::string_view blob) const override { return std::string(blob); }
};

std::string Written(const TKELFile& kel) {
    IniFile doc;
    WriteKelFile(doc, kel);
    return doc.Text();
}

// The record's values key by key as they stand, before any file trims them
// (the side file's form: the passwords left out).
std::string Values(const TKELFile& kel) {
    IniFile doc;
    PutDefaultFarm(doc, kel);
    return doc.Text();
}

// The two passwords that the side file leaves out: the farm's as the record
// holds it, and the logon's as decoded and as the farm encoded it.
std::string Secrets(const TKELFile& kel) {
    return kel.PassWord.str() + '\n' + kel.Login_PassWord.str() + '\n' + kel.Encoded.Login_PassWord;
}

// What one program takes from a connection file: every value, the passwords too.
std::string Taken(const TKELFile& kel) { return Values(kel) + Secrets(kel); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IniFile doc = IniFile::FromText(FuzzText(data, size));
    for (KelFileReader reader : {KelFileReader::Agent, KelFileReader::Client}) {
        TKELFile kel{};
        if (ReadKelFile(doc, kel, reader) != 0) continue;
        (void)ApplyLocalSettings(doc, kel);
        (void)LocalOpenAllowed(kel);
        IniFile sideFile;
        PutDefaultFarm(sideFile, kel);
        PutDefaultFarmProxy(sideFile, kel, kel);
    }

    // The farm's connection data goes to KelClient through the file that
    // KelAgent writes of it: what KelAgent holds is what that file reads
    // back, and KelClient gets from it what it would get from the farm's text.
    TKELFile agent{};
    if (ReadKelFile(doc, agent, KelFileReader::Agent) != 0) return 0;
    const IniFile file = IniFile::FromText(Written(agent));
    TKELFile again{};
    if (ReadKelFile(file, again, KelFileReader::Agent) != 0 || Taken(again) != Taken(agent)) std::abort();
    TKELFile direct{}, relayed{};
    const bool readDirect = ReadKelFile(doc, direct, KelFileReader::Client) == 0;
    const bool readRelayed = ReadKelFile(file, relayed, KelFileReader::Client) == 0;
    if (readDirect != readRelayed || (readDirect && Taken(direct) != Taken(relayed))) std::abort();

    (void)ProxySetFromIni(doc, OpenSeal());
    (void)FixedValuesFromIni(doc);
    return 0;
}
