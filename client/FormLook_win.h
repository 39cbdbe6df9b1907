// What KelClient's borderless windows share: the language font, the header
// strip in the user's colour scheme, and links. Win32 only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "Controls.h"
#include "LanguageFont_win.h"
#include "LinkLabel.h"
#include "UnitKelMessageBox.h"

// The scheme chosen in "Farms.ini" of the per-user data folder, read at each call.
HeaderScheme CurrentHeaderScheme();

class FormLook {
public:
    static constexpr int HeaderHeight = 24;

    FormLook();
    FormLook(const FormLook&) = delete;
    FormLook& operator=(const FormLook&) = delete;

    HFONT Font() const { return fonts_.Font(); }
    HFONT HeaderFont() const { return fonts_.HeaderFont(); }
    HeaderScheme Scheme() const { return scheme_; }
    void SetScheme(HeaderScheme scheme) { scheme_ = scheme; }

    void PaintHeader(HDC dc, int clientWidth, std::string_view caption) const;
    static bool InHeader(LPARAM clientPoint, int clientWidth);
    // A press on the header strip drags the borderless form.
    static void DragByHeader(Wnd& form, LPARAM clientPoint);
    // Sets the font on every child window of `form`.
    void ApplyFontToChildren(HWND form) const;

private:
    LanguageFonts fonts_;
    HeaderScheme scheme_ = DesignHeaderScheme;
};

inline constexpr COLORREF LinkColor = RGB(0, 0, 192);
