// The floating traffic bar on Win32: the shaped, layered, always-on-top
// window, its two labels, the records and notices it takes, and the list it
// shows under itself.
#include "uFmSuspend.h"

#include "IniFile.h"
#include "ufmClt.h"

#include <vector>

namespace {

// Applied to the whole bar through LWA_ALPHA; 255 would be opaque, so 220 leaves it slightly
// see-through.
constexpr BYTE kBarAlpha = 220;
// Pixels of this colour turn fully transparent under LWA_COLORKEY; RegionOfPicture cuts white out
// with its own 0xFFFFFF test, so both must change together.
constexpr COLORREF kColorKey = RGB(255, 255, 255);
// The labels' font: 12 pixels of the Chinese system font.
constexpr const char* kLabelFace = "\xCB\xCE\xCC\xE5";
// Where the Chinese system font is missing (Wine has none), a face that every
// system has, so the labels do not fall to whatever the font mapper picks.
constexpr const char* kFallbackFace = "Tahoma";
// How often the pointer is looked at while it is on a label, to tell when it leaves.
constexpr UINT kPointerWatchMs = 100;

using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

// Systems without layered windows lack the function; they get an opaque bar.
SetLayeredFn LayeredWindowFunction() {
    // Looked up once and kept; finding it at run time lets the program load where User32 does not
    // export it.
    static const SetLayeredFn function = [] {
        HMODULE user32 = GetModuleHandleA("User32.dll");
        return user32 ? reinterpret_cast<SetLayeredFn>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "SetLayeredWindowAttributes")))
                      : nullptr;
    }();
    return function;
}

// The picture's shape: every pixel that is not the colour key.
HRGN RegionOfPicture(HBITMAP picture, int width, int height) {
    BITMAP info{};
    // A null or empty picture gives no region, and ApplyShape then leaves the window rectangular.
    if (!picture || !GetObjectA(picture, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = info.bmWidth;
    format.bmiHeader.biHeight = -info.bmHeight;  // top-down
    format.bmiHeader.biPlanes = 1;
    // At 32 bits with BI_RGB each pixel is one DWORD whose top byte is unused, hence the 0xFFFFFF
    // mask in the tests below.
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(info.bmWidth) * static_cast<std::size_t>(info.bmHeight));
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, picture, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &format,
                               DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // A short copy gives no shape rather than a partial one.
    if (rows != info.bmHeight) return nullptr;
    // The picture is stretched over the window: runs are scaled with it.
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < info.bmHeight; ++y) {
        const DWORD* line = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(info.bmWidth);
        for (int x = 0; x < info.bmWidth;) {
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < info.bmWidth && (line[x] & 0xFFFFFF) != 0xFFFFFF) ++x;
            // Example: a 100-pixel-wide picture on a 200-pixel window turns the run 10..20 into
            // 20..40, and row 3 of 50 on a 100-pixel height becomes 6..8. Each row's bottom equals
            // the next row's top, so stretched rows meet without gaps.
            HRGN run = CreateRectRgn(start * width / info.bmWidth, y * height / info.bmHeight,
                                     x * width / info.bmWidth, (y + 1) * height / info.bmHeight);
            CombineRgn(shape, shape, run, RGN_OR);
            DeleteObject(run);
        }
    }
    return shape;
}

