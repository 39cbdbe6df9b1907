// ANSI code-page bytes to and from UTF-16: the platform's part of the
// GBK/Big5 conversion. The Win32 build asks the system; the native build
// asks iconv, so that the conversions can be tested without Windows.
#pragma once

#include <cstddef>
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

// The ANSI code page of the programs' texts: the system's on Win32; the
// native build reads its texts as single bytes (1252).
unsigned SystemCodePage();

// Whether the byte opens a double-byte character of the code page: those of
// Shift-JIS (932), GBK (936), Korean (949) and Big5 (950); no byte of any
// other code page does.
bool IsLeadByte(unsigned codePage, unsigned char byte);

// Whether the byte can end a double-byte character of the code page. None of
// these code pages has a control byte or any of " * / : < > ? as a second
// byte, so a text cut into characters never hides one of those in a pair.
bool IsTrailByte(unsigned codePage, unsigned char byte);

// The length of the character that starts text: 2 for a lead byte followed
// by a trail byte, else 1 (a lead byte before anything else stands alone,
// and the next byte is a character of its own); 0 for an empty text.
std::size_t CharacterLength(unsigned codePage, std::string_view text);
