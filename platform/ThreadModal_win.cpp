/*
 * Lists the calling thread's visible, enabled top-level windows with EnumThreadWindows and
 * disables all of them except one. On destruction it enables again each listed window that still
 * exists.
 */
#include "ThreadModal.h"

#include <algorithm>

namespace {

BOOL CALLBACK TakeEnabledWindow(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

}  // namespace

ThreadWindowsDisabled::ThreadWindowsDisabled(HWND except) {
    EnumThreadWindows(GetCurrentThreadId(), TakeEnabledWindow, reinterpret_cast<LPARAM>(&windows_));
    // std::erase removes every copy of `except`. A null `except` removes nothing, since the
    // enumeration never yields null.
    std::erase(windows_, except);
    for (HWND window : windows_) EnableWindow(window, FALSE);
}

ThreadWindowsDisabled::~ThreadWindowsDisabled() {
    // IsWindow skips any window destroyed while the modal window was open.
    for (HWND window : windows_)
        if (IsWindow(window)) EnableWindow(window, TRUE);
}
