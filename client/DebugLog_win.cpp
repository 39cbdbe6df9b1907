#include "DebugLog.h"

#include <windows.h>

#include "Registry.h"

std::string ReadDebugSwitch() {
    // Read-only: the switch is the administrator's, and a user without write
    // access to HKLM must still be able to turn the log on.
    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, "SoftWare\\Lindqvale\\Debug", KEY_READ);
    if (!key.IsOpen())
        return {};
    return key.ReadString("KelClient").value_or(std::string());
}

namespace {

// Held by the one process that appends at a time: not every system places
// append-only writes at the end atomically (Wine does not).
class LogWriterTurn {
public:
    LogWriterTurn() : mutex_(CreateMutexA(nullptr, FALSE, "KelClientLogWriter")) {
        if (!mutex_) return;
        // A writer that died holding it gives it up (abandoned); a writer that
        // hangs must not stop this one for long: it then writes anyway.
        const DWORD waited = WaitForSingleObject(mutex_, 2000);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~LogWriterTurn() {
        if (held_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    LogWriterTurn(const LogWriterTurn&) = delete;
    LogWriterTurn& operator=(const LogWriterTurn&) = delete;

private:
    HANDLE mutex_;
    bool held_ = false;
};

}  // namespace

bool AppendToLogFile(const std::string& path, std::string_view bytes) noexcept {
    const LogWriterTurn turn;
    // Append access alone: every block goes to the end of the file as it is
    // then, where a seek before the write could land on the place another
    // process has just written.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    return CloseHandle(file) && ok;
}

void LoadDebugSwitch() {
    LoadDebugSwitch(ReadDebugSwitch());
}
