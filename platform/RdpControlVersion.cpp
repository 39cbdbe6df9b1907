/*
 * Lower-cases the whole registered path so the "%systemroot%" token matches in any case, then
 * replaces each token with the Windows folder as given. For example, "%SystemRoot%\X.dll" with
 * "C:\Windows" gives "C:\Windows\x.dll".
 */
#include "RdpControlVersion.h"

#include <cctype>

std::string ExpandTypeLibPath(std::string_view registered, std::string_view windowsFolder) {
    std::string lower(registered);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::string_view kToken = "%systemroot%";
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = lower.find(kToken, pos);
        if (hit == std::string::npos) break;
        out.append(lower, pos, hit - pos);
        out.append(windowsFolder);
        pos = hit + kToken.size();
    }
    out.append(lower, pos, std::string::npos);
    return out;
}
