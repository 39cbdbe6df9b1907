/*
 * Converts Chinese text between Big5 and GBK by way of UTF-16. The input is cut at its first zero
 * byte and decoded from the source code page. Each code point is then looked up in a table of
 * pairs, and the result is encoded into the target code page. A mapped character is used only when
 * it survives a round trip through the target code page; otherwise the original character stays.
 */
#include "GB2BIG5.h"

#include "ChineseCharTable.h"
#include "CodePage.h"

#include <algorithm>
#include <span>

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code points above U+FFFF become a surrogate pair: U+20000 gives 0xD840 then 0xDC00.
void AppendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Binary search, so the table must be sorted by from; a character missing from the table maps to
// itself.
char32_t Lookup(std::span<const CharPair> table, char32_t c) {
    auto it = std::lower_bound(table.begin(), table.end(), c,
                               [](const CharPair& pair, char32_t key) { return pair.from < key; });
    return it != table.end() && it->from == c ? it->to : c;
}

// Some forms in the tables lie outside the code pages (rare characters
// whose other form exists only in later Unicode); keeping the original
// character then loses less than the default character would.
bool CodePageHolds(unsigned codePage, char32_t c) {
    std::u16string one;
    AppendCodePoint(one, c);
    // Encoding and decoding back must give the very same UTF-16; a character the code page cannot
    // hold comes back different.
    return CodePageToUtf16(codePage, Utf16ToCodePage(codePage, one)) == one;
}

std::u16string MapCharacters(std::u16string_view text, std::span<const CharPair> table, unsigned targetCodePage) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A lone or out-of-order surrogate is not combined and passes through as its own unit.
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        char32_t mapped = Lookup(table, c);
        // The round-trip test runs only for characters the table changed, so unmapped text costs
        // just the lookup.
        AppendCodePoint(out, mapped != c && CodePageHolds(targetCodePage, mapped) ? mapped : c);
    }
    return out;
}

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string Convert(std::string_view text, unsigned from, unsigned to, std::span<const CharPair> table) {
    std::u16string unicode = CodePageToUtf16(from, UpToZero(text));
    return Utf16ToCodePage(to, MapCharacters(unicode, table, to));
}

}  // namespace

std::string Big5ToGB(std::string_view text) {
    return Convert(text, CodePageBig5, CodePageGBK, TraditionalToSimplifiedTable());
}

std::string GBToBig5(std::string_view text) {
    return Convert(text, CodePageGBK, CodePageBig5, SimplifiedToTraditionalTable());
}
