// What KelClient is started with: the command line with its "/open" file, a
// launcher file's text and the "KEL://" launch address in it.
#include "ClientMain.h"
#include "FixedValues.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzText(data, size);
    const OpenSplit split = SplitOpenArgument(text);
    std::string sessionPath;
    (void)SessionPathOf(split.localFile, sessionPath);
    (void)HasExtension(split.command, ".KEL");

    const FixedValues& values = CurrentFixedValues();
    for (const std::string& address : {JoinLauncherLines(text), std::string(text)}) {
        std::string decoded, error;
        if (!DecodeLaunchAddress(address, values, decoded, error)) continue;
        (void)LaunchFarmAddress(decoded);
        (void)LaunchRequestUrl(decoded, "HOST", "FINGER");
    }
    // A plain text encoded as the farm does must come back as itself.
    std::string decoded, error;
    if (DecodeLaunchAddress(EncodeLaunchAddress(text, values), values, decoded, error) && decoded != text)
        std::abort();
    return 0;
}
