/*
 * Converts code-page bytes to and from UTF-16 through the system's wide-character functions, each
 * in two calls: the first learns the length, the second writes.
 */
#include "CodePage.h"

#include <windows.h>

#include <climits>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide functions take UTF-16");

std::u16string CodePageToUtf16(unsigned codePage, std::string_view bytes) {
    // The system takes an int length, so an empty or longer text gives an empty result, as does a
    // failed conversion.
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    int size = static_cast<int>(bytes.size());
    int needed = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (needed <= 0) return {};
    std::u16string text(static_cast<size_t>(needed), u'\0');
    int written = MultiByteToWideChar(codePage, 0, bytes.data(), size,
                                      reinterpret_cast<wchar_t*>(text.data()), needed);
    // A failed second call leaves an empty text rather than one filled with zeros.
    text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return text;
}

std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    int size = static_cast<int>(text.size());
    // Best-fit look-alikes would turn a character into a different one; the
    // default character at least shows that one was lost.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    // With both default-character pointers null, the code page's own default character stands in
    // for a lost character.
    int needed = WideCharToMultiByte(codePage, flags, wide, size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string bytes(static_cast<size_t>(needed), '\0');
    int written = WideCharToMultiByte(codePage, flags, wide, size, bytes.data(), needed, nullptr, nullptr);
    bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return bytes;
}

unsigned SystemCodePage() { return GetACP(); }
