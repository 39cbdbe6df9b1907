/*
 * Reads integers out of farm replies. Blanks and control characters around the text are dropped. A
 * "0x" prefix takes up to eight hex digits, and any other text goes to IniFile::ParseInteger.
 * ReadReplyInteger returns the default when the key is missing or its text does not parse.
 */
#include "FarmReply.h"

#include "IniFile.h"

std::optional<std::int32_t> ParseReplyInteger(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    // Requiring more than two characters leaves a bare "0x" to the decimal reader.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        // Eight digits fill 32 bits exactly, so refusing longer texts keeps the shift below from
        // dropping digits.
        if (text.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : text) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return std::nullopt;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        // Values above 0x7FFFFFFF wrap to negatives: "0xFFFFFFFF" gives -1.
        return static_cast<std::int32_t>(value);
    }
    return IniFile::ParseInteger(text);
}

std::int32_t ReadReplyInteger(const IniFile& ini, std::string_view section, std::string_view key,
                              std::int32_t defaultValue) {
    // A missing key gives the default without parsing anything.
    if (!ini.ValueExists(section, key)) return defaultValue;
    return ParseReplyInteger(ini.ReadString(section, key)).value_or(defaultValue);
}
