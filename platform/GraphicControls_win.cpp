/*
 * Paints the picture and label controls and the windowless drawing they share. PaintTo lays down
 * the background, either the parent's painting through WM_PRINTCLIENT or an opaque colour, and
 * then calls the virtual PaintContent inside a saved DC. PictureBox and TextLabel fill
 * PaintContent with DrawPicture and DrawLabelText. GraphicControl::WndProc relays mouse messages
 * to a tooltip made on first use, sets the cursor, captures the mouse on a press and calls the
 * mouse callbacks. TextLabel keeps an underlined copy of its font, which is rebuilt after
 * WM_SETFONT.
 */
#include "GraphicControls.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The function-local static runs the initialisation once per process; later calls only read it.
// ICC_WIN95_CLASSES includes the tooltip class.
void InitTooltips() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{};
        init.dwSize = sizeof(init);
        init.dwICC = ICC_WIN95_CLASSES;
        return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)done;
}

// Colours are resolved at paint time, so a field left at SystemColor follows later changes to the
// system colours.
COLORREF OrSystem(COLORREF color, int systemIndex) {
    return color == SystemColor ? GetSysColor(systemIndex) : color;
}

void FillColor(HDC dc, const RECT& box, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

// The short casts keep the sign of the coordinates. While the mouse is captured, a point left of
// the control arrives with a low word of 0xFFFB and becomes x = -5 instead of 65531.
POINT PointOf(LPARAM lParam) {
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// DT_NOPREFIX shows "&" as itself instead of underlining the next character.
UINT LabelFormat(bool centred, bool wordWrap) {
    return (centred ? DT_CENTER : DT_LEFT) | (wordWrap ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX;
}

}  // namespace

// --- drawing shared with windowless painters ---------------------------------
void DrawPicture(HDC dc, const RECT& box, HICON icon, HBITMAP bitmap, bool stretch) {
    // Stretch mode draws to the full box. Otherwise the copy is clipped to the smaller of the box
    // and the bitmap: a 100x50 bitmap in a 60x80 box copies 60x50.
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    if (icon) {
        // Zero sizes draw the icon at its own size.
        DrawIconEx(dc, box.left, box.top, icon, stretch ? width : 0, stretch ? height : 0, 0, nullptr, DI_NORMAL);
        return;
    }
    if (!bitmap) return;
    BITMAP info{};
    // GetObjectA fails for a handle that is not a bitmap, and the box is then left as painted.
    if (!GetObjectA(bitmap, sizeof(info), &info)) return;
    HDC source = CreateCompatibleDC(dc);
    if (!source) return;
    HGDIOBJ old = SelectObject(source, bitmap);
    if (stretch) {
        const int oldMode = SetStretchBltMode(dc, HALFTONE);
        // bmHeight is negative for a top-down bitmap, so its absolute value is the row count.
        StretchBlt(dc, box.left, box.top, width, height, source, 0, 0, info.bmWidth, std::abs(info.bmHeight),
                   SRCCOPY);
        SetStretchBltMode(dc, oldMode);
    } else {
        BitBlt(dc, box.left, box.top, std::min<int>(width, info.bmWidth),
               std::min<int>(height, std::abs(info.bmHeight)), source, 0, 0, SRCCOPY);
    }
    // The bitmap is deselected before the memory DC is deleted, which leaves it free to be
    // selected elsewhere.
    SelectObject(source, old);
    DeleteDC(source);
}

void DrawLabelText(HDC dc, const RECT& box, std::string_view text, HFONT font, COLORREF color, bool centred,
                   bool wordWrap) {
    // SaveDC/RestoreDC puts back the caller's background mode, text colour and font.
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    SelectObject(dc, font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    // DrawTextA takes a non-const RECT, so it gets a copy of `box`.
    RECT area = box;
    // A word wider than the box ends in "..." rather than losing both ends.
    DrawTextA(dc, text.data(), static_cast<int>(text.size()), &area,
              LabelFormat(centred, wordWrap) | (wordWrap ? DT_WORD_ELLIPSIS : 0));
    RestoreDC(dc, saved);
}

// --- GraphicControl -----------------------------------------------------------
GraphicControl::~GraphicControl() {
    // The window itself goes in ~Wnd, after this object's parts; the hint
    // window is a top-level popup that would outlive it.
    if (tooltip_) DestroyWindow(tooltip_);
    tooltip_ = nullptr;
}

// Returns null when the control already has a window. The transparency and cursor are stored
// before the window exists so that its first paint and cursor message see them.
HWND GraphicControl::CreateGraphic(const ControlArgs& place, const CommonArgs& common, std::string_view text) {
    if (hwnd_) return nullptr;
    transparent_ = common.transparent;
    cursor_ = common.cursor;
    Wnd::CreateArgs args;
    args.parent = place.parent;
    args.title = std::string(text);
    // Clipping siblings lets a control brought to the front stay on top of
    // the ones it overlaps.
    args.style = WS_CHILD | WS_CLIPSIBLINGS | place.extraStyle | (place.visible ? WS_VISIBLE : 0);
    args.x = place.x;
    args.y = place.y;
    args.width = place.width;
    args.height = place.height;
    HWND hwnd = Create(args);
    if (!hwnd) return nullptr;
    // The control id is set here after creation, because Wnd::CreateArgs carries no id.
    SetWindowLongPtrA(hwnd, GWLP_ID, static_cast<LONG_PTR>(place.id));
    // Until the pointer comes over the control this only stores the text.
    SetHint(common.hint);
    return hwnd;
}

// An unchanged value does not repaint.
void GraphicControl::SetTransparent(bool transparent) {
    if (transparent_ == transparent) return;
    transparent_ = transparent;
    Repaint();
}

void GraphicControl::SetCursor(HCURSOR cursor) { cursor_ = cursor; }

// An empty hint destroys an existing tooltip. A later hint then creates it again on the next
// pointer message.
void GraphicControl::SetHint(std::string_view hint) {
    hint_ = std::string(hint);
    if (!tooltip_) return;  // made when the pointer first comes
    if (hint_.empty()) {
        DestroyWindow(tooltip_);
        tooltip_ = nullptr;
        return;
    }
    // The tool is found by the same hwnd/uId pair that EnsureHintWindow registered with
    // TTF_IDISHWND.
    TOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    tool.lpszText = hint_.data();
    SendMessageA(tooltip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

bool GraphicControl::EnsureHintWindow() {
    if (tooltip_) return true;
    // There is no tooltip without a hint text or a window. The caller then skips relaying.
    if (hint_.empty() || !hwnd_) return false;
    InitTooltips();
    // The tooltip is a topmost popup owned by the control, so it can show outside the parent's
    // area.
    tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (!tooltip_) return false;
    TOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    // TTF_IDISHWND makes uId the control's handle, so the tool covers its whole client area.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    tool.lpszText = hint_.data();
    // If adding the tool fails, the tooltip window is destroyed so that a later pointer message
    // tries again.
    if (!SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool))) {
        DestroyWindow(tooltip_);
        tooltip_ = nullptr;
    }
    return tooltip_ != nullptr;
}

void GraphicControl::BringToFront() {
    // HWND_TOP raises the control among its siblings only. Position, size and activation are left
    // unchanged.
    if (hwnd_) SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void GraphicControl::Repaint() {
    // bErase is FALSE because PaintTo paints the whole background itself.
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

COLORREF GraphicControl::BackgroundColor() const { return GetSysColor(COLOR_BTNFACE); }

void GraphicControl::PaintParentBackground(HDC dc, const RECT& client) {
    HWND parent = GetParent(hwnd_);
    // What a parent that does not answer WM_PRINTCLIENT would show.
    auto classBrush = parent ? reinterpret_cast<HBRUSH>(GetClassLongPtrA(parent, GCLP_HBRBACKGROUND)) : nullptr;
    // This fill stays when the parent ignores WM_PRINTCLIENT. Without a class brush it falls back
    // to the button-face colour.
    if (classBrush)
        FillRect(dc, &client, classBrush);
    else
        FillColor(dc, client, GetSysColor(COLOR_BTNFACE));
    if (!parent) return;
    POINT origin{0, 0};
    // `origin` becomes the control's top-left in the parent's client coordinates.
    MapWindowPoints(hwnd_, parent, &origin, 1);
    const int saved = SaveDC(dc);
    // The parent paints its whole client area: only our part may land.
    IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
    // For a control at (40, 30) in its parent, the viewport moves by (-40, -30), so the parent's
    // pixel (40, 30) lands at our (0, 0). The clip set just before is in our own coordinates.
    OffsetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
    SendMessageA(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // Restores the clip and viewport before the content is drawn.
    RestoreDC(dc, saved);
}

void GraphicControl::PaintTo(HDC dc) {
    if (!hwnd_ || !dc) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (transparent_)
        PaintParentBackground(dc, client);
    else
        FillColor(dc, client, BackgroundColor());
    // The saved DC keeps whatever PaintContent selects from leaking to the DC's owner, such as a
    // WM_PRINTCLIENT sender.
    const int saved = SaveDC(dc);
    PaintContent(dc, client);
    RestoreDC(dc, saved);
}

// The tooltip only sees the control's mouse messages when they are relayed to it.
void GraphicControl::RelayToHint(UINT msg, WPARAM wParam, LPARAM lParam) {
    // One hint window per control only once it is pointed at: a desktop
    // holds hundreds of controls.
    if (!EnsureHintWindow()) return;
    MSG relayed{};
    relayed.hwnd = hwnd_;
    relayed.message = msg;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    relayed.time = GetMessageTime();
    const DWORD pos = GetMessagePos();
    // Message positions are screen coordinates and can be negative on a monitor left of or above
    // the primary one, so they are sign-extended.
    relayed.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void GraphicControl::OnDestroy() {
    if (tooltip_) DestroyWindow(tooltip_);
    tooltip_ = nullptr;
}

LRESULT GraphicControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Relaying comes first so the tooltip sees every mouse message, including those answered
    // below.
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) RelayToHint(msg, wParam, lParam);
    if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { PaintTo(dc); }, result)) return result;
    switch (msg) {
    case WM_SETCURSOR:
        // Only the client area takes our cursor; other hit-test codes go to the default handling.
        if (LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(cursor_ ? cursor_ : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
        // The class asks for double clicks; a second press is still a press.
        const MouseButton button = msg <= WM_LBUTTONDBLCLK   ? MouseButton::Left
                                   : msg <= WM_RBUTTONDBLCLK ? MouseButton::Right
                                                             : MouseButton::Middle;
        SetCapture(hwnd_);
        if (onMouseDown) onMouseDown(button, PointOf(lParam));
        return 0;
    }
    case WM_MOUSEMOVE:
        // wParam carries the MK_ flags of the buttons held during the move.
        if (onMouseMove) onMouseMove(static_cast<UINT>(wParam), PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const MouseButton button = msg == WM_LBUTTONUP   ? MouseButton::Left
                                   : msg == WM_RBUTTONUP ? MouseButton::Right
                                                         : MouseButton::Middle;
        // Released before the callback, which may open a menu or a message box.
        if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && GetCapture() == hwnd_) ReleaseCapture();
        if (onMouseUp) onMouseUp(button, PointOf(lParam));
        return 0;
    }
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}

// --- PictureBox -----------------------------------------------------------------
HWND PictureBox::Create(const CreateArgs& args) {
    // The fields are set before the window exists so that its first paint uses them. A picture box
    // has an empty window title.
    icon_ = args.icon;
    bitmap_ = args.bitmap;
    stretch_ = args.stretch;
    background_ = args.background;
    return CreateGraphic(args, {args.transparent, args.cursor, args.hint}, {});
}

// Setters always repaint, even when the value is unchanged.
void PictureBox::SetIcon(HICON icon) {
    icon_ = icon;
    Repaint();
}

void PictureBox::SetBitmap(HBITMAP bitmap) {
    bitmap_ = bitmap;
    Repaint();
}

void PictureBox::SetStretch(bool stretch) {
    stretch_ = stretch;
    Repaint();
}

void PictureBox::PaintContent(HDC dc, const RECT& client) { DrawPicture(dc, client, icon_, bitmap_, stretch_); }

COLORREF PictureBox::BackgroundColor() const { return OrSystem(background_, COLOR_BTNFACE); }

// --- TextLabel ------------------------------------------------------------------
TextLabel::~TextLabel() { DropUnderlinedFont(); }

// The label's text is held as the window title, and painting and measuring read it back through
// GetText.
HWND TextLabel::Create(const CreateArgs& args) {
    centred_ = args.centred;
    wordWrap_ = args.wordWrap;
    underline_ = args.underline;
    textColor_ = args.textColor;
    background_ = args.background;
    return CreateGraphic(args, {args.transparent, args.cursor, args.hint}, args.text);
}

// SystemColor may be passed for either colour. It is resolved at paint time through OrSystem.
void TextLabel::SetColors(COLORREF textColor, COLORREF background) {
    textColor_ = textColor;
    background_ = background;
    Repaint();
}

void TextLabel::SetUnderline(bool underline) {
    if (underline_ == underline) return;
    underline_ = underline;
    Repaint();
}

// Only the derived font is deleted. font_ belongs to whoever sent WM_SETFONT.
void TextLabel::DropUnderlinedFont() {
    if (underlinedFont_) DeleteObject(underlinedFont_);
    underlinedFont_ = nullptr;
}

// The underlined copy is built once from the base font's LOGFONT and reused until WM_SETFONT or
// destruction drops it. If GetObjectA or CreateFontIndirectA fails, the text is drawn in the base
// font without underline. Turning underline off keeps the cache for the next time it is turned on.
HFONT TextLabel::DrawingFont() {
    HFONT base = font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (!underline_) return base;
    if (!underlinedFont_) {
        LOGFONTA look{};
        if (GetObjectA(base, sizeof(look), &look)) {
            look.lfUnderline = TRUE;
            underlinedFont_ = CreateFontIndirectA(&look);
        }
    }
    return underlinedFont_ ? underlinedFont_ : base;
}

SIZE TextLabel::MeasureText(int width) {
    // Without a window the result is {width, 0}.
    SIZE size{width, 0};
    if (!hwnd_) return size;
    const std::string text = GetText();
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, DrawingFont());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    // With DT_CALCRECT and a zero bottom, DrawTextA sets the box to the size of the wrapped text.
    // Empty text is not measured and takes one line height from tmHeight.
    RECT box{0, 0, width, 0};
    if (!text.empty())
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  LabelFormat(centred_, wordWrap_) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    // A word longer than the width is not broken: the text needs its length.
    size.cx = std::max<LONG>(width, box.right - box.left);
    size.cy = std::max<LONG>(box.bottom - box.top, metrics.tmHeight);
    return size;
}

void TextLabel::AutoSize(int width) {
    if (!hwnd_) return;
    const SIZE size = MeasureText(width);
    // SWP_NOMOVE keeps the left and top, so only the size changes.
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Repaint();
}

void TextLabel::PaintContent(HDC dc, const RECT& client) {
    const std::string text = GetText();
    DrawLabelText(dc, client, text, DrawingFont(), OrSystem(textColor_, COLOR_WINDOWTEXT), centred_, wordWrap_);
}

COLORREF TextLabel::BackgroundColor() const { return OrSystem(background_, COLOR_BTNFACE); }

void TextLabel::OnDestroy() {
    DropUnderlinedFont();
    GraphicControl::OnDestroy();
}

LRESULT TextLabel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFONT:
        // The low word of lParam is the redraw flag. Dropping the underlined copy makes
        // DrawingFont rebuild it from the new font.
        font_ = reinterpret_cast<HFONT>(wParam);
        DropUnderlinedFont();
        if (LOWORD(lParam)) Repaint();
        return 0;
    case WM_GETFONT:
        // Null when no font was given, even though the system GUI font is drawn then.
        return reinterpret_cast<LRESULT>(font_);
    case WM_SETTEXT: {
        // The default handling stores the new text first. The label paints itself, so it must then
        // be invalidated.
        const LRESULT result = GraphicControl::WndProc(msg, wParam, lParam);
        Repaint();
        return result;
    }
    default:
        return GraphicControl::WndProc(msg, wParam, lParam);
    }
}
