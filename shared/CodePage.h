// ANSI code-page bytes to and from UTF-16: the platform's part of the
// GBK/Big5 conversion. The Win32 build asks the system; the native build
// asks iconv, so that the conversions can be tested without Windows.
#pragma once

#include <string>
#include <string_view>

constexpr unsigned CodePageGBK = 936;   // simplified Chinese
constexpr unsigned CodePageBig5 = 950;  // traditional Chinese

// Bytes that form no character of the code page are replaced, never
// dropped silently nor read past. Empty for an unknown code page.
std::u16string CodePageToUtf16(unsigned codePage, std::string_view bytes);

// A character the code page lacks becomes the code page's default
// character "?" (no look-alike substitutes). Empty for an unknown code page.
std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text);
