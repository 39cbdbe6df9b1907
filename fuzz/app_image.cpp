// The bitmap and icon bytes of the application list, as files and as the hex
// text the reply carries them in.
#include "AppImage.h"
#include "Encoding.h"
#include "FuzzInput.h"

#include <cstdlib>

namespace {
template <class Check>
void Try(Check check) {
    try {
        check();
    } catch (const EInvalidImage&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = FuzzText(data, size);
    Try([&] {
        const CheckedBitmap bitmap = CheckBitmapFile(bytes);
        // The hex reading of the same file must agree with the file reading.
        const CheckedBitmap fromHex = CheckBitmapHex(StrToHex(bytes));
        if (fromHex.bits != bitmap.bits || fromHex.colors != bitmap.colors) std::abort();
    });
    Try([&] {
        const CheckedIcon icon = CheckIconFile(bytes);
        if (CheckIconHex(StrToHex(bytes)).image != icon.image) std::abort();
    });
    Try([&] { (void)CheckBitmapHex(bytes); });
    Try([&] { (void)CheckIconHex(bytes); });
    return 0;
}
