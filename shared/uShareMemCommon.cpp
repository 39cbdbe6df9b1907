#include "uShareMemCommon.h"

#include <atomic>

// std::atomic_ref on naturally aligned 32-bit fields compiles to locked
// instructions, which are atomic for every process that maps the block.
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

std::int32_t ShareMemAttach(TShareMemBlock& block) {
    return std::atomic_ref<std::int32_t>(block.RefCount).fetch_add(1) + 1;
}

std::int32_t ShareMemDetach(TShareMemBlock& block) {
    return std::atomic_ref<std::int32_t>(block.RefCount).fetch_sub(1) - 1;
}

std::uint32_t ShareMemReadHandle(TShareMemBlock& block) {
    return std::atomic_ref<std::uint32_t>(block.Handle).load();
}

void ShareMemWriteHandle(TShareMemBlock& block, std::uint32_t handle) {
    std::atomic_ref<std::uint32_t>(block.Handle).store(handle);
}

bool ShareMemClearHandle(TShareMemBlock& block, std::uint32_t own) {
    if (own == 0) return false;
    return std::atomic_ref<std::uint32_t>(block.Handle).compare_exchange_strong(own, 0);
}
