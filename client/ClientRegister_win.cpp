/*
 * Writes the ".kel" file-type entries under HKEY_CLASSES_ROOT and the browser viewer entries under
 * HKEY_CURRENT_USER through RegistryKey, using the strings built in ClientRegister.cpp. It also
 * reads a farm's proxy from "Farm.ini" in the per-user data folder. Registration stops quietly at
 * the first failed step and reports nothing. Proxy reading gives the zero TProxySet at any
 * failure.
 */
#include "ClientRegister.h"

#include "IniFile.h"
#include "Registry.h"
#include "unitCommon.h"

#include <windows.h>

namespace {

constexpr const char* kSuffixesKey = "Software\\Netscape\\Netscape Navigator\\Suffixes";
constexpr const char* kViewersKey = "Software\\Netscape\\Netscape Navigator\\Viewers";

// GetModuleFileNameA returns MAX_PATH when it cuts the path short, so only a length below MAX_PATH
// is kept. An empty result makes both registration functions return without writing.
std::string RunningProgramPath() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// RegEnumValueA overwrites length with the name's size, so it is reset on every pass. 16384
// characters holds the longest value name the registry allows, plus its terminator. Any error ends
// the list early.
std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD length = sizeof name;
        const LONG rc = RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// The folder name is appended with no separator, so GetAppDataDir's result must already end in
// one. An empty folder name, a missing data folder, or a missing or unreadable file each give the
// zero record.
TProxySet ReadFarmIni(const std::string& folderName) {
    if (folderName.empty()) return {};
    const std::string dataDir = GetAppDataDir();
    if (dataDir.empty()) return {};
    const std::string path = dataDir + folderName + "\\Farm.ini";
    if (!FileExists(path)) return {};
    IniFile ini;
    if (!ini.LoadFromFile(path)) return {};
    return ProxySetFromIni(ini);
}

}  // namespace

void RegisterFileType(std::string_view description, const std::string& programPath) {
    // An empty programPath means the running program, so a program path that cannot be read writes
    // nothing.
    const std::string program = programPath.empty() ? RunningProgramPath() : programPath;
    if (program.empty()) return;
    const std::string fileClass(kKelFileClass);
    const std::string contentType(kKelContentType);

    // Each step stops the rest on failure (a user without write access to the
    // classes root); start-up goes on regardless.
    RegistryKey ext = RegistryKey::Create(HKEY_CLASSES_ROOT, std::string(kKelExtension));
    // The extension's default value names the class key below, and "Content Type" links it to the
    // MIME entry written last.
    if (!ext.IsOpen() || !ext.WriteString("", fileClass) || !ext.WriteString("Content Type", contentType)) return;

    RegistryKey type = RegistryKey::Create(HKEY_CLASSES_ROOT, fileClass);
    if (!type.IsOpen() || !type.WriteDword("BrowserFlags", 8) || !type.WriteString("", std::string(description)) ||
        !type.WriteBinary("EditFlags", kKelEditFlags))
        return;

    RegistryKey icon = RegistryKey::Create(HKEY_CLASSES_ROOT, fileClass + "\\DefaultIcon");
    if (!icon.IsOpen() || !icon.WriteString("", KelDefaultIcon(program))) return;

    RegistryKey command = RegistryKey::Create(HKEY_CLASSES_ROOT, fileClass + "\\shell\\Open\\Command");
    if (!command.IsOpen()) return;
    // When KelOpenCommand gives none, the command key is left without an open command, and
    // registration goes on to the MIME entry.
    if (const auto open = KelOpenCommand(program); open && !command.WriteString("", *open)) return;

    RegistryKey mime = RegistryKey::Create(HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\" + contentType);
    // This is the last step, so its result is not checked.
    if (mime.IsOpen()) mime.WriteString("Extension", std::string(kKelExtension));
}

void RegisterNetscapeTypes(const std::string& programPath) {
    const std::string program = programPath.empty() ? RunningProgramPath() : programPath;
    if (program.empty()) return;
    const std::string contentType(kKelContentType);

    // A missing Suffixes key is skipped and the Viewers key is still tried. A key that opens but
    // refuses the write stops everything.
    RegistryKey suffixes = RegistryKey::Open(HKEY_CURRENT_USER, kSuffixesKey, KEY_READ | KEY_WRITE);
    if (suffixes.IsOpen() && !suffixes.WriteString(contentType, "kel")) return;

    RegistryKey viewers = RegistryKey::Open(HKEY_CURRENT_USER, kViewersKey, KEY_READ | KEY_WRITE);
    // Read access is needed as well as write, because the value names are enumerated and read back
    // below. The viewer command is written before enumeration. Its value name contains no "TYPE",
    // so it does not shift the count.
    if (!viewers.IsOpen() || !viewers.WriteString(contentType, NetscapeViewerCommand(program))) return;
    const auto typeName = NetscapeTypeValueToWrite(
        ValueNames(viewers.Handle()), [&](const std::string& name) { return viewers.ReadString(name); });
    if (typeName) viewers.WriteString(*typeName, contentType);
}

TProxySet ReadFarmProxy(std::string_view farmAddress) { return ReadFarmIni(FarmFolderNameDefaultPort(farmAddress)); }

TProxySet ReadFarmProxyExact(std::string_view farmAddress) { return ReadFarmIni(FarmFolderName(farmAddress)); }
