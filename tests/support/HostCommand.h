// Starts a program of the host, not a Windows one, from a test under Wine:
// for what no Windows call makes there (a host symbolic link, a folder the
// host makes unreadable). Win32 only.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

// Wine starts a host program without handles of its own to give back: the
// fields of the process information then hold leftovers (seen: 0x80000000),
// and closing one closes whatever handle of this process has that value,
// such as the registry root that later tests then find broken. They are
// left alone; the callers wait for the command's effect instead.
inline bool StartHostCommand(std::string line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) !=
           FALSE;
}

// The host's name of a path, for a host program; empty outside Wine.
inline std::string HostPath(const std::filesystem::path& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.wstring().c_str());
    if (!name) return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}
