#include "ClientMain.h"

#include "Encoding.h"
#include "IniFile.h"
#include "UnitProxyClient.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

std::string Trimmed(std::string_view text) {
    // Every byte at or below a blank counts as blank, so tabs, CR, LF and NUL are stripped from
    // both ends as well.
    const auto isBlank = [](unsigned char c) { return c <= ' '; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string UpperAscii(std::string_view text) {
    // Only a to z change, so the bytes of a double-byte or UTF-8 name stay as they are.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

constexpr std::string_view kKelPrefix = "KEL://";
constexpr std::string_view kOpenSwitch = "/open";
// The longest session path SessionPathOf accepts, the room in the record's OpenFilePath field.
constexpr std::size_t kPathFieldCapacity = 255;

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& parameters) {
    std::string joined;
    // Each parameter gets a trailing blank, and the final Trimmed drops the last one. An empty
    // list gives an empty string, and blanks at either end of the joined line also go.
    for (const std::string& parameter : parameters) joined += parameter + ' ';
    return Trimmed(joined);
}

bool HasExtension(std::string_view path, std::string_view upperExtension) {
    // Only the last dot counts: "a.kel.bak" has ".BAK", while "C:\dir.v\file" returns false
    // because the part after its dot holds a separator.
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = path.substr(dot);
    // A dot inside a folder name is no extension.
    if (extension.find_first_of("\\/") != std::string_view::npos) return false;
    return UpperAscii(extension) == upperExtension;
}

namespace {

// A file handed on quoted ("%1" of a file-type command) comes without its quotes.
std::string Unquoted(std::string text) {
    // A single quote character stays as it is, because a text of size 1 is left alone, and "\"\""
    // becomes empty.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

OpenSplit SplitOpenArgument(std::string_view commandText) {
    OpenSplit split;
    // The match is case-sensitive and also finds "/open" inside a longer word or path.
    const std::size_t at = commandText.find(kOpenSwitch);
    if (at == std::string_view::npos) {
        split.command = std::string(commandText);
        return split;
    }
    split.found = true;
    split.command = Unquoted(Trimmed(commandText.substr(0, at)));
    const std::size_t fileStart = std::min(commandText.size(), at + kOpenSwitch.size() + 1);
    split.localFile = Unquoted(Trimmed(commandText.substr(fileStart)));
    return split;
}

std::string JoinLauncherLines(std::string_view text) {
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped; a lone CR or a lone LF stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += text[i];
    }
    return joined;
}

std::string ScrambleAddress(std::string_view text, std::uint16_t start, std::uint16_t step) {
    std::string out(text);
    // Unsigned, so that a long address wraps the key instead of overflowing it.
    std::uint32_t key = start;
    // For example, start 0x10 and step 3 XOR the bytes with 0x10, 0x13 and 0x16 in turn; only the
    // key's low byte is used.
    for (char& c : out) {
        c = static_cast<char>(static_cast<unsigned char>(c) ^ (key & 0xFF));
        key += step;
    }
    return out;
}

std::string EncodeLaunchAddress(std::string_view plain, const FixedValues& values) {
    // The order is scramble, then Base64, then hex, and DecodeLaunchAddress undoes the three in
    // reverse.
    return std::string(kKelPrefix) +
           StrToHex(Base64Encode(ScrambleAddress(plain, values.AddressStart, values.AddressStep)));
}

bool DecodeLaunchAddress(std::string_view address, const FixedValues& values, std::string& decoded,
                         std::string& error) {
    if (address.size() < kKelPrefix.size() || UpperAscii(address.substr(0, kKelPrefix.size())) != kKelPrefix) {
        error = NotKelProtocolText;
        return false;
    }
    std::string_view rest = address.substr(kKelPrefix.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // This undoes hex, then Base64, then the scramble, which is its own inverse; the result is
    // judged only by the printable test below.
    std::string text =
        ScrambleAddress(Base64Decode(HexToStr(rest)), values.AddressStart, values.AddressStep);
    // The text becomes a request address: bytes that would end or split it
    // mean a damaged or forged launch address.
    const bool printable = std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= ' ' || b == 0x7F;
    });
    if (text.empty() || !printable) {
        error = NotKelProtocolText;
        return false;
    }
    decoded = std::move(text);
    return true;
}

std::string LaunchFarmAddress(std::string_view decoded) {
    const std::size_t slash = decoded.find('/');
    if (slash == std::string_view::npos) return {};
    return "http://" + std::string(decoded.substr(0, slash));
}

std::string LaunchRequestUrl(std::string_view decoded, std::string_view computer, std::string_view finger) {
    return "http://" + std::string(decoded) + "&Computer=" + std::string(computer) + "&Finger=" +
           std::string(finger);
}

LaunchReply ReadLaunchReply(std::string_view reply) {
    LaunchReply answer;
    const IniFile ini = IniFile::FromText(reply);
    // With no [RESULT] section the kind stays NoResult, its default.
    if (!ini.SectionExists("RESULT")) return answer;
    // A missing result reads as -1 and so counts as refused; 0 and 6 both let the launch go on.
    const int result = ini.ReadInteger("RESULT", "result", -1);
    if (result != 0 && result != 6) {
        answer.kind = LaunchReplyKind::Refused;
        answer.message = ini.ReadString("RESULT", "MsgDesc", "");
        return answer;
    }
    // A [DownLoad] section wins over connection text, and its address must pass IsSafeDownloadUrl
    // before it can reach a command line.
    if (ini.SectionExists("DownLoad")) {
        answer.downloadUrl = ini.ReadString("DownLoad", "URL", "");
        answer.kind = IsSafeDownloadUrl(answer.downloadUrl) ? LaunchReplyKind::Download : LaunchReplyKind::BadDownload;
        return answer;
    }
    // Otherwise the whole reply is the connection file, and the caller keeps the reply text
    // itself.
    answer.kind = LaunchReplyKind::ConnectionFile;
    return answer;
}

std::string ZandrowCommandLine(std::string_view programFolder, std::string_view url) {
    return '"' + std::string(programFolder) + "Zandrow.exe\" " + std::string(url);
}

int ApplyLocalSettings(const IniFile& ini, TKELFile& kel) {
    // This is read from [KelClient] TimeOut; the form maps a value of zero or less to the default.
    const int logonTimeout = ini.ReadInteger("KelClient", "TimeOut", DefaultLogonTimeoutMs);
    struct Switch {
        std::int32_t TKELFile::*field;
        const char* key;
        int defaultValue;
    };
    static constexpr Switch kSwitches[] = {
        {&TKELFile::Redirect_usb, "MapUSB", 1},          {&TKELFile::Redirect_port, "MapCOM", 1},
        {&TKELFile::Redirect_drive, "MapDisk", 1},       {&TKELFile::Redirect_audio, "MapSound", 0},
        {&TKELFile::Redirect_printer, "MapPrinter", 0},  {&TKELFile::Redirect_clip, "MapClipboard", 1},
    };
    // A switch is read only where the record holds 1, so a farm's 0 stays 0, and a 1 is replaced
    // by the local value or the default in the table.
    for (const Switch& s : kSwitches)
        if (kel.*s.field == 1) kel.*s.field = ini.ReadInteger("Local Property", s.key, s.defaultValue);
    // These two come from the local file, whatever the record held.
    kel.UseServerIME = ini.ReadInteger("Local Property", "UseServerIME", 0);
    kel.CodeConversion = ini.ReadInteger("Local Property", "CodeConversion", 0);
    const int color = ini.ReadInteger("Local Property", "Color", 1);
    // Color can only go down: with a record value of 3, a local 1 gives 1, while a local 5 leaves
    // 3.
    if (color < kel.Color) kel.Color = color;
    // This comes after the switches, so in mode 5 a local MapDisk of 0 cannot turn drive
    // redirection off.
    if (kel.App_type_mode == 5) kel.Redirect_drive = 1;
    return logonTimeout;
}

bool LocalOpenAllowed(const TKELFile& kel) { return kel.Redirect_drive == 1 || kel.App_type_mode == 5; }

OpenPathResult SessionPathOf(std::string_view fullPath, std::string& sessionPath) {
    // A path such as "\\server\share\x" or "D:a.doc" is NotDrivePath, and the drive letter keeps
    // its case.
    const bool drivePath = fullPath.size() >= 3 && std::isalpha(static_cast<unsigned char>(fullPath[0])) &&
                           fullPath[1] == ':' && fullPath[2] == '\\';
    if (!drivePath) return OpenPathResult::NotDrivePath;
    std::string converted = "\\\\tsclient\\" + std::string(1, fullPath[0]) + std::string(fullPath.substr(2));
    // The converted text is 10 bytes longer than the local path, so a local path of 245 bytes is
    // the longest that fits.
    if (converted.size() > kPathFieldCapacity) return OpenPathResult::TooLong;
    sessionPath = std::move(converted);
    return OpenPathResult::Ok;
}

void PendingLaunchList::Add(std::string appId, std::string path) {
    entries_.emplace_back(std::move(appId), std::move(path));
}

bool PendingLaunchList::Take(std::string& appId, std::string& path) {
    // When nothing waits, appId and path are left untouched.
    if (entries_.empty()) return false;
    appId = std::move(entries_.front().first);
    path = std::move(entries_.front().second);
    entries_.pop_front();
    return true;
}
