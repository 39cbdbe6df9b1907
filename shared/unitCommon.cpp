/*
 * Text helpers for farm addresses, file names and the browser proxy, plus three global settings.
 * Typed addresses are split into protocol, host and port and joined back into base addresses.
 * Addresses and other texts become folder or file names either by escaping (FolderNameOfText) or
 * by dropping characters (StripFileNameChars, SafeFileName), the latter stepping over whole
 * characters of an ANSI code page.
 */
#include "unitCommon.h"

#include "ClientDefine.h"
#include "CodePage.h"
#include "IniFile.h"

#include <charconv>
#include <vector>

// Zero until assigned; TProxyClient reads SystemLangID when constructed, and FarmLanguageCode
// turns 0 into "ZH-CN".
std::int32_t SystemLangID = 0;
std::int32_t ServerCharset = 0;
std::int32_t ServerBulletinShow = 0;

namespace {

constexpr int kDefaultPort = 80;

// Decimal with an optional sign; anything else, overflow included, gives the default.
int DecimalOr(std::string_view text, int defaultValue) {
    // std::from_chars takes a minus but no plus, so one plus is removed here and "+-5" is refused.
    // "+80" gives 80, while "8x", "" and "99999999999" give the default.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return defaultValue;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return defaultValue;
    return value;
}

// Characters no file or folder name can hold.
bool IsForbiddenInFileName(char c) {
    // The cast keeps bytes from 0x80 up, which may be negative as char, out of the control range,
    // so multi-byte text passes.
    if (static_cast<unsigned char>(c) < 0x20) return true;
    switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return true;
        default:
            return false;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string_view> SplitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // "a::b:" gives "a" and "b", and an empty text gives none; start may equal the size so that a
    // piece ending there is still taken.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

void AppendEscaped(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string CutProtocolVersion(std::string_view text) {
    return std::string(text.substr(0, text.find("/1.1")));
}

std::string FarmAddressOf(const TFarm& farm) {
    return farm.FarmProtocol.str() + "://" + farm.FarmHost.str() + ":" + std::to_string(farm.FarmPort);
}

std::string MakeBaseUrl(std::string_view protocol, std::string_view host, int port) {
    if (host.empty()) return {};
    return CutProtocolVersion(protocol) + "://" + std::string(host) + ":" + std::to_string(port);
}

void CutAtColon(std::string& text) {
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) text.erase(colon);
}

// Part 0 is the text after the first colon and part 1 the text before it: "farm:8080" gives "8080"
// and "farm". Without a colon both are empty.
std::string SplitAtColon(std::string_view text, int part) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    if (part == 0) return std::string(text.substr(colon + 1));
    if (part == 1) return std::string(text.substr(0, colon));
    return {};
}

std::string HostPortPart(std::string_view text, int part) {
    if (part == 0) return SplitAtColon(text, 1);
    if (part == 1) return SplitAtColon(text, 0);
    return {};
}

std::int32_t ParseFarmAddress(std::string_view address, std::string& protocol, std::string& host, int& port) {
    // An empty address leaves the outputs untouched; the other failure below fills them with
    // defaults before returning -1.
    if (address.empty()) return -1;

    const std::vector<std::string_view> parts = SplitDroppingEmpty(address, ':');
    const bool addressHasSlashes = address.find("//") != std::string_view::npos;
    const bool hostPartHasSlashes = parts.size() >= 2 && parts[1].find("//") != std::string_view::npos;
    // A typed address is protocol "://" host ":" port or a part of it; any
    // other shape would make a farm that no request can reach.
    if (parts.size() < 2 || parts.size() > 3 || (addressHasSlashes && !hostPartHasSlashes)) {
        // A bare "farm" ends here as http, "farm" and 80 with -1, while "//farm:80" keeps the
        // whole text as its host.
        protocol = "http";
        host = std::string(address);
        port = kDefaultPort;
        return -1;
    }

    protocol = addressHasSlashes ? std::string(parts[0]) : std::string("http");
    host = hostPartHasSlashes ? std::string(parts[1].substr(2)) : std::string(parts[0]);
    if (parts.size() == 3) {
        port = DecimalOr(parts[2], kDefaultPort);
    } else {
        port = hostPartHasSlashes ? kDefaultPort : DecimalOr(parts[1], kDefaultPort);
    }
    return 0;
}

std::string FolderNameOfText(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool last = i + 1 == text.size();
        // ':' and '/' become ']' and '_', so "farm:8080/app" gives "farm]8080_app". '%' is escaped
        // too, so each '%' in a name starts an escape.
        if (c == ':') {
            name += ']';
        } else if (c == '/') {
            name += '_';
        } else if (IsForbiddenInFileName(c) || c == '%' ||
                   // ".." would name the parent, and the system drops a final dot or blank,
                   // which turns "..." or ". " into the folder itself.
                   (c == '.' && i > 0 && text[i - 1] == '.') || (last && (c == '.' || c == ' '))) {
            // The dot test looks at the input: "a...b" gives "a.%2E%2Eb", and "x." gives "x%2E".
            AppendEscaped(name, c);
        } else {
            name += c;
        }
    }
    return name;
}

