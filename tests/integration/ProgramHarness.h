// What the integration tests need to start the programs and watch them
// through the platform, with time-outs that fail a test instead of hanging it.
#pragma once

#include <windows.h>

#include <string>

// A file beside the test program, where the build puts the programs.
inline std::string ProgramPath(const char* name) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    return dir.substr(0, dir.find_last_of('\\') + 1) + name;
}

// Starts a program and owns its process handle.
class Process {
public:
    explicit Process(const std::string& commandLine) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        std::string line = commandLine;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &si, &pi_) != 0;
    }
    ~Process() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }
    // The exit code, or STILL_ACTIVE when it did not end in time.
    DWORD WaitExit(DWORD ms) {
        WaitForSingleObject(pi_.hProcess, ms);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

inline HWND WaitForWindow(const char* title, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (HWND w = FindWindowA(nullptr, title)) return w;
        Sleep(50);
    }
    return nullptr;
}
