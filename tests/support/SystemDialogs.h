// Answers the system's dialogs (file dialogs and message boxes, class
// "#32770") that this process shows while the test's own thread sits in
// their modal loops: a thread of its own types the next file name into each
// file dialog and presses OK, and presses OK on each message box, keeping
// what it saw. Win32 only.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SystemDialogs {
public:
    struct Seen {
        bool fileDialog = false;
        std::string text;  // a message box's text
        HWND owner = nullptr;
        bool ownerEnabled = false;
    };

    // `files`: the names for the file dialogs, in the order they come.
    // `beforeAnswer` runs on the answering thread once a dialog is seen.
    explicit SystemDialogs(std::vector<std::string> files,
                           std::function<void(HWND dialog, const Seen& seen)> beforeAnswer = {})
        : files_(std::move(files)), beforeAnswer_(std::move(beforeAnswer)), thread_([this] { Run(); }) {}
    ~SystemDialogs() { Stop(); }
    SystemDialogs(const SystemDialogs&) = delete;
    SystemDialogs& operator=(const SystemDialogs&) = delete;

    // Stops answering and gives what was seen, in order.
    std::vector<Seen> Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // What was seen so far.
    std::vector<Seen> SeenSoFar() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    // The file name box: a combo box in the newer file dialog, an edit in the older.
    static HWND NameBox(HWND dialog) {
        HWND name = GetDlgItem(dialog, 0x47c);
        return name ? name : GetDlgItem(dialog, 0x480);
    }

    void Run() {
        const DWORD self = GetCurrentProcessId();
        std::vector<HWND> answered;
        // A bound, so that a test whose dialog never comes does not hang on it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", nullptr); box;
                 box = FindWindowExA(nullptr, box, "#32770", nullptr)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                if (pid != self || !IsWindowVisible(box)) continue;
                bool known = false;
                for (HWND a : answered) known = known || a == box;
                if (known) continue;
                Answer(box);
                answered.push_back(box);
                break;
            }
        }
        // Whatever is still open goes, so that the test's thread comes out
        // of its modal loop and can report what went wrong.
        for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", nullptr); box;
             box = FindWindowExA(nullptr, box, "#32770", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(box, &pid);
            if (pid == self && IsWindowVisible(box)) PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        }
    }

    void Answer(HWND box) {
        Seen seen;
        seen.owner = GetWindow(box, GW_OWNER);
        seen.ownerEnabled = seen.owner && IsWindowEnabled(seen.owner);
        HWND name = NameBox(box);
        seen.fileDialog = name != nullptr;
        if (!seen.fileDialog) {
            char text[1024] = {};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen.text = text;
        }
        if (beforeAnswer_) beforeAnswer_(box, seen);
        if (seen.fileDialog) {
            const std::string file = next_ < files_.size() ? files_[next_++] : std::string();
            SendMessageTimeoutA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()), SMTO_ABORTIFHUNG, 5000,
                                nullptr);
            PostMessageA(box, WM_COMMAND, file.empty() ? IDCANCEL : IDOK, 0);
        } else {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(seen);
    }

    std::vector<std::string> files_;
    std::size_t next_ = 0;
    std::function<void(HWND, const Seen&)> beforeAnswer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
};
