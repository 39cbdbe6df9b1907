/*
 * Finds the control's file through the path its type library registers, reads that file's version
 * resource and reduces it to the major number that picks the class to host. Any failure along the
 * way yields kVersionWhenUnknown.
 */
#include "RdpControlVersion.h"

#include "RdpControlIds.h"
#include "Registry.h"

#include <vector>

namespace {
constexpr int kVersionWhenUnknown = 5;

int FileMajorVersion(const std::string& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return kVersionWhenUnknown;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return kVersionWhenUnknown;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &len) || !info ||
        len < sizeof(VS_FIXEDFILEINFO))
        return kVersionWhenUnknown;
    // The major version is the high word of the most significant half, so file version 6.1.x.y
    // gives 6.
    return HIWORD(info->dwFileVersionMS);
}
}  // namespace

int GetRdpControlVersion() {
    RegistryKey key = RegistryKey::Open(HKEY_CLASSES_ROOT, rdpcontrol::kTypeLibKey);
    if (!key.IsOpen()) return kVersionWhenUnknown;
    std::string registered = key.ReadString("").value_or("");
    char windows[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small, so the folder is left empty
    // rather than holding a partial path.
    if (n == 0 || n >= MAX_PATH) windows[0] = '\0';
    return FileMajorVersion(ExpandTypeLibPath(registered, windows));
}

const CLSID& RdpControlClassFor(int version) {
    return version < rdpcontrol::kFirstClient4Version ? rdpcontrol::kMsRdpClient3Clsid
                                                      : rdpcontrol::kMsRdpClient4Clsid;
}
