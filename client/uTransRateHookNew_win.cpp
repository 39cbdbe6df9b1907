#include "uTransRateHookNew.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include <psapi.h>

#include "uApiHook.h"
#include "uCltNetSpd.h"

namespace {

// Each hooked function of each system module gets its own hook, which calls
// exactly the function it stands for. The pointers are written once, before
// any import points at a hook, and never cleared: a hook may run at any
// time afterwards, even after the hooks were removed.
enum Source { Ws2, Wsock, Kernel32, KernelBase, SourceCount };

using SendFn = int(WSAAPI*)(SOCKET, const char*, int, int);
using RecvFn = int(WSAAPI*)(SOCKET, char*, int, int);
using LoadAFn = HMODULE(WINAPI*)(LPCSTR);
using LoadWFn = HMODULE(WINAPI*)(LPCWSTR);
using LoadExAFn = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);
using LoadExWFn = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
using GetProcFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);

std::atomic<SendFn> gSend[SourceCount];
std::atomic<RecvFn> gRecv[SourceCount];
std::atomic<LoadAFn> gLoadA[SourceCount];
std::atomic<LoadWFn> gLoadW[SourceCount];
std::atomic<LoadExAFn> gLoadExA[SourceCount];
std::atomic<LoadExWFn> gLoadExW[SourceCount];
std::atomic<GetProcFn> gGetProc[SourceCount];

// Originals and hooks; filled by InstallTrafficHooks before the first
// redirection, read by GetProcAddress's hook on any thread afterwards.
constexpr std::size_t kMaxRedirects = 32;
ImportRedirect gRedirects[kMaxRedirects];
std::atomic<std::size_t> gRedirectCount{0};
std::atomic<bool> gInstalled{false};

// The socket modules themselves, and the system modules that only pass
// calls on inside themselves, keep their imports: a call between them is
// already counted (or would be counted twice) at the caller's entry.
HMODULE gSkipped[8];
std::size_t gSkippedCount = 0;

CRITICAL_SECTION gScanLock;
std::atomic<bool> gScanPending{false};
std::atomic<std::size_t> gKnownModules{0};

void CountSent(SOCKET socket, int result) {
    if (result > 0 && !IsSocketExcludedFromTraffic(socket)) ProcessTraffic().sent.Add(result, GetTickCount());
}

void CountReceived(SOCKET socket, int result) {
    if (result > 0 && !IsSocketExcludedFromTraffic(socket)) ProcessTraffic().received.Add(result, GetTickCount());
}

template <int S>
int WSAAPI HookedSend(SOCKET socket, const char* buffer, int length, int flags) {
    const int result = gSend[S].load(std::memory_order_relaxed)(socket, buffer, length, flags);
    CountSent(socket, result);
    return result;
}

template <int S>
int WSAAPI HookedRecv(SOCKET socket, char* buffer, int length, int flags) {
    const int result = gRecv[S].load(std::memory_order_relaxed)(socket, buffer, length, flags);
    CountReceived(socket, result);
    return result;
}

void ScanAfterLoad(HMODULE loaded) {
    if (!loaded || !gInstalled.load()) return;
    const DWORD error = GetLastError();
    RefreshTrafficHooks();
    SetLastError(error);
}

template <int S>
HMODULE WINAPI HookedLoadLibraryA(LPCSTR name) {
    HMODULE module = gLoadA[S].load(std::memory_order_relaxed)(name);
    ScanAfterLoad(module);
    return module;
}

template <int S>
HMODULE WINAPI HookedLoadLibraryW(LPCWSTR name) {
    HMODULE module = gLoadW[S].load(std::memory_order_relaxed)(name);
    ScanAfterLoad(module);
    return module;
}

template <int S>
HMODULE WINAPI HookedLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
    HMODULE module = gLoadExA[S].load(std::memory_order_relaxed)(name, file, flags);
    ScanAfterLoad(module);
    return module;
}

template <int S>
HMODULE WINAPI HookedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    HMODULE module = gLoadExW[S].load(std::memory_order_relaxed)(name, file, flags);
    ScanAfterLoad(module);
    return module;
}

// Code that looks send or recv up by name (delay-loaded imports among it)
// gets the hook, as an import would.
template <int S>
FARPROC WINAPI HookedGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC found = gGetProc[S].load(std::memory_order_relaxed)(module, name);
    if (!found || !gInstalled.load(std::memory_order_acquire)) return found;
    const std::size_t count = gRedirectCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (gRedirects[i].original == reinterpret_cast<const void*>(found))
            return reinterpret_cast<FARPROC>(const_cast<void*>(gRedirects[i].replacement));
    return found;
}

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

void AddRedirect(const void* original, const void* replacement) {
    if (!original) return;
    const std::size_t count = gRedirectCount.load();
    for (std::size_t i = 0; i < count; ++i)
        if (gRedirects[i].original == original) return;  // a forwarded export: one function, one hook
    if (count == kMaxRedirects) return;
    gRedirects[count] = {original, replacement};
    gRedirectCount.store(count + 1, std::memory_order_release);
}

template <int S>
void AddSocketFunctions(HMODULE module) {
    if (!module) return;
    gSend[S] = Lookup<SendFn>(module, "send");
    gRecv[S] = Lookup<RecvFn>(module, "recv");
    AddRedirect(reinterpret_cast<const void*>(gSend[S].load()), reinterpret_cast<const void*>(&HookedSend<S>));
    AddRedirect(reinterpret_cast<const void*>(gRecv[S].load()), reinterpret_cast<const void*>(&HookedRecv<S>));
}

