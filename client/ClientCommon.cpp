/*
 * Picks a code-page conversion by the connection's CodeConversion mode: EncodeByMode for text
 * going to the server, DecodeByMode for text coming back. For modes 1 and 2 each is the other's
 * reverse, and Big5ToGBK passes through UTF-16.
 */
#include "ClientCommon.h"

#include "CodePage.h"
#include "GB2BIG5.h"

std::string Big5ToGBK(std::string_view text) {
    // Up to the first NUL, as the other conversions: what follows it is no text.
    return Utf16ToCodePage(CodePageGBK, CodePageToUtf16(CodePageBig5, text.substr(0, text.find('\0'))));
}

std::string EncodeByMode(std::string_view text, std::int32_t mode) {
    switch (mode) {
    case 1: return GBToBig5(text);
    case 2: return Big5ToGB(text);
    case 3: return Big5ToGBK(text);
    default: return std::string(text);
    }
}

std::string DecodeByMode(std::string_view text, std::int32_t mode) {
    switch (mode) {
    case 1: return Big5ToGB(text);
    case 2:
    case 3: return GBToBig5(text);
    default: return std::string(text);
    }
}

// For example, 0xA4A4 gives the bytes A4 and A4, with the high byte leading.
std::string DbcsCharToString(std::uint16_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}