int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontFaceExists(const char* face, BYTE charset) {
    LOGFONTA wanted{};
    wanted.lfCharSet = charset;
    lstrcpynA(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExA(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The charset follows the face: GB2312 with the Chinese face, the default charset with Tahoma. The
// bar deletes the font in its destructor.
HFONT LabelFont() {
    const bool chinese = FontFaceExists(kLabelFace, GB2312_CHARSET);
    return CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, chinese ? GB2312_CHARSET : DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                       chinese ? kLabelFace : kFallbackFace);
}

// With no settings path the bar is shown; otherwise ClientSet/SpdFrm decides, defaulting to shown
// when the key is absent.
bool SpeedBarSetting(const std::string& farmsIni) {
    if (farmsIni.empty()) return true;
    IniFile farms;
    farms.LoadFromFile(farmsIni);
    return farms.ReadBool("ClientSet", "SpdFrm", true);
}

}  // namespace

// list_ exists from construction but its window only after Create, so the handlers test
// list_->Handle() before using it.
TFmSuspend::TFmSuspend() : list_(std::make_unique<TfmClt>()) {}

TFmSuspend::~TFmSuspend() {
    tmrSpeed_.Stop();
    tmrClt_.Stop();
    pointerWatch_.Stop();
    // A later bar, or none: the block must not keep naming a window that is going.
    if (shareMem_ && hwnd_) shareMem_->ClearHandle(hwnd_);
    // The list and the shared block go before the bar's window, which is then destroyed through
    // the saved handle.
    shareMem_.reset();
    list_.reset();
    if (hwnd_) {
        HWND hwnd = hwnd_;
        Unbind();
        DestroyWindow(hwnd);
    }
    if (picture_) DeleteObject(picture_);
    if (font_) DeleteObject(font_);
}

// Order matters: the picture is loaded before the window so the shape and the first paint can use
// it, and the shared block names the window before SetShown can show it. A false return leaves the
// partial state for the destructor.
bool TFmSuspend::Create(const CreateArgs& args) {
    host_ = args.host;
    HMODULE instance = args.resources ? args.resources : GetModuleHandleA(nullptr);
    // On failure picture_ stays null: Paint fills with the button face colour and the window stays
    // rectangular.
    picture_ = static_cast<HBITMAP>(LoadImageA(instance, "SUSPEND", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));

    const ScreenPoint place =
        BarPlace(args.mainTop, args.mainHeight, GetSystemMetrics(SM_CXSCREEN), SuspendWidth,
                 GetSystemMetrics(SM_CYBORDER), GetSystemMetrics(SM_CYEDGE), GetSystemMetrics(SM_CXHSCROLL));
    Wnd::CreateArgs wa;
    wa.title = TrafficBarWindowTitle;
    wa.style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // WS_EX_LAYERED is set only when SetLayeredWindowAttributes exists, since a layered window is
    // not drawn until its attributes are set; WS_EX_TOOLWINDOW keeps the bar off the taskbar.
    wa.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | (LayeredWindowFunction() ? WS_EX_LAYERED : 0);
    wa.x = place.x;
    wa.y = place.y;
    wa.width = SuspendWidth;
    wa.height = SuspendHeight;
    if (!Wnd::Create(wa)) return false;
    if (SetLayeredFn setLayered = LayeredWindowFunction())
        setLayered(hwnd_, kColorKey, kBarAlpha, LWA_COLORKEY | LWA_ALPHA);
    // The region also clips drawing and clicks, so systems without layering still get the shape.
    ApplyShape();

    font_ = LabelFont();
    // Label 0 shows the sending rate and label 1 the receiving rate, as RefreshLabels writes them.
    for (int i = 0; i < 2; ++i) {
        TextLabel::CreateArgs la;
        la.parent = hwnd_;
        la.x = SuspendLabelLeft;
        la.y = SuspendLabelTops[i];
        la.width = SuspendLabelWidth;
        la.height = SuspendLabelHeight;
        la.wordWrap = false;
        la.transparent = true;
        la.textColor = RGB(0, 0, 0);
        la.text = RateText(0);
        labels_[i].Create(la);
        labels_[i].SetFont(font_);
        // Moves arrive continuously; overLabel_ lets only the first one open the list, and
        // WatchPointer detects when the pointer leaves.
        labels_[i].onMouseMove = [this](UINT, POINT) {
            if (!overLabel_) LabelEnter();
        };
    }

    TfmClt::CreateArgs ca;
    ca.ownProgram = args.ownProgram;
    ca.resources = args.resources;
    if (!list_->Create(ca)) return false;
    list_->setAutoHide = [this](bool on) { SetCltAutoHide(on); };

    tmrSpeed_.SetInterval(SuspendRefreshMs);
    tmrSpeed_.onTick = [this] { RefreshLabels(); };
    tmrSpeed_.Start();
    tmrClt_.SetInterval(CltAutoHideMs);
    // One-shot: it hides the list if visible and stops itself until LabelLeave or the list's
    // setAutoHide starts it again.
    tmrClt_.onTick = [this] {
        if (IsWindowVisible(list_->Handle())) ShowWindow(list_->Handle(), SW_HIDE);
        tmrClt_.Stop();
    };
    pointerWatch_.SetInterval(kPointerWatchMs);
    pointerWatch_.onTick = [this] { WatchPointer(); };

    // Published before it can be shown: a session client may report at once.
    shareMem_ = std::make_unique<TShareMem>();
    shareMem_->SetHandle(hwnd_);
    SetShown(SpeedBarSetting(args.farmsIni));
    return true;
}

void TFmSuspend::ApplyShape() {
    if (HRGN shape = RegionOfPicture(picture_, SuspendWidth, SuspendHeight)) SetRegion(shape, false);
}

void TFmSuspend::SetShown(bool shown) {
    if (shown) {
        // Shown without activation so focus stays where it was; topmost is asserted again so the
        // bar comes above topmost windows raised since.
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else {
        ShowWindow(hwnd_, SW_HIDE);
    }
}

std::string TFmSuspend::LabelText(int index) const {
    return index >= 0 && index < 2 ? labels_[index].GetText() : std::string();
}

void TFmSuspend::RefreshLabels() {
    const TSuspendTotals::Rates rates = totals_.Refresh();
    labels_[0].SetText(RateText(rates.sent));
    labels_[1].SetText(RateText(rates.received));
}

void TFmSuspend::SetCltAutoHide(bool on) {
    if (on)
        tmrClt_.Start();
    else
        tmrClt_.Stop();
}

// Both rectangles are in screen coordinates; ListPlace picks the list's top-left corner, and only
// the position changes.
void TFmSuspend::PlaceList() {
    RECT bar{};
    GetWindowRect(hwnd_, &bar);
    RECT list{};
    GetWindowRect(list_->Handle(), &list);
    const ScreenPoint place = ListPlace(GetSystemMetrics(SM_CXSCREEN), bar.left, bar.top, bar.right - bar.left,
                                        bar.bottom - bar.top, list.right - list.left);
    SetWindowPos(list_->Handle(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFmSuspend::LabelEnter() {
    overLabel_ = true;
    pointerWatch_.Start();
    PlaceList();
    ShowWindow(list_->Handle(), SW_SHOWNOACTIVATE);
    SetWindowPos(list_->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Cancels a countdown started by an earlier leave, which would otherwise hide the list just
    // shown.
    tmrClt_.Stop();
}

void TFmSuspend::LabelLeave() {
    overLabel_ = false;
    pointerWatch_.Stop();
    // While the list keeps itself open, its own MouseLeave starts the countdown later through
    // setAutoHide.
    if (!list_->KeepOpen()) tmrClt_.Start();
}

void TFmSuspend::WatchPointer() {
    POINT pointer{};
    if (!GetCursorPos(&pointer)) return;
    HWND under = WindowFromPoint(pointer);
    // Any other window under the pointer, the bar itself included, counts as leaving the labels.
    if (under != labels_[0].Handle() && under != labels_[1].Handle()) LabelLeave();
}

// Null data or a record that TakeTrafficRecord rejects answers false. Every taken record feeds the
// totals, but only those reported Listed reach the list; true is answered either way.
bool TFmSuspend::WMCopyData(WPARAM wParam, const COPYDATASTRUCT* data) {
    const std::optional<TSessionTraffic> record =
        data ? TakeTrafficRecord(wParam, data->lpData, data->cbData) : std::nullopt;
    if (!record) return false;
    if (totals_.Accept(*record) == RecordUse::Listed) list_->UpdateSession(*record);
    return true;
}

void TFmSuspend::WMClose(WPARAM wParam, LPARAM lParam) {
    std::string key;
    // SessionEndWParam carries a session as a signed 32-bit lParam, SessionEndByWindowWParam a
    // window as unsigned 32 bits; any other wParam is ignored.
    if (wParam == SessionEndWParam) key = NoticeKey(static_cast<std::int32_t>(lParam));
    else if (wParam == SessionEndByWindowWParam) key = WindowRowKey(static_cast<std::uint32_t>(lParam));
    else return;
    if (list_->HasSession(key)) list_->RemoveSession(key);
}

void TFmSuspend::Paint(HDC dc) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    BITMAP info{};
    if (!picture_ || !GetObjectA(picture_, sizeof info, &info)) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, picture_);
    // COLORONCOLOR drops or repeats pixels instead of blending them, so white stays exactly the
    // colour key.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // Selected back before DeleteDC so that the picture can still be deleted in the destructor.
    SelectObject(memory, old);
    DeleteDC(memory);
}

LRESULT TFmSuspend::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { Paint(dc); }, result)) return result;
    switch (msg) {
    case WM_COPYDATA: {
        // Senders do not look at the answer; it tells tests whether the record was taken.
        bool taken = false;
        Guarded("TFmSuspend.WMCopyData",
                [&] { taken = WMCopyData(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam)); });
        return taken ? TRUE : FALSE;
    }
    case WM_CLOSE:
        // No WM_CLOSE closes the bar; wParam 2 is a session's end.
        Guarded("TFmSuspend.WMClose", [&] { WMClose(wParam, lParam); });
        return 0;
    case WM_MOVE:
        if (list_->Handle()) PlaceList();
        break;
    case WM_SHOWWINDOW:
        if (!wParam && list_->Handle() && IsWindowVisible(list_->Handle())) ShowWindow(list_->Handle(), SW_HIDE);
        break;
    case WM_LBUTTONDOWN:
        StartDragMove();
        return 0;
    case WM_LBUTTONDBLCLK:
        if (host_.showMainWindow) host_.showMainWindow();
        return 0;
    case WM_RBUTTONUP: {
        // Client coordinates come as signed 16-bit values, negative left of or above the client
        // area, and are converted to screen coordinates for the menu.
        POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(hwnd_, &screen);
        if (host_.popupStartMenu) host_.popupStartMenu(screen);
        return 0;
    }
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}