template <int S>
void AddLoaderFunctions(HMODULE module) {
    if (!module) return;
    gLoadA[S] = Lookup<LoadAFn>(module, "LoadLibraryA");
    gLoadW[S] = Lookup<LoadWFn>(module, "LoadLibraryW");
    gLoadExA[S] = Lookup<LoadExAFn>(module, "LoadLibraryExA");
    gLoadExW[S] = Lookup<LoadExWFn>(module, "LoadLibraryExW");
    gGetProc[S] = Lookup<GetProcFn>(module, "GetProcAddress");
    AddRedirect(reinterpret_cast<const void*>(gLoadA[S].load()), reinterpret_cast<const void*>(&HookedLoadLibraryA<S>));
    AddRedirect(reinterpret_cast<const void*>(gLoadW[S].load()), reinterpret_cast<const void*>(&HookedLoadLibraryW<S>));
    AddRedirect(reinterpret_cast<const void*>(gLoadExA[S].load()),
                reinterpret_cast<const void*>(&HookedLoadLibraryExA<S>));
    AddRedirect(reinterpret_cast<const void*>(gLoadExW[S].load()),
                reinterpret_cast<const void*>(&HookedLoadLibraryExW<S>));
    AddRedirect(reinterpret_cast<const void*>(gGetProc[S].load()),
                reinterpret_cast<const void*>(&HookedGetProcAddress<S>));
}

bool Skipped(HMODULE module) {
    for (std::size_t i = 0; i < gSkippedCount; ++i)
        if (gSkipped[i] == module) return true;
    return false;
}

void Skip(HMODULE module) {
    if (module && !Skipped(module) && gSkippedCount < std::size(gSkipped)) gSkipped[gSkippedCount++] = module;
}

// Applies `redirects` to every loaded module but the skipped ones. Caller
// holds gScanLock.
void RedirectAll(const ImportRedirect* redirects, std::size_t count) {
    static HMODULE modules[1024];
    std::size_t loaded = 0;
    if (!LoadedModules(modules, std::size(modules), loaded)) return;
    gKnownModules.store(loaded);
    // The list is a snapshot: a module in it may be unloaded on another
    // thread before its turn, so each is held while it is read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < loaded; ++i)
        if (!Skipped(modules[i])) modules[kept++] = modules[i];
    RedirectHeldModules(modules, kept, redirects, count);
}

}  // namespace

bool InstallTrafficHooks(int rdpControlVersion) {
    static bool once = [] {
        InitializeCriticalSection(&gScanLock);
        return true;
    }();
    (void)once;
    if (gInstalled.load()) return true;
    EnterCriticalSection(&gScanLock);
    if (gRedirectCount.load() == 0) {
        // Loaded for good: the hooks call into these modules for the rest
        // of the process's life.
        HMODULE ws2 = LoadLibraryA("ws2_32.dll");
        HMODULE wsock = nullptr;
        if (rdpControlVersion <= 5) wsock = LoadLibraryA("wsock32.dll");
        else if (!GetModuleHandleExA(0, "wsock32.dll", &wsock)) wsock = nullptr;  // held, when it is there
        AddSocketFunctions<Ws2>(ws2);
        AddSocketFunctions<Wsock>(wsock);
        HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
        HMODULE kernelBase = GetModuleHandleA("kernelbase.dll");
        AddLoaderFunctions<Kernel32>(kernel32);
        AddLoaderFunctions<KernelBase>(kernelBase);
        for (HMODULE module : {ws2, wsock, kernel32, kernelBase, GetModuleHandleA("ntdll.dll"),
                               GetModuleHandleA("mswsock.dll")})
            Skip(module);
    }
    gInstalled.store(true);
    RedirectAll(gRedirects, gRedirectCount.load());
    LeaveCriticalSection(&gScanLock);
    return gSend[Ws2].load() && gRecv[Ws2].load();
}

void RemoveTrafficHooks() {
    if (!gInstalled.load()) return;
    EnterCriticalSection(&gScanLock);
    gInstalled.store(false);
    ImportRedirect back[kMaxRedirects];
    const std::size_t count = gRedirectCount.load();
    for (std::size_t i = 0; i < count; ++i) back[i] = {gRedirects[i].replacement, gRedirects[i].original};
    RedirectAll(back, count);
    LeaveCriticalSection(&gScanLock);
}

void RefreshTrafficHooks(bool onlyWhenModulesChanged) {
    if (!gInstalled.load()) return;
    if (onlyWhenModulesChanged) {
        HMODULE first[1];
        DWORD needed = 0;
        if (!K32EnumProcessModules(GetCurrentProcess(), first, sizeof first, &needed) ||
            needed / sizeof(HMODULE) == gKnownModules.load())
            return;
    }
    gScanPending.store(true);
    // A thread that finds another one scanning leaves its request behind:
    // waiting here could deadlock against a library load that holds the
    // loader lock, and the scanning thread looks again before it leaves.
    while (gScanPending.load()) {
        if (!TryEnterCriticalSection(&gScanLock)) return;
        while (gScanPending.exchange(false))
            if (gInstalled.load()) RedirectAll(gRedirects, gRedirectCount.load());
        LeaveCriticalSection(&gScanLock);
    }
}
