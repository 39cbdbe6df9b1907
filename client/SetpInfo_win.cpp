/*
 * Builds and drives the connection progress window: a centred popup with a header, a white picture
 * panel with a coloured line under it, a status label, a bar and a Cancel button. StepProgress
 * holds the animation, SetProgress restarts it with the timer, and each tick pushes the clamped
 * position to the bar until Tick reports the end. ShowStep switches to the compact look once, and
 * compact_ is never cleared. Cancel and every close request go to the owner as WM_CLOSE, so this
 * window is only ever hidden.
 */
#include "SetpInfo.h"

#include <windows.h>
#include <commctrl.h>

#include "FormLook_win.h"

namespace {
constexpr int kWidth = 309;
constexpr int kHeight = 178;
constexpr int kPanelHeight = 56;
constexpr int kBarLineHeight = 5;
constexpr int kMargin = 16;
constexpr int kBarWidth = 210;
constexpr int kBarTop = 118;
constexpr int kBarHeight = 16;

// A function-local static, so it is made on first use and then handed out by every erase and
// static-colour message; it is never deleted.
HBRUSH CompactBrush() {
    static const HBRUSH brush = CreateSolidBrush(CompactStepColor);
    return brush;
}
}  // namespace

TfrmStepInfo::TfrmStepInfo() : timer_(StepTimerIntervalMs) { timer_.onTick = [this] { Timer1Timer(); }; }

// The timer stops before the window goes, so no tick reaches a torn-down form. The bitmap is
// deleted only after Destroy.
TfrmStepInfo::~TfrmStepInfo() {
    timer_.Stop();
    Destroy();
    if (stepImage_) DeleteObject(stepImage_);
}

bool TfrmStepInfo::CreateForm() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    look_ = std::make_unique<FormLook>();

    // The frame grows from the 309x178 client size by the style's borders and is then centred in
    // the work area. For a 1920-wide work area at 0 and a 311-wide frame, x = (1920 - 311) / 2 =
    // 804.
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    CreateArgs args;
    args.style = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame{0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&frame, args.style, FALSE, 0);
    args.width = frame.right - frame.left;
    args.height = frame.bottom - frame.top;
    args.x = work.left + (work.right - work.left - args.width) / 2;
    args.y = work.top + (work.bottom - work.top - args.height) / 2;
    if (!Create(args)) return false;

    const int panelTop = FormLook::HeaderHeight;
    Label::CreateArgs image1;
    image1.parent = hwnd_;
    image1.x = 8;
    image1.y = panelTop;
    image1.width = kWidth - 56;
    image1.height = kPanelHeight - kBarLineHeight;
    image1.extraStyle = SS_BITMAP | SS_CENTERIMAGE;
    // Shown only with a picture: an empty picture control leaves its area
    // unpainted, a dark block on the white panel.
    image1.visible = false;
    image1_.Create(image1);

    Label::CreateArgs image2;
    image2.parent = hwnd_;
    image2.x = kWidth - 8 - 32;
    // Centres the 32-pixel icon in the panel: (56 - 32) / 2 = 12 pixels below the header.
    image2.y = panelTop + (kPanelHeight - 32) / 2;
    image2.width = image2.height = 32;
    image2.extraStyle = SS_ICON;
    image2_.Create(image2);
    SendMessageA(image2_.Handle(), STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_APPLICATION)), 0);

    Label::CreateArgs status;
    status.parent = hwnd_;
    status.id = StepInfoStatusId;
    status.x = kMargin;
    status.y = panelTop + kPanelHeight + 10;
    status.width = kWidth - 2 * kMargin;
    status.height = 20;
    status.extraStyle = SS_NOPREFIX | SS_ENDELLIPSIS;
    stTxtInfo_.Create(status);

    progressBar1_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, kMargin, kBarTop,
                                    kBarWidth, kBarHeight, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(StepInfoBarId)),
                                    GetModuleHandleA(nullptr), nullptr);
    // The bar's range is 0..StepBarMaximum, the same range BarPosition clamps to, so a position
    // past the limit never reaches the control out of range.
    SendMessageA(progressBar1_, PBM_SETRANGE32, 0, StepBarMaximum);

    Button::CreateArgs cancel;
    cancel.parent = hwnd_;
    cancel.id = IDCANCEL;
    // The button fills the space right of the bar: x = 16 + 210 + 8 = 234, and width = 309 - 234 -
    // 16 = 59.
    cancel.x = kMargin + kBarWidth + 8;
    cancel.y = kBarTop - 5;
    cancel.width = kWidth - cancel.x - kMargin;
    cancel.height = 25;
    cancel.text = "Cancel";
    btnCancel_.Create(cancel);
    btnCancel_.onClick = [this] { btnCancelClick(); };

    look_->ApplyFontToChildren(hwnd_);
    return true;
}

