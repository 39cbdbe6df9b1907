// Redirection of imported functions: every module of the process that
// imports a function holds its address in an import-table entry, and that
// entry is pointed at a replacement. Code is never rewritten, so a call on
// another thread always sees either the old or the new address, and a
// replacement can call the original without undoing anything.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstddef>

struct ImportRedirect {
    const void* original;
    const void* replacement;
};

// Points every import-table entry of `module` that holds one of the
// originals at its replacement; returns how many entries changed. Entries
// of delay-loaded imports are included once their import has been resolved.
// The caller holds the module (it cannot be unloaded meanwhile). A table on
// a page that also holds code keeps its execute right while it is written.
int RedirectModuleImports(HMODULE module, const ImportRedirect* redirects, std::size_t count);

// The same for each module of the list, each held by a reference of its own
// while it is read; a module that cannot be held (unloaded since the list
// was made, or no module of the loader at all) is left alone.
int RedirectHeldModules(const HMODULE* modules, std::size_t moduleCount, const ImportRedirect* redirects,
                        std::size_t count);

// The modules loaded in the process now; false when the system cannot tell.
bool LoadedModules(HMODULE* modules, std::size_t capacity, std::size_t& count);
#endif
