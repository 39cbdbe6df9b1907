#include "ProgramFolder.h"

#include <windows.h>
#include <shlwapi.h>

#include <vector>

std::string ProgramFolder() {
    // Install paths may exceed MAX_PATH; grow until the name is not cut.
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) break;
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    // Shell's own split: in a double-byte code page a "\" byte can be the
    // second half of a character.
    const char* name = PathFindFileNameA(path.data());
    if (name == path.data()) return {};
    return std::string(path.data(), static_cast<std::size_t>(name - path.data()));
}
