// The automatic-logon definition as a farm sends it, read with the key the
// programs use, then taken as far as the dialog takes it before any window
// exists: the choices, the values as posted, the title and the places.
#include "FixedValues.h"
#include "FuzzInput.h"
#include "UnitAppAutoSetup.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t key = CurrentFixedValues().FieldKey;
    AutoLoginDefinition definition = ParseAutoLoginDefinition(FuzzText(data, size), key);
    if (!definition.readable) return 0;
    if (definition.items.size() > MaxAutoLoginItems) std::abort();
    if (!std::is_sorted(definition.items.begin(), definition.items.end(),
                        [](const TAutoLoginItem& a, const TAutoLoginItem& b) { return a.OrderIndex < b.OrderIndex; }))
        std::abort();
    for (TAutoLoginItem& item : definition.items) {
        (void)ChoiceLines(item.ContextList);
        if (auto encoded = EncodeAutoLoginValue(item.SendCom, key)) {
            if (encoded->size() > MaxPostedValueLength) std::abort();
            item.SendCom = *encoded;
        }
    }
    (void)BuildAutoLoginPostData(definition.items);
    (void)AutoLoginTitle(definition.items);
    AutoSetupMetrics metrics;
    metrics.textSize = [](std::string_view text) { return AutoSize{static_cast<int>(text.size()) * 7, 13}; };
    metrics.maxDialogHeight = 700;  // a form taller than this scrolls
    const AutoSetupPlaces places = PlaceAutoSetupControls(definition.items, metrics);
    if (places.items.size() != definition.items.size()) std::abort();
    if (places.dialogHeight > metrics.maxDialogHeight || places.pageContentHeight < places.pageControlHeight)
        std::abort();
    return 0;
}
