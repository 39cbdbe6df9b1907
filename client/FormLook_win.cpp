#include "FormLook_win.h"

#include "IniFile.h"
#include "LanguageStyle.h"
#include "unitCommon.h"

HeaderScheme CurrentHeaderScheme() {
    const std::string folder = GetAppDataDir();
    IniFile farms;
    if (!folder.empty()) farms.LoadFromFile(folder + "Farms.ini");
    return ReadHeaderScheme(farms);
}

std::string ClientText(const char* key, const char* fallback) {
    std::string text = CurrentLanguage ? CurrentLanguage->GetText(key) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

namespace {
HFONT MakeFont(bool bold) {
    std::string name = CurrentLanguage ? CurrentLanguage->GetFont("Name") : std::string();
    if (name.empty()) name = "Tahoma";
    const int points = CurrentLanguage ? CurrentLanguage->FontSize() : 9;
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(lf.lfFaceName, name.c_str(), LF_FACESIZE);
    return CreateFontIndirectA(&lf);
}
}  // namespace

FormLook::FormLook() : font_(MakeFont(false)), headerFont_(MakeFont(true)), scheme_(CurrentHeaderScheme()) {}

FormLook::~FormLook() {
    if (font_) DeleteObject(font_);
    if (headerFont_) DeleteObject(headerFont_);
}

void FormLook::PaintHeader(HDC dc, int clientWidth, std::string_view caption) const {
    const HeaderColors colors = ColorsOf(scheme_);
    RECT strip{0, 0, clientWidth, HeaderHeight};
    HBRUSH brush = CreateSolidBrush(colors.background);
    FillRect(dc, &strip, brush);
    DeleteObject(brush);
    HGDIOBJ old = SelectObject(dc, headerFont_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colors.text);
    RECT text{8, 0, clientWidth - 24, HeaderHeight};
    DrawTextA(dc, caption.data(), static_cast<int>(caption.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
}

bool FormLook::InHeader(LPARAM clientPoint, int clientWidth) {
    const int x = static_cast<short>(LOWORD(clientPoint));
    const int y = static_cast<short>(HIWORD(clientPoint));
    return x >= 0 && x < clientWidth && y >= 0 && y < HeaderHeight;
}

void FormLook::DragByHeader(Wnd& form, LPARAM clientPoint) {
    RECT client{};
    GetClientRect(form.Handle(), &client);
    if (InHeader(clientPoint, client.right)) form.StartDragMove();
}

namespace {
BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
    SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}
}  // namespace

void FormLook::ApplyFontToChildren(HWND form) const {
    EnumChildWindows(form, SetChildFont, reinterpret_cast<LPARAM>(font_));
}

HWND LinkLabel::Create(const CreateArgs& args) {
    CreateArgs withNotify = args;
    withNotify.extraStyle |= SS_NOTIFY;
    return Label::Create(withNotify);
}

LRESULT LinkLabel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return Label::WndProc(msg, wParam, lParam);
}

bool LinkLabel::OnReflectedCommand(int code) {
    if (code != STN_CLICKED) return false;
    if (onClick) onClick();
    return true;
}
