/*
 * Text helpers for binding file extensions to farm applications. ListedExtensions parses one
 * application's AppOpenFileTypes text, and FileExtRowsOf turns every extension of each type-0
 * record into a dialog row. MakeAppKey and OpenCommand build the registry type name and the
 * command line that those rows write.
 */
#include "UnitLocalFileExt.h"

#include "UnitAppsManager.h"

#include <algorithm>

namespace {

// Any byte up to the space, plus DEL: bytes from 0x80 up are not blanks here.
bool IsBlankOrControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7F;
}

// Only bytes up to the space are cut; DEL stays.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

bool HasKeyBreakers(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '\\' || byte < ' ' || byte == 0x7F;
    });
}

}  // namespace

bool IsBindableExtension(std::string_view ext) {
    // A length of 2 to 33 means the dot plus 1 to 32 characters.
    if (ext.size() < 2 || ext.size() > 33 || ext.front() != '.') return false;
    return std::none_of(ext.begin() + 1, ext.end(),
                        [](char c) { return IsBlankOrControl(c) || c == '\\' || c == '/' || c == '*' || c == '?'; });
}

std::vector<std::string> ListedExtensions(std::string_view appOpenFileTypes) {
    std::vector<std::string> listed;
    std::string_view rest = Trim(appOpenFileTypes);
    while (!rest.empty()) {
        // Trace of " .txt|.doc,0||.log,1 ": the trim leaves ".txt|.doc,0||.log,1"; ".txt" has no
        // flag and counts as "1"; ".doc,0" is skipped; the empty entry is skipped; ".log,1" is
        // kept, giving {".txt", ".log"}.
        const std::size_t bar = rest.find('|');
        const std::string_view entry = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (entry.empty()) continue;
        const std::size_t comma = entry.find(',');
        const std::string_view ext = entry.substr(0, comma);
        const std::string_view flag = comma == std::string_view::npos ? "1" : entry.substr(comma + 1);
        if (flag == "0" || !IsBindableExtension(ext)) continue;
        listed.emplace_back(ext);
    }
    return listed;
}

std::vector<FileExtRow> FileExtRowsOf(const std::vector<const TAppRecord*>& items) {
    std::vector<FileExtRow> rows;
    for (const TAppRecord* item : items) {
        // Null entries, folders and applications of any type but 0 give no rows.
        if (!item || item->IsDir || item->AppType != 0) continue;
        for (std::string& ext : ListedExtensions(item->AppOpenFileTypes.view())) {
            FileExtRow row;
            row.ext = std::move(ext);
            row.appName = item->Name.str();
            row.appId = item->ID.str();
            row.url = std::string(item->Url());
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string MakeAppKey(std::string_view farmHost, std::int32_t farmPort, std::string_view appId) {
    // For host "h", port 80 and id "7" the key is "h.80.7"; the port is written even when it is 0
    // or negative.
    if (farmHost.empty() || appId.empty() || HasKeyBreakers(farmHost) || HasKeyBreakers(appId)) return {};
    return std::string(farmHost) + "." + std::to_string(farmPort) + "." + std::string(appId);
}

bool IsBindableLaunchAddress(std::string_view url) { return IsSafeLaunchArgument(url); }

// programFolder is joined without a separator, so it must end in "\".
std::string OpenCommand(std::string_view programFolder, std::string_view url) {
    return "\"" + std::string(programFolder) + "KelClient.exe\" \"" + std::string(url) + "\" /open \"%1\"";
}
