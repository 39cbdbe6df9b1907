#include "uApiHook.h"

#include <psapi.h>

namespace {

template <typename T>
T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY* Directory(HMODULE module, int index) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = At<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return nullptr;
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= static_cast<DWORD>(index)) return nullptr;
    const IMAGE_DATA_DIRECTORY* directory = &nt->OptionalHeader.DataDirectory[index];
    return directory->VirtualAddress && directory->Size ? directory : nullptr;
}

const void* ReplacementOf(const void* address, const ImportRedirect* redirects, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (redirects[i].original == address) return redirects[i].replacement;
    return nullptr;
}

// One table of pointer-sized entries ending in 0.
int RedirectTable(IMAGE_THUNK_DATA* entry, const ImportRedirect* redirects, std::size_t count) {
    int changed = 0;
    for (; entry->u1.Function; ++entry) {
        const void* current = reinterpret_cast<const void*>(entry->u1.Function);
        const void* replacement = ReplacementOf(current, redirects, count);
        if (!replacement) continue;
        DWORD oldProtect = 0;
        if (!VirtualProtect(&entry->u1.Function, sizeof(void*), PAGE_READWRITE, &oldProtect)) continue;
        // One aligned pointer-sized store: callers on other threads read the
        // old or the new address, never a mix.
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&entry->u1.Function),
                                   const_cast<void*>(replacement));
        DWORD ignored = 0;
        VirtualProtect(&entry->u1.Function, sizeof(void*), oldProtect, &ignored);
        ++changed;
    }
    return changed;
}

}  // namespace

int RedirectModuleImports(HMODULE module, const ImportRedirect* redirects, std::size_t count) {
    if (!module) return 0;
    int changed = 0;
    if (const IMAGE_DATA_DIRECTORY* imports = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT)) {
        for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports->VirtualAddress); d->Name; ++d)
            if (d->FirstThunk) changed += RedirectTable(At<IMAGE_THUNK_DATA>(module, d->FirstThunk), redirects, count);
    }
    if (const IMAGE_DATA_DIRECTORY* delayed = Directory(module, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT)) {
        for (auto* d = At<IMAGE_DELAYLOAD_DESCRIPTOR>(module, delayed->VirtualAddress); d->DllNameRVA; ++d)
            if (d->Attributes.RvaBased && d->ImportAddressTableRVA)
                changed += RedirectTable(At<IMAGE_THUNK_DATA>(module, d->ImportAddressTableRVA), redirects, count);
    }
    return changed;
}

bool LoadedModules(HMODULE* modules, std::size_t capacity, std::size_t& count) {
    DWORD needed = 0;
    // Reads the loader's list without taking the loader lock, so it is safe
    // right after a library load on any thread.
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, static_cast<DWORD>(capacity * sizeof(HMODULE)),
                               &needed))
        return false;
    count = needed / sizeof(HMODULE);
    if (count > capacity) count = capacity;
    return true;
}
