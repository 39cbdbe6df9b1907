#include "uTransRateHookNew.h"

#include <atomic>

namespace {

// 0 marks a free slot: no socket has that number.
std::atomic<std::uintptr_t> gExcluded[ExcludedSocketCapacity];
std::atomic<int> gExcludedCount{0};

bool Usable(std::uintptr_t socket) {
    return socket != 0 && socket != ~std::uintptr_t{0};
}

}  // namespace

bool ExcludeSocketFromTraffic(std::uintptr_t socket) {
    if (!Usable(socket)) return false;
    for (auto& slot : gExcluded) {
        std::uintptr_t free = 0;
        if (slot.compare_exchange_strong(free, socket)) {
            gExcludedCount.fetch_add(1);
            return true;
        }
    }
    return false;
}

void IncludeSocketInTraffic(std::uintptr_t socket) {
    if (!Usable(socket)) return;
    for (auto& slot : gExcluded) {
        std::uintptr_t expected = socket;
        if (slot.compare_exchange_strong(expected, 0)) {
            gExcludedCount.fetch_sub(1);
            return;
        }
    }
}

bool IsSocketExcludedFromTraffic(std::uintptr_t socket) {
    // Every socket call of the process asks; without a relay the answer
    // costs one load.
    if (gExcludedCount.load(std::memory_order_acquire) == 0) return false;
    for (const auto& slot : gExcluded)
        if (slot.load(std::memory_order_relaxed) == socket) return true;
    return false;
}
