// The logon reply's application list with its pictures, read as KelAgent
// reads it, and its texts converted between the farm's and the language's
// character sets.
#include "AppList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IniFile reply = IniFile::FromText(FuzzText(data, size));
    TAppList list;
    try {
        (void)ReadAppList(reply, &list);
    } catch (const EInvalidImage&) {
        // The logon fails; the entries read so far must still be whole.
    }
    for (const auto& entry : list) {
        (void)ConvertServerText(entry->Name.str(), CharsetTraditional, CharsetSimplified);
        (void)ConvertServerText(entry->Desc.str(), CharsetSimplified, CharsetTraditional);
        (void)entry->Url();
    }
    return 0;
}
