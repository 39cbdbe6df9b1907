// Looks through the files a session leaves on the machine for secrets in a
// readable form: as typed, in upper- or lower-case hex, in Base64. Win32 only.
#pragma once

#include "Encoding.h"
#include "ScratchFolder.h"

#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// One secret and the forms that would give it away.
struct SecretForms {
    std::string name;
    std::vector<std::string> forms;
};

inline SecretForms ReadableForms(std::string name, const std::string& secret) {
    std::string lower = HexEncode(secret);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {std::move(name), {secret, HexEncode(secret), lower, Base64Encode(secret)}};
}

// A file or folder to scan. A place that must hold files proves, by
// holding them, that the scan looks where the programs write.
struct ScanPlace {
    ScanPlace(std::string path, bool mayBeEmpty = false) : path(std::move(path)), mayBeEmpty(mayBeEmpty) {}
    ScanPlace(const char* path) : path(path) {}
    std::string path;
    bool mayBeEmpty = false;
};

// "file: secret" for every file under the folders (and every single file
// given) that holds a readable form of a secret; "place: ..." for a place
// that is missing, or holds no file where it must, since a scan of nothing
// proves nothing.
inline std::vector<std::string> SecretsFound(const std::vector<ScanPlace>& places,
                                             const std::vector<SecretForms>& secrets) {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> found;
    for (const ScanPlace& scanned : places) {
        const std::string& place = scanned.path;
        std::error_code error;
        const std::size_t before = files.size();
        if (std::filesystem::is_directory(place, error)) {
            for (auto it = std::filesystem::recursive_directory_iterator(place, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
                if (it->is_regular_file(error)) files.push_back(it->path());
        } else if (std::filesystem::is_regular_file(place, error)) {
            files.push_back(place);
        } else {
            found.push_back(place + ": no such file or folder");
            continue;
        }
        if (files.size() == before && !scanned.mayBeEmpty) found.push_back(place + ": holds no file");
    }
    for (const auto& file : files) {
        const std::string text = ScratchFolder::Read(file.string());
        for (const SecretForms& secret : secrets)
            for (const std::string& form : secret.forms)
                if (!form.empty() && text.find(form) != std::string::npos) {
                    found.push_back(file.string() + ": " + secret.name);
                    break;
                }
    }
    return found;
}

// The Wine prefix's registry files, in their Windows form (Z:\...); empty
// outside a prefix that scripts/wine-run named.
inline std::vector<std::string> PrefixRegistryFiles() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix || !*prefix) return {};
    std::string folder = std::string("Z:") + prefix;
    for (char& c : folder)
        if (c == '/') c = '\\';
    return {folder + "\\user.reg", folder + "\\system.reg", folder + "\\userdef.reg"};
}

// Waits until the prefix's registry files hold what the registry holds now:
// Wine writes them only from time to time. A mark written to the current
// user's and the machine's branch shows when both files have caught up; it
// is removed again afterwards. False when they did not within `ms`.
inline bool RegistryFilesCaughtUp(DWORD ms = 90000) {
    const std::vector<std::string> files = PrefixRegistryFiles();
    if (files.size() < 2) return false;
    const std::string mark = "KelScanMark" + std::to_string(GetTickCount64());
    const char* key = "Software\\KelTests\\SecretScan";
    bool written = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY handle = nullptr;
        written = written && RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) == 0 &&
                  RegSetValueExA(handle, "Mark", 0, REG_SZ, reinterpret_cast<const BYTE*>(mark.c_str()),
                                 static_cast<DWORD>(mark.size() + 1)) == 0;
        if (handle) RegCloseKey(handle);
    }
    bool caughtUp = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (written && !caughtUp && std::chrono::steady_clock::now() < end) {
        caughtUp = ScratchFolder::Read(files[0]).find(mark) != std::string::npos &&
                   ScratchFolder::Read(files[1]).find(mark) != std::string::npos;
        if (!caughtUp) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeA(root, "Software\\KelTests");
    return caughtUp;
}

// The temporary folder of the user, where a session's helpers may write.
inline std::string TempFolder() {
    char path[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, path);
    return path;
}