void TfrmStepInfo::SetHeaderCaption(std::string_view caption) {
    caption_ = caption;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void TfrmStepInfo::SetCancelCaption(std::string_view caption) { btnCancel_.SetText(caption); }

void TfrmStepInfo::SetStatusText(std::string_view text) { stTxtInfo_.SetText(text); }

bool TfrmStepInfo::LoadStepImage(const std::string& path) {
    if (path.empty()) return false;
    // A file that fails to load leaves the current picture and its visibility unchanged. The old
    // bitmap is deleted only once the control holds the new one.
    auto* bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!bitmap) return false;
    SendMessageA(image1_.Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    if (stepImage_) DeleteObject(stepImage_);
    stepImage_ = bitmap;
    image1_.SetVisible(true);
    return true;
}

void TfrmStepInfo::SetProgress(int position, int step, int limit) {
    // Stopping first keeps a tick of the old animation from landing on the new values.
    timer_.Stop();
    progress_.Set(position, step, limit);
    SendMessageA(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(progress_.BarPosition()), 0);
    timer_.Start();
    if (hwnd_) UpdateWindow(hwnd_);
}

void TfrmStepInfo::SetBarPosition(int position) {
    // The running animation goes on, and its next tick continues from this position.
    progress_.SetPosition(position);
    SendMessageA(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(progress_.BarPosition()), 0);
}

void TfrmStepInfo::Close() {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

int TfrmStepInfo::BarPosition() const {
    return progressBar1_ ? static_cast<int>(SendMessageA(progressBar1_, PBM_GETPOS, 0, 0)) : 0;
}

void TfrmStepInfo::Timer1Timer() {
    // Tick returns false for past the limit, a non-positive step or overflow. The bar keeps its
    // last position.
    if (!progress_.Tick()) {
        timer_.Stop();
        return;
    }
    SendMessageA(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(progress_.BarPosition()), 0);
    UpdateWindow(progressBar1_);
}

void TfrmStepInfo::ShowStep(std::string_view stepName) {
    if (!hwnd_) return;
    ShowWindow(hwnd_, SW_HIDE);
    if (IsCompactStep(stepName) && !compact_) {
        compact_ = true;
        // Dropping WS_SYSMENU removes the close box. SWP_FRAMECHANGED below makes the frame take
        // the new style.
        SetWindowLongPtrA(hwnd_, GWL_STYLE, GetWindowLongPtrA(hwnd_, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_SYSMENU));
        image2_.SetVisible(false);
        btnCancel_.SetVisible(false);
        RECT c{};
        GetClientRect(hwnd_, &c);
        // The bar widens to the client width less both margins, taking the hidden Cancel button's
        // place.
        MoveWindow(progressBar1_, kMargin, kBarTop, c.right - 2 * kMargin, kBarHeight, TRUE);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TfrmStepInfo::btnCancelClick() {
    if (owner_) SendMessageA(owner_, WM_CLOSE, 0, 0);
}

bool TfrmStepInfo::OnClose() {
    // Only the main form ends the connection; closing this window alone would
    // leave a session without its progress.
    btnCancelClick();
    return true;
}

LRESULT TfrmStepInfo::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND: {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            RECT c{};
            GetClientRect(hwnd_, &c);
            // The background is grey 238 when compact and button face otherwise. Over it go the
            // white panel, the coloured line along the panel's bottom, and the header.
            FillRect(dc, &c, compact_ ? CompactBrush() : GetSysColorBrush(COLOR_BTNFACE));
            RECT panel{0, FormLook::HeaderHeight, c.right, FormLook::HeaderHeight + kPanelHeight};
            FillRect(dc, &panel, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            RECT line{8, panel.bottom - kBarLineHeight, c.right - 8, panel.bottom};
            HBRUSH lineBrush = CreateSolidBrush(StepBarLineColor);
            FillRect(dc, &line, lineBrush);
            DeleteObject(lineBrush);
            if (look_) look_->PaintHeader(dc, c.right, caption_);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            const HWND control = reinterpret_cast<HWND>(lParam);
            // Both panel pictures get white behind them to match the panel. Other static text is
            // drawn transparent over the form's own background brush.
            if (control == image1_.Handle() || control == image2_.Handle()) {
                SetBkColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            }
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(compact_ ? CompactBrush() : GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_LBUTTONDOWN:
            FormLook::DragByHeader(*this, lParam);
            return 0;
        default: break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}
