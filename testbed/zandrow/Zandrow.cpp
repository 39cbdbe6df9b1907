// Stand-in for the download program: records each command line it was started
// with, one per line, so that tests can see that and how it was started.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("ZANDROW_RECORD", path, sizeof path);
    std::string record;
    if (n > 0 && n < sizeof path) {
        record.assign(path, n);
    } else {
        n = GetModuleFileNameA(nullptr, path, sizeof path);
        record.assign(path, n);
        record = record.substr(0, record.find_last_of('\\') + 1) + "Zandrow.log";
    }
    HANDLE file = CreateFileA(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const std::string line = std::string(GetCommandLineA()) + "\r\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
