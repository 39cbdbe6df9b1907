/*
 * Builds the registry strings, value names and folder names that KelClient's file-type
 * registration and farm-proxy reading use, without touching the registry. The Windows code in
 * ClientRegister_win.cpp passes in the program path, existing value names, a value reader and farm
 * addresses, and writes or reads what these functions return. KelOpenCommand and
 * NetscapeTypeValueToWrite decide whether anything is written at all. FarmFolderName's checks keep
 * a farm address from naming a path outside the data folder.
 */
#include "ClientRegister.h"

#include "IniFile.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Both separators count: Windows accepts either in a path.
size_t FileNameStart(std::string_view path) {
    // Example: "C:\P\KelClient.exe" gives 5, the index just past the last backslash. A path with
    // no separator gives 0, so the whole text is the file name.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Rejecting both separators and ".." keeps the name to one path component inside the data folder.
// A trailing dot or space is refused because Windows drops it from file names, so two different
// names could open the same folder.
bool UsableFolderName(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("\\/*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    return name.back() != '.' && name.back() != ' ';
}

std::string FolderName(std::string_view address, bool defaultPort) {
    const size_t slashes = address.find("//");
    std::string_view rest = slashes == std::string_view::npos ? address : address.substr(slashes + 2);
    rest = rest.substr(0, rest.find('/'));
    if (rest.empty()) return {};
    std::string name(rest);
    if (defaultPort && name.find(':') == std::string::npos) name += ":80";
    // The ':' is replaced before the check, so it never reaches UsableFolderName.
    std::replace(name.begin(), name.end(), ':', ']');
    return UsableFolderName(name) ? name : std::string();
}

}  // namespace

std::string KelDefaultIcon(std::string_view programPath) { return Quoted(programPath) + ",0"; }

std::optional<std::string> KelOpenCommand(std::string_view programPath) {
    const std::string_view folder = programPath.substr(0, FileNameStart(programPath));
    const std::string name = Upper(programPath.substr(folder.size()));
    if (name == "KELCLIENT.EXE") return Quoted(programPath) + "  \"%1\"";
    if (name == "TARVO.EXE") return Quoted(std::string(folder) + "KelClient.exe") + "  \"Tarvo.exe\"  \"%1\"";
    return std::nullopt;
}

std::string NetscapeViewerCommand(std::string_view programPath) { return Quoted(programPath) + " \"%1\""; }

std::optional<std::string> NetscapeTypeValueToWrite(
    const std::vector<std::string>& valueNames,
    const std::function<std::optional<std::string>(const std::string&)>& readValue) {
    // Only "TYPE" followed by one or more digits, in any letter case, counts here. "TYPE" alone
    // and "TYPE3a" are not read.
    const auto isTypeName = [](const std::string& name) {
        if (name.size() <= 4 || Upper(name.substr(0, 4)) != "TYPE") return false;
        return std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    size_t count = 0;
    for (const std::string& name : valueNames) {
        // This looser test counts any name containing "TYPE", "SUBTYPE" included. The count is
        // only where the search for a free name starts.
        if (Upper(name).find("TYPE") != std::string::npos) ++count;
        // Any numbered entry counts: the numbering of other programs has gaps.
        if (isTypeName(name)) {
            const auto value = readValue(name);
            if (value && *value == kKelContentType) return std::nullopt;
        }
    }
    const auto taken = [&](const std::string& name) {
        return std::any_of(valueNames.begin(), valueNames.end(), [&](const std::string& n) { return SameText(n, name); });
    };
    // Example: for names TYPE0, TYPE1 and TYPE3, count is 3. TYPE3 is taken, so TYPE4 is returned.
    // The loop ends because the list of names is finite.
    for (size_t n = count;; ++n) {
        std::string name = "TYPE" + std::to_string(n);
        if (!taken(name)) return name;
    }
}

std::string FarmFolderNameDefaultPort(std::string_view address) { return FolderName(address, true); }

std::string FarmFolderName(std::string_view address) { return FolderName(address, false); }

// Both branches clear the user and password, so credentials stored with the browser type never go
// to the proxy chosen here.
void ResolveBrowserProxy(TProxySet& proxy, const std::optional<std::pair<std::string, int>>& browserProxy) {
    if (proxy.ProxyType != ProxyBrowser) return;
    if (browserProxy) {
        proxy.ProxyType = ProxyHttp;
        proxy.ProxyServer = browserProxy->first;
        proxy.ProxyPort = browserProxy->second;
    } else {
        proxy.ProxyType = ProxyNone;
        proxy.ProxyServer = "";
        proxy.ProxyPort = 0;
    }
    proxy.ProxyUser = "";
    proxy.ProxyPwd = "";
}