std::string AddressToFolderName(std::string_view address) {
    std::size_t slashes = address.find("//");
    return FolderNameOfText(slashes == std::string_view::npos ? address : address.substr(slashes + 2));
}

std::string StripFileNameChars(std::string_view text) { return StripFileNameChars(text, SystemCodePage()); }

std::string StripFileNameChars(std::string_view text, unsigned codePage) {
    std::string name;
    name.reserve(text.size());
    while (!text.empty()) {
        // Steps by whole characters as CharacterLength measures them, so trail bytes are never
        // tested alone against the forbidden set.
        const std::size_t length = CharacterLength(codePage, text);
        // A lead byte without its trail would pair with whatever is left
        // after it: before another pair, with that pair's lead, whose trail
        // then stands alone and may read as "\" or "|".
        const bool alone = length == 1 && IsLeadByte(codePage, static_cast<unsigned char>(text[0]));
        if (length > 1 || (!alone && !IsForbiddenInFileName(text[0]))) name.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    // The system drops these from the end of a name anyway; dropping them here
    // also keeps "." and ".." from naming the folder itself or its parent.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

bool IsDeviceName(std::string_view name) {
    // Only the part before the first dot counts, with final blanks cut, so "CON.txt" and "NUL
    // .log" name devices too.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (SameText(base, device)) return true;
    if (base.size() != 4) return false;
    const std::string_view prefix = base.substr(0, 3);
    if (!SameText(prefix, "COM") && !SameText(prefix, "LPT")) return false;
    // The ANSI superscript digits one to three count as digits there.
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::string_view CutBetweenCharacters(std::string_view text, std::size_t maxBytes, unsigned codePage) {
    // Stops before a character that would end past maxBytes: with 3, "ab" followed by a two-byte
    // character gives "ab", and maxBytes 0 gives an empty view.
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = CharacterLength(codePage, text.substr(end));
        if (end + length > maxBytes) break;
        end += length;
    }
    return text.substr(0, end);
}

std::string SafeFileName(std::string_view text) { return SafeFileName(text, SystemCodePage()); }

std::string SafeFileName(std::string_view text, unsigned codePage) {
    std::string name = StripFileNameChars(text, codePage);
    // "CON" becomes "_CON", and "..." strips to nothing and becomes "_".
    if (name.empty() || IsDeviceName(name)) name.insert(0, "_");
    return name;
}

bool ParseBrowserProxy(bool enabled, std::string_view proxyServer, std::string& host, int& port) {
    if (!enabled || proxyServer.empty()) return false;

    std::string_view httpEntry;
    std::string_view anyProtocolEntry;
    bool haveHttp = false;
    bool haveAnyProtocol = false;
    // The first "http=" entry wins over bare "host:port" entries, otherwise the first bare entry
    // is used, and entries for other protocols are skipped. "ftp=f:21; http=p:3128" gives p and
    // 3128, while "https=s:443" alone gives false.
    for (std::string_view entry : SplitDroppingEmpty(proxyServer, ';')) {
        entry = Trim(entry);
        if (entry.empty()) continue;
        std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!haveAnyProtocol) anyProtocolEntry = entry;
            haveAnyProtocol = true;
        } else if (!haveHttp && EqualsIgnoringCase(Trim(entry.substr(0, equals)), "http")) {
            httpEntry = Trim(entry.substr(equals + 1));
            haveHttp = true;
        }
    }
    if (!haveHttp && !haveAnyProtocol) return false;

    std::string_view proxy = haveHttp ? httpEntry : anyProtocolEntry;
    std::size_t scheme = proxy.find("://");
    if (scheme != std::string_view::npos) proxy.remove_prefix(scheme + 3);
    proxy = proxy.substr(0, proxy.find('/'));

    std::size_t colon = proxy.find(':');
    std::string_view proxyHost = proxy.substr(0, colon);
    if (proxyHost.empty()) return false;
    host = std::string(proxyHost);
    // No colon, or a port that is not a number, gives 80: "p" and "p:x" both give 80.
    port = colon == std::string_view::npos ? kDefaultPort : DecimalOr(proxy.substr(colon + 1), kDefaultPort);
    return true;
}
