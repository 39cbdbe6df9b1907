/*
 * Reads the local taskbar and notification area through the Win32 shell so that the remote shell's
 * notification-area menu can be placed beside them. GetTrayPopupPoint uses the taskbar edge and
 * the notification window's rectangle when both can be read. Otherwise it uses the primary work
 * area, which itself falls back to the full screen size.
 */
#include "UnitMsgShell.h"

#include <windows.h>
#include <shellapi.h>

int TMsgShell::GetTaskbarEdge(TaskbarEdge& edge) {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    // An edge value above ABE_BOTTOM is refused, so the cast below only ever yields one of the
    // four TaskbarEdge values, whose numbers match ABE_LEFT through ABE_BOTTOM.
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &data) || data.uEdge > ABE_BOTTOM) return -1;
    edge = static_cast<TaskbarEdge>(data.uEdge);
    return 0;
}

bool TMsgShell::GetTrayNotifyRect(ScreenRect& rect) {
    HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    HWND notify = taskbar ? FindWindowExA(taskbar, nullptr, "TrayNotifyWnd", nullptr) : nullptr;
    RECT r{};
    if (!notify || !GetWindowRect(notify, &r)) return false;
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

ScreenPoint TMsgShell::GetTrayPopupPoint() {
    TaskbarEdge edge{};
    ScreenRect notify;
    if (GetTaskbarEdge(edge) == 0 && GetTrayNotifyRect(notify)) return TrayPopupPointFor(edge, notify);
    return TrayPopupPointFallback(GetPrimaryWorkArea());
}

ScreenRect TMsgShell::GetPrimaryWorkArea() {
    RECT r{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0))
        r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return {r.left, r.top, r.right, r.bottom};
}
