/*
 * Gives KelClient's borderless windows a shared header strip, coloured by the scheme chosen in
 * "Farms.ini", plus the language fonts. It also lets the user drag a window by its header.
 */
#include "FormLook_win.h"

#include "IniFile.h"
#include "LanguageStyle.h"
#include "unitCommon.h"

// A missing data folder or file leaves the ini empty, and ReadHeaderScheme decides the scheme from
// that.
HeaderScheme CurrentHeaderScheme() {
    const std::string folder = GetAppDataDir();
    IniFile farms;
    if (!folder.empty()) farms.LoadFromFile(folder + "Farms.ini");
    return ReadHeaderScheme(farms);
}


// The scheme is read once here, and only SetScheme changes it afterwards.
FormLook::FormLook() : scheme_(CurrentHeaderScheme()) {}

void FormLook::PaintHeader(HDC dc, int clientWidth, std::string_view caption) const {
    const HeaderColors colors = ColorsOf(scheme_);
    RECT strip{0, 0, clientWidth, HeaderHeight};
    // FillRect does not keep the brush, so deleting it at once avoids leaking a GDI object on
    // every paint.
    HBRUSH brush = CreateSolidBrush(colors.background);
    FillRect(dc, &strip, brush);
    DeleteObject(brush);
    HGDIOBJ old = SelectObject(dc, fonts_.HeaderFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colors.text);
    RECT text{8, 0, clientWidth - 24, HeaderHeight};
    DrawTextA(dc, caption.data(), static_cast<int>(caption.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
}

bool FormLook::InHeader(LPARAM clientPoint, int clientWidth) {
    // Casting to short keeps negative coordinates negative, such as those of a captured mouse left
    // of the window.
    const int x = static_cast<short>(LOWORD(clientPoint));
    const int y = static_cast<short>(HIWORD(clientPoint));
    return x >= 0 && x < clientWidth && y >= 0 && y < HeaderHeight;
}

void FormLook::DragByHeader(Wnd& form, LPARAM clientPoint) {
    RECT client{};
    GetClientRect(form.Handle(), &client);
    if (InHeader(clientPoint, client.right)) form.StartDragMove();
}

void FormLook::ApplyFontToChildren(HWND form) const {
    fonts_.ApplyToChildren(form);
}

