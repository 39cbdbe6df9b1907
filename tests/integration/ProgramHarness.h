// What the integration tests need to start the programs and watch them
// through the platform, with time-outs that fail a test instead of hanging it.
#pragma once

#include <windows.h>

#include <string>

#include "UnitKelMessageBox.h"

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
    // With CREATE_SUSPENDED in creationFlags nothing of it runs until Resume.
    explicit Process(const std::string& commandLine, DWORD creationFlags = 0) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        std::string line = commandLine;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr,
                                  &si, &pi_) != 0;
        if (!started_) error_ = GetLastError();
    }
    ~Process() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }
    void Resume() {
        if (started_) ResumeThread(pi_.hThread);
    }
    // Why the start failed (GetLastError), for the failure message.
    DWORD error() const { return error_; }
    DWORD id() const { return pi_.dwProcessId; }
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
    DWORD error_ = 0;
};

inline HWND WaitForWindow(const char* title, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (HWND w = FindWindowA(nullptr, title)) return w;
        Sleep(50);
    }
    return nullptr;
}

inline std::string WindowText(HWND w) {
    char text[1024] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

// The message of KelClient's own box, once the box has filled it in.
inline std::string KelBoxText(HWND box) {
    for (int i = 0; i < 100; ++i) {
        if (HWND text = GetDlgItem(box, KelMsgTextId)) {
            std::string shown = WindowText(text);
            if (!shown.empty()) return shown;
        }
        Sleep(20);
    }
    return {};
}

// Holding KelAgent's single-instance mutex keeps KelClient from starting the
// agent beside every test.
class AgentPresent {
public:
    AgentPresent() : mutex_(CreateMutexA(nullptr, FALSE, "frmClientMain")) {}
    ~AgentPresent() {
        if (mutex_) CloseHandle(mutex_);
    }
    AgentPresent(const AgentPresent&) = delete;
    AgentPresent& operator=(const AgentPresent&) = delete;

private:
    HANDLE mutex_;
};
