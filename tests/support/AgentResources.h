// What the Wine tests of KelAgent's dialogs share: KelAgent.exe's resources
// (built beside the test program, loaded as data so nothing of it runs) and
// a control found by its id anywhere under a window. Win32 only.
#pragma once

#include <windows.h>

#include <string>

inline HMODULE LoadAgentResources() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path = self;
    path = path.substr(0, path.find_last_of("\\/") + 1) + "KelAgent.exe";
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

struct DescendantSearch {
    int id;
    HWND found;
    static BOOL CALLBACK Visit(HWND child, LPARAM param) {
        auto& s = *reinterpret_cast<DescendantSearch*>(param);
        if (GetDlgCtrlID(child) != s.id) return TRUE;
        s.found = child;
        return FALSE;
    }
};

inline HWND FindDescendant(HWND root, int id) {
    DescendantSearch search{id, nullptr};
    EnumChildWindows(root, DescendantSearch::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
