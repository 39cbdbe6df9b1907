// What the tests ask the shell about notification-area icons. Win32 only.
#pragma once

#include <windows.h>
#include <shellapi.h>

// The shell holds an icon for the window only when a modify succeeds.
inline bool ShellHolds(HWND window) {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}
