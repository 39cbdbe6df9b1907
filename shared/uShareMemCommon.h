// The small named block through which KelClient processes find KelAgent's
// floating traffic bar: the bar writes its window handle, each session
// client reads it before reporting. Every process that uses the block holds
// a TShareMem while it does.
#pragma once

#include <cstdint>

inline constexpr char ShareMemMappingName[] = "SuspendFormHndMapping";
// Exists while any process holds the block; kept for processes that test it.
inline constexpr char ShareMemMutexName[] = "MutexName_SuspendFormHnd";
// The bar's own window text: the agent's other windows share its class.
inline constexpr char TrafficBarWindowTitle[] = "FmSuspend";

// The block's 8 bytes. Several processes change it at once, so every access
// goes through the operations below, which are atomic across processes.
struct TShareMemBlock {
    std::uint32_t Handle = 0;   // the bar's window, 0 until published
    std::int32_t RefCount = 0;  // TShareMem objects attached, in all processes
};
static_assert(sizeof(TShareMemBlock) == 8);

// Return the reference count after the change.
std::int32_t ShareMemAttach(TShareMemBlock& block);
std::int32_t ShareMemDetach(TShareMemBlock& block);

std::uint32_t ShareMemReadHandle(TShareMemBlock& block);
void ShareMemWriteHandle(TShareMemBlock& block, std::uint32_t handle);
// Writes 0 only while the block still holds `own`, so a bar that leaves
// cannot wipe the handle of a newer bar; true when it did.
bool ShareMemClearHandle(TShareMemBlock& block, std::uint32_t own);

#ifdef _WIN32
#include <windows.h>

class TShareMem {
public:
    // Attaches to the block, creating it (handle 0) when it does not exist
    // yet. Without the block the object stays detached: it reads no window
    // and ignores writes.
    TShareMem();
    ~TShareMem();
    TShareMem(const TShareMem&) = delete;
    TShareMem& operator=(const TShareMem&) = delete;

    bool Attached() const { return view_ != nullptr; }

    // The published window; nullptr when none or detached. The block holds
    // 32 bits, which every window handle fits in any build.
    HWND GetHandle() const;
    void SetHandle(HWND window);
    // See ShareMemClearHandle.
    bool ClearHandle(HWND own);

    static std::uint32_t ToBlock(HWND window);
    static HWND FromBlock(std::uint32_t handle);

private:
    HANDLE mutex_ = nullptr;
    HANDLE mapping_ = nullptr;
    TShareMemBlock* view_ = nullptr;
};
#endif
