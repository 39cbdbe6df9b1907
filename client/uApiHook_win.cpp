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

// The protection that lets the page be written and keeps whatever else it
// allowed, above all execution: an import table can share its page with
// code that another thread is running. 0 when the page is writable as it is.
DWORD WithWrite(DWORD protection) {
    const DWORD modifiers = protection & ~0xFFu & ~static_cast<DWORD>(PAGE_GUARD);
    switch (protection & 0xFF) {
    case PAGE_READONLY:
        return PAGE_READWRITE | modifiers;
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
        return PAGE_EXECUTE_READWRITE | modifiers;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return 0;
    default:
        return PAGE_READWRITE | modifiers;
    }
}

// One table of pointer-sized entries ending in 0.
int RedirectTable(IMAGE_THUNK_DATA* entry, const ImportRedirect* redirects, std::size_t count) {
    int changed = 0;
    for (; entry->u1.Function; ++entry) {
        const void* current = reinterpret_cast<const void*>(entry->u1.Function);
        const void* replacement = ReplacementOf(current, redirects, count);
        if (!replacement) continue;
        MEMORY_BASIC_INFORMATION page{};
        if (!VirtualQuery(&entry->u1.Function, &page, sizeof page) || page.State != MEM_COMMIT) continue;
        const DWORD writable = WithWrite(page.Protect);
        DWORD oldProtect = 0;
        if (writable && !VirtualProtect(&entry->u1.Function, sizeof(void*), writable, &oldProtect)) continue;
        // One aligned pointer-sized store: callers on other threads read the
        // old or the new address, never a mix.
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&entry->u1.Function),
                                   const_cast<void*>(replacement));
        DWORD ignored = 0;
        if (writable) VirtualProtect(&entry->u1.Function, sizeof(void*), oldProtect, &ignored);
        ++changed;
    }
    return changed;
}

// A reference of our own on the module, from its address: the loader gives
// none for a module that has gone or is going.
HMODULE Hold(HMODULE module) {
    HMODULE held = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(module), &held))
        return nullptr;
    if (held == module) return held;
    // The address lies in another module now: not the one of the list.
    FreeLibrary(held);
    return nullptr;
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

int RedirectHeldModules(const HMODULE* modules, std::size_t moduleCount, const ImportRedirect* redirects,
                        std::size_t count) {
    int changed = 0;
    for (std::size_t i = 0; i < moduleCount; ++i) {
        HMODULE held = Hold(modules[i]);
        if (!held) continue;
        changed += RedirectModuleImports(held, redirects, count);
        FreeLibrary(held);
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
