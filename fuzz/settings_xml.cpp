// An imported settings file, which a user may bring from anywhere. What is
// accepted must survive being exported and imported again unchanged, since
// that is how it moves between computers.
#include "FuzzInput.h"
#include "UnitSettingXml.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSettingDocument document;
    std::string error;
    if (ImportSettings(FuzzText(data, size), 0, document, error) != ImportResult::Ok) return 0;
    std::string once;
    try {
        once = ExportSettings(document, 0);
    } catch (const std::runtime_error&) {
        return 0;  // a farm whose element name is no XML name: nothing is written
    }
    TSettingDocument again;
    if (ImportSettings(once, 0, again, error) != ImportResult::Ok) std::abort();
    if (ExportSettings(again, 0) != once) std::abort();
    return 0;
}
