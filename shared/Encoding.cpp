#include "Encoding.h"

#include <cstdint>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string StrToHex(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0x0F];
    }
    return hex;
}

// The icons and bitmaps of a logon reply are megabytes of hex: the two
// loops below are written without table look-ups or early exits inside a
// block, so that the compiler can run them on many characters at once.
// 1 for a byte that is no hex digit, 0 for a digit, without branches.
unsigned char NotHexDigit(unsigned char c) {
    const unsigned char digit = static_cast<unsigned char>(c - '0');
    const unsigned char letter = static_cast<unsigned char>((c | 0x20) - 'a');
    return static_cast<unsigned char>((digit > 9) & (letter > 5));
}

// The value of a character already known to be a hex digit.
unsigned DigitValue(unsigned char c) {
    return (c & 0x0Fu) + 9u * (c >> 6);
}

std::size_t HexByteCount(std::string_view hex) {
    constexpr std::size_t kBlock = 64;
    const auto* text = reinterpret_cast<const unsigned char*>(hex.data());
    std::size_t digits = 0;
    while (hex.size() - digits >= kBlock) {
        unsigned char others = 0;
        for (std::size_t i = 0; i < kBlock; ++i) others |= NotHexDigit(text[digits + i]);
        if (others) break;
        digits += kBlock;
    }
    while (digits < hex.size() && !NotHexDigit(text[digits])) ++digits;
    // A pair ends the bytes when either of its characters is no digit.
    return digits / 2;
}

void HexToBytes(std::string_view hex, std::size_t at, std::size_t count, char* out) {
    const auto* pair = reinterpret_cast<const unsigned char*>(hex.data()) + 2 * at;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(DigitValue(pair[2 * i]) << 4 | DigitValue(pair[2 * i + 1]));
}

std::string HexToStr(std::string_view hex) {
    std::string bytes(HexByteCount(hex), '\0');
    HexToBytes(hex, 0, bytes.size(), bytes.data());
    return bytes;
}

std::string Base64Encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                    std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                                    std::uint8_t(bytes[i + 2]);
        text += kBase64Alphabet[group >> 18];
        text += kBase64Alphabet[(group >> 12) & 0x3F];
        text += kBase64Alphabet[(group >> 6) & 0x3F];
        text += kBase64Alphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        text += kBase64Alphabet[group >> 18];
        text += kBase64Alphabet[(group >> 12) & 0x3F];
        text += rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

std::string Base64Decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        const int value = Base64Value(c);
        if (value < 0) continue;
        bits = (bits << 6 | std::uint32_t(value)) & 0xFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>(bits >> bitCount);
        }
    }
    return bytes;
}
