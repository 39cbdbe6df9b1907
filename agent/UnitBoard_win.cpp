// The board window on Win32: a header panel that drags the window, its close
// button, and the platform's web-browser control hosted by class id below
// the header.
#include "UnitBoard.h"

#include "ActiveXHost.h"
#include "HeaderPanel.h"
#include "WebBrowserIds.h"
#include "Wnd.h"

// Owns the popup window, its header panel and the browser host; each public TfrmBoard call reaches
// the window through this class.
class TfrmBoard::Form : public Wnd {
public:
    bool Build(HWND owner, HICON closeGlyph) {
        RECT frame{0, 0, BoardClientWidth, BoardClientHeight};
        const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
        const DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
        // Turns the wanted client size into the outer window size for this style, so the client
        // area stays 581 by 388.
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        Wnd::CreateArgs args;
        args.parent = owner;
        args.title = "frmBoard";
        args.style = style;
        args.exStyle = exStyle;
        args.width = frame.right - frame.left;
        args.height = frame.bottom - frame.top;
        // The middle of the work area, where the user looks first.
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // Centres within the work area: a work area 1920 wide with a window 581 wide gives x =
        // (1920 - 581) / 2 = 669.
        args.x = work.left + (work.right - work.left - args.width) / 2;
        args.y = work.top + (work.bottom - work.top - args.height) / 2;
        if (!Create(args)) return false;

        HeaderPanel::CreateArgs panel;
        panel.parent = hwnd_;
        panel.width = BoardClientWidth;
        panel.height = BoardClientHeight;
        panel.headerHeight = BoardHeaderHeight;
        panel.closeGlyph = closeGlyph;
        panel.closeHint = "btnClose";
        // Centres the close button vertically in the header: the same gap of (BoardHeaderHeight -
        // CloseSize) / 2 is left above and below it.
        panel.closeMargin = (BoardHeaderHeight - HeaderPanel::CloseSize) / 2;
        // The panel covers the whole client area, with the header strip on top.
        hpnlBoard_.Create(panel);
        // Closing only hides the window, so the browser control and its page are kept for the next
        // Show.
        hpnlBoard_.onClose = [this] { ShowWindow(hwnd_, SW_HIDE); };
        return true;
    }

    void Navigate(const std::string& address) {
        // The browser host is made on the first call only, inside the panel and below the header;
        // later calls reuse it and just load the new address.
        if (!wbBoard_) {
            const RECT area{0, BoardHeaderHeight, BoardClientWidth, BoardClientHeight};
            wbBoard_ = ActiveXHost::Create(hpnlBoard_.Handle(), webbrowsercontrol::kClsid, area);
        }
        // Calls the control's own Navigate method through its dispatch interface, with the address
        // as a string.
        wbBoard_->Dispatch().Call("Navigate", {Variant::Str(address)});
    }

    HeaderPanel hpnlBoard_;  // with the close button btnClose

protected:
    // A system close is handled like the header's close button: the window is hidden, not
    // destroyed.
    bool OnClose() override {
        ShowWindow(hwnd_, SW_HIDE);
        return true;
    }

private:
    // Released before the panel that holds its window.
    std::unique_ptr<ActiveXHost> wbBoard_;
};

// The form object exists from construction, so form_ is valid in every method; its window exists
// only after Create succeeds.
TfrmBoard::TfrmBoard() : form_(std::make_unique<Form>()) {}
TfrmBoard::~TfrmBoard() = default;

bool TfrmBoard::Create(HWND owner, HICON closeGlyph) { return form_->Build(owner, closeGlyph); }
HWND TfrmBoard::Handle() const { return form_->Handle(); }
void TfrmBoard::Navigate(const std::string& address) { form_->Navigate(address); }

// Restores the window if it was hidden or minimised, then brings it in front of other windows.
void TfrmBoard::Show() {
    ShowWindow(form_->Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(form_->Handle());
}

void TfrmBoard::SetCaption(const std::string& caption) { form_->hpnlBoard_.SetCaption(caption); }
void TfrmBoard::SetHeaderFont(HFONT font) { form_->hpnlBoard_.SetHeaderFont(font); }
