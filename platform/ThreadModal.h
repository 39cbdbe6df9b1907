// A window modal for the whole program, as the class library's modal forms
// are: while it waits, the thread's other windows take no input, so nothing
// the user does there can open a second form over it. Win32 only.
#pragma once

#include <windows.h>

#include <vector>

// Disables the thread's shown, enabled windows except `except` for its
// lifetime; they are enabled again before the modal window goes, so that
// the activation returns to them.
class ThreadWindowsDisabled {
public:
    explicit ThreadWindowsDisabled(HWND except);
    ~ThreadWindowsDisabled();
    ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
    ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

private:
    std::vector<HWND> windows_;
};
