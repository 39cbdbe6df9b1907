#include "unitCommon.h"

#include "Registry.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace {

constexpr char kDataFolderName[] = "VULClient4.3";
constexpr char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// In a double-byte code page a "\" byte can be the second half of a character,
// so the last character is found the system's way.
bool EndsInBackslash(const std::string& path) {
    if (path.empty()) return false;
    const char* end = path.c_str() + path.size();
    const char* last = CharPrevA(path.c_str(), end);
    return end - last == 1 && *last == '\\';
}

std::string WithBackslash(std::string path) {
    if (!EndsInBackslash(path)) path += '\\';
    return path;
}

std::string FullPath(const std::string& path) {
    DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::vector<char> buffer(needed);
    DWORD length = GetFullPathNameA(path.c_str(), needed, buffer.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    return std::string(buffer.data(), length);
}

bool CreateFolderTree(const std::string& fullPath) {
    if (IsFolder(fullPath)) return true;
    int rc = SHCreateDirectoryExA(nullptr, fullPath.c_str(), nullptr);
    return rc == ERROR_SUCCESS || (rc == ERROR_ALREADY_EXISTS && IsFolder(fullPath));
}

// Both paths are full and end in "\".
bool CopyFolderTree(const std::string& source, const std::string& target) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((source + "*").c_str(), &entry);
    // A drive root lists nothing at all when it is empty.
    if (find == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (!CreateFolderTree(target)) {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        return false;
    }
    if (find == INVALID_HANDLE_VALUE) return true;

    bool complete = true;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        // A junction or symbolic link leads out of the tree, or back into
        // it without end: only what the tree itself holds is copied.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CopyFolderTree(source + name + '\\', target + name + '\\')) complete = false;
        } else if (!CopyFileA((source + name).c_str(), (target + name).c_str(), FALSE)) {
            complete = false;
        }
    } while (FindNextFileA(find, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) complete = false;
    FindClose(find);
    return complete;
}

}  // namespace

bool IsFolder(const std::string& path) {
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string GetAppDataDir() {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) || path[0] == '\0') {
        return {};
    }
    std::string folder = WithBackslash(path) + kDataFolderName;
    // One level only: the application-data folder itself must exist.
    if (!IsFolder(folder) && !CreateDirectoryA(folder.c_str(), nullptr) && !IsFolder(folder)) return {};
    return folder + '\\';
}

bool CopyFolder(const std::string& source, const std::string& target) {
    try {
        if (source.empty() || target.empty()) return false;
        const std::string from = FullPath(source);
        const std::string to = FullPath(target);
        if (from.empty() || to.empty() || !IsFolder(from)) return false;
        const std::string fromFolder = WithBackslash(from);
        const std::string toFolder = WithBackslash(to);
        // A target inside the source would be copied into itself level after level.
        if (toFolder.size() >= fromFolder.size() &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, toFolder.c_str(),
                           static_cast<int>(fromFolder.size()), fromFolder.c_str(),
                           static_cast<int>(fromFolder.size())) == CSTR_EQUAL) {
            return false;
        }
        return CopyFolderTree(fromFolder, toFolder);
    } catch (...) {
        return false;
    }
}

bool GetBrowserProxy(std::string& host, int& port) {
    RegistryKey settings = RegistryKey::Open(HKEY_CURRENT_USER, kInternetSettingsKey, KEY_READ);
    if (!settings.IsOpen()) return false;

    // The browser writes the switch as a DWORD; older tools as four raw bytes.
    // Anything else, or nothing, means no proxy.
    bool enabled = false;
    std::optional<DWORD> type = settings.ValueType("ProxyEnable");
    if (type == REG_BINARY) {
        std::optional<std::vector<unsigned char>> bytes = settings.ReadBinary("ProxyEnable");
        if (bytes && bytes->size() >= 4) {
            enabled = ((*bytes)[0] | (*bytes)[1] | (*bytes)[2] | (*bytes)[3]) != 0;
        }
    } else if (type == REG_DWORD) {
        enabled = settings.ReadDword("ProxyEnable").value_or(0) != 0;
    }
    return ParseBrowserProxy(enabled, settings.ReadString("ProxyServer").value_or(std::string()), host, port);
}
