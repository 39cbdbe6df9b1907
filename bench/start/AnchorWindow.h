// The one window that each anchor of KelClient's start shows, made the
// plainest way a Win32 program makes one.
#pragma once

#include <windows.h>

inline HWND ShowAnchorWindow(HINSTANCE instance, const char* title) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "KelBenchAnchor";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("KelBenchAnchor", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                nullptr, instance, nullptr);
    UpdateWindow(window);
    return window;
}
