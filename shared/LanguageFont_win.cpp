/*
 * Builds a normal and a bold font from the current language's face name and point size. When there
 * is no language or no name it uses Tahoma, and with no language it uses 9 points. LanguageFonts
 * owns both fonts and deletes them in its destructor. ApplyToChildren gives a form's child windows
 * the normal font.
 */
#include "LanguageFont_win.h"

#include <string>

#include "LanguageStyle.h"

namespace {

HFONT MakeFont(bool bold) {
    std::string name = CurrentLanguage ? CurrentLanguage->GetFont("Name") : std::string();
    if (name.empty()) name = "Tahoma";
    const int points = CurrentLanguage ? CurrentLanguage->FontSize() : 9;
    HDC screen = GetDC(nullptr);
    // A negative height asks for a character height in pixels; for example 9 points at 96 dpi
    // gives -MulDiv(9, 96, 72) = -12.
    const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // A longer face name is cut to LF_FACESIZE - 1 characters plus the terminator.
    lstrcpynA(lf.lfFaceName, name.c_str(), LF_FACESIZE);
    return CreateFontIndirectA(&lf);
}

BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
    // FALSE asks the control not to redraw now.
    SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}
}  // namespace

LanguageFonts::LanguageFonts() : font_(MakeFont(false)), headerFont_(MakeFont(true)) {}

LanguageFonts::~LanguageFonts() {
    if (font_) DeleteObject(font_);
    if (headerFont_) DeleteObject(headerFont_);
}

void LanguageFonts::ApplyToChildren(HWND form) const {
    // EnumChildWindows also visits the children's descendants. Only the normal font is set;
    // headerFont_ is not applied here.
    EnumChildWindows(form, SetChildFont, reinterpret_cast<LPARAM>(font_));
}
