#include "DebugLog.h"

#include <cstdio>

#include "CommaText.h"
#include "IniFile.h"

DebugFlagSet DebugFlags{};

namespace {

std::string& LogPathStorage() {
    static std::string path = "c:\\KelClient.log";
    return path;
}

std::tm LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

}  // namespace

DebugFlagSet ParseDebugSwitch(std::string_view switchText) {
    DebugFlagSet flags{};
    if (switchText.empty())
        return flags;
    if (SameText(switchText, "all")) {
        flags.fill(true);
        return flags;
    }
    for (const std::string& item : SplitCommaText(switchText)) {
        for (int i = 0; i < kDebugCategoryCount; ++i) {
            if (SameText(item, kDebugCategoryNames[i]))
                flags[i] = true;
        }
    }
    return flags;
}

void LoadDebugSwitch(std::string_view switchText) {
    DebugFlags = ParseDebugSwitch(switchText);
    // Every start begins an empty log, whatever the switch says; a file that
    // cannot be removed is left as it is.
    std::remove(DebugLogPath().c_str());
}

void SetDebugLogPath(std::string path) {
    LogPathStorage() = std::move(path);
}

const std::string& DebugLogPath() {
    return LogPathStorage();
}

std::string FormatDebugLine(const std::tm& localTime, std::string_view text) {
    char stamp[32];
    int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ",
                          localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                          localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::string line(stamp, n > 0 ? static_cast<size_t>(n) : 0);
    line += text;
    return line;
}

bool WriteDebugLog(std::string_view text) noexcept {
    try {
        std::string line = FormatDebugLine(LocalTimeNow(), text);
        line += "\r\n";
        std::FILE* file = std::fopen(DebugLogPath().c_str(), "ab");
        if (!file)
            return false;
        bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        written = std::fflush(file) == 0 && written;
        return std::fclose(file) == 0 && written;
    } catch (...) {
        return false;
    }
}

void WriteExceptionLog(std::string_view prefix, std::string_view message) noexcept {
    try {
        std::string text(prefix);
        text += message;
        WriteDebugLog(text);
    } catch (...) {
    }
}

std::string LogSafeAddress(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    std::string safe(address);
    auto scheme = safe.find("://");
    if (scheme == std::string::npos)
        return safe;
    size_t hostStart = scheme + 3;
    size_t hostEnd = safe.find('/', hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = safe.size();
    auto at = safe.rfind('@', hostEnd - 1);
    if (at != std::string::npos && at >= hostStart)
        safe.erase(hostStart, at + 1 - hostStart);
    return safe;
}
