// The language file's font on the forms of both programs: the plain font and
// the bold one of header strips. Win32 only.
#pragma once

#include <windows.h>

class LanguageFonts {
public:
    // From CurrentLanguage's [FONT] Name and size ("Tahoma", 9 without them).
    LanguageFonts();
    ~LanguageFonts();
    LanguageFonts(const LanguageFonts&) = delete;
    LanguageFonts& operator=(const LanguageFonts&) = delete;

    HFONT Font() const { return font_; }
    HFONT HeaderFont() const { return headerFont_; }
    // Sets the plain font on every child window of `form`.
    void ApplyToChildren(HWND form) const;

private:
    HFONT font_ = nullptr;
    HFONT headerFont_ = nullptr;
};
