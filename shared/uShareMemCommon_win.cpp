#include "uShareMemCommon.h"

TShareMem::TShareMem() {
    // Kept open for the object's life: its existence tells other processes
    // that the block is in use.
    mutex_ = CreateMutexA(nullptr, FALSE, ShareMemMutexName);
    // One call creates or opens, so two processes starting together cannot
    // both initialise: a new paging-file mapping is zero-filled, which is
    // already the empty block, and nothing is written besides the count.
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TShareMemBlock),
                                  ShareMemMappingName);
    if (!mapping_) return;
    view_ = static_cast<TShareMemBlock*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TShareMemBlock)));
    if (!view_) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
        return;
    }
    ShareMemAttach(*view_);
}

TShareMem::~TShareMem() {
    // Our own handles are released in every case; the block lives on for as
    // long as another process still holds it.
    if (view_) {
        ShareMemDetach(*view_);
        UnmapViewOfFile(view_);
    }
    if (mapping_) CloseHandle(mapping_);
    if (mutex_) CloseHandle(mutex_);
}

std::uint32_t TShareMem::ToBlock(HWND window) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

HWND TShareMem::FromBlock(std::uint32_t handle) {
    // Handles shared between 32- and 64-bit processes are sign-extended.
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(handle)));
}

HWND TShareMem::GetHandle() const {
    return view_ ? FromBlock(ShareMemReadHandle(*view_)) : nullptr;
}

void TShareMem::SetHandle(HWND window) {
    if (view_) ShareMemWriteHandle(*view_, ToBlock(window));
}

bool TShareMem::ClearHandle(HWND own) {
    return view_ && ShareMemClearHandle(*view_, ToBlock(own));
}
