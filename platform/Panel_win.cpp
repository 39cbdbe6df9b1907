/*
 * A child panel that fills its client with its own brush and may paint a coloured caption strip
 * across its top. A press in the strip starts the system move of the top-level window. Labels on
 * it draw on the panel's brush, and WM_CLOSE reaching it as a child is swallowed. Caption text is
 * stored wide and only the strip is repainted when it changes.
 */
#include "Panel.h"

#include "AnsiText.h"

Panel::~Panel() {
    // The window goes before the brush that its children may still ask for.
    if (hwnd_) {
        HWND hwnd = hwnd_;
        Unbind();
        DestroyWindow(hwnd);
    }
    if (background_) DeleteObject(background_);
}

HWND Panel::Create(const CreateArgs& args) {
    Wnd::CreateArgs wa;
    wa.parent = args.parent;
    wa.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (args.visible ? WS_VISIBLE : 0) | args.extraStyle;
    // Tab and arrow keys walk into the panel's controls.
    wa.exStyle = WS_EX_CONTROLPARENT;
    wa.x = args.x;
    wa.y = args.y;
    wa.width = args.width;
    wa.height = args.height;
    caption_ = AnsiToWide(args.caption);
    headerHeight_ = args.headerHeight;
    headerColor_ = args.headerColor;
    headerText_ = args.headerText;
    // Owned by the panel and deleted in its destructor; made before the window exists, so the
    // first paint and WM_CTLCOLORSTATIC find it.
    background_ = CreateSolidBrush(args.background);
    HWND hwnd = Wnd::Create(wa);
    // GetDlgCtrlID of the panel then returns args.id.
    if (hwnd) SetWindowLongPtrA(hwnd, GWLP_ID, args.id);
    return hwnd;
}

void Panel::SetHeaderColors(COLORREF background, COLORREF text) {
    headerColor_ = background;
    headerText_ = text;
    // The whole client is erased and repainted, not only the strip.
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void Panel::SetCaption(std::string_view caption) {
    caption_ = AnsiToWide(caption);
    InvalidateHeader();
}

void Panel::SetCaption(std::u16string_view caption) {
    // Each UTF-16 unit is copied unchanged, since wchar_t is 16 bits on Windows.
    caption_.assign(caption.begin(), caption.end());
    InvalidateHeader();
}

void Panel::InvalidateHeader() {
    if (hwnd_ && headerHeight_ > 0) {
        // Only the strip, from 0 to the client's width, is repainted, with no erase.
        RECT strip{0, 0, 0, headerHeight_};
        RECT client;
        GetClientRect(hwnd_, &client);
        strip.right = client.right;
        InvalidateRect(hwnd_, &strip, FALSE);
    }
}

void Panel::SetHeaderFont(HFONT font) {
    headerFont_ = font;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Panel::Paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, background_);
    if (headerHeight_ <= 0) return;
    RECT strip{0, 0, client.right, headerHeight_};
    // A brush made per paint for the strip colour and deleted right after filling.
    HBRUSH brush = CreateSolidBrush(headerColor_);
    FillRect(dc, &strip, brush);
    DeleteObject(brush);
    HGDIOBJ old = SelectObject(dc, headerFont_ ? headerFont_ : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, headerText_);
    // The caption sits 8 pixels in from each side and is cut with an ellipsis when too long.
    RECT text{8, 0, client.right - 8, headerHeight_};
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
}

LRESULT Panel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { Paint(dc); }, result)) return result;
    switch (msg) {
    case WM_CTLCOLORSTATIC: {
        // Labels take the panel's colour; read-only edit boxes keep the system's.
        char className[16] = {};
        // Names longer than the buffer are cut and still never equal "Edit".
        GetClassNameA(reinterpret_cast<HWND>(lParam), className, sizeof className);
        if (lstrcmpiA(className, "Edit") == 0) break;
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(background_);
    }
    case WM_LBUTTONDOWN:
        // The y coordinate is signed: with a 24-pixel strip, a press at y 10 starts a move of the
        // whole window.
        if (headerHeight_ > 0 && static_cast<short>(HIWORD(lParam)) < headerHeight_) {
            ReleaseCapture();
            SendMessageA(GetAncestor(hwnd_, GA_ROOT), WM_SYSCOMMAND, SC_MOVE + 2, 0);
            return 0;
        }
        break;
    case WM_SIZE:
        // Low and high words of lParam are the new client width and height.
        if (onResize) onResize(LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_CLOSE:
        // A multi-line edit sends its parent WM_CLOSE on Escape; the system
        // would destroy the panel with every control on it and leave the
        // form an empty frame.
        if (GetWindowLongPtrA(hwnd_, GWL_STYLE) & WS_CHILD) return 0;
        break;
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}
