/*
 * Parses the category switch into the global DebugFlags and keeps the log path. It stamps each
 * line with local time and appends it through AppendToLogFile, which has a POSIX body here and a
 * Windows one elsewhere. LoadDebugSwitch must run before any entry, since it sets the flags and
 * clears the previous log. LogSafeAddress strips credentials and queries from addresses before
 * they are logged.
 */
#include "DebugLog.h"

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "CommaText.h"
#include "IniFile.h"

// Static initialisation leaves every category off until LoadDebugSwitch runs.
DebugFlagSet DebugFlags{};

namespace {

// A function-local static exists before its first use, whatever the order in which other files'
// static objects start.
std::string& LogPathStorage() {
    static std::string path = "c:\\KelClient.log";
    return path;
}

// The _s and _r variants fill a caller's tm instead of shared static storage, so concurrent
// writers do not clash.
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

// Example: "Shell,Tray" sets flags 1 and 3. Unknown names are ignored, and a repeated name sets
// the same flag again.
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
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. A negative result from
    // snprintf leaves the stamp empty.
    int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ",
                          localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                          localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::string line(stamp, n > 0 ? static_cast<size_t>(n) : 0);
    line += text;
    return line;
}

// Formatting or allocation can throw. The catch keeps the noexcept promise and reports the entry
// as lost.
bool WriteDebugLog(std::string_view text) noexcept {
    try {
        std::string line = FormatDebugLine(LocalTimeNow(), text);
        line += "\r\n";
        return AppendToLogFile(DebugLogPath(), line);
    } catch (...) {
        return false;
    }
}

#ifndef _WIN32
bool AppendToLogFile(const std::string& path, std::string_view bytes) noexcept {
    // O_APPEND moves every write to the file's current end, even when several processes hold the
    // file open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const bool closed = ::close(fd) == 0;
    // A short write or a failed close both report the entry as lost.
    return closed && written == static_cast<ssize_t>(bytes.size());
}
#endif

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
