/*
 * Shows the message box on Windows: a borderless popup with a painted header, the message with an
 * optional icon, and OK and close buttons. It also has a link that folds out a read-only details
 * memo and a help link shown only when a help host is configured. ShowClientMessage creates the
 * form, fills it and runs its own modal loop. Every way out goes through EndWith, whose first
 * result ends the loop, and the box then destroys itself and returns that result. The computer
 * name and IP list are gathered anew for each box.
 */
#include "UnitKelMessageBox.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "Controls.h"
#include "DebugLog.h"
#include "FormLook_win.h"
#include "IniFile.h"
#include "LanguageStyle.h"
#include "ProgramFolder.h"
#include "ThreadModal.h"
#include "UnitRdpClient.h"
#include "Wnd.h"

std::string GetLocalComputerName() {
    char name[16] = {};
    DWORD size = sizeof name;
    // The buffer takes 15 characters and the terminator. A longer name makes the call fail and
    // gives empty text, and on success size holds the count without the terminator.
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string GetLocalIpList() {
    WSADATA wsa;
    // Winsock is started and cleaned up around each call, and a failed start gives empty text.
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return {};
    std::vector<std::string> addresses;
    char host[256] = {};
    // Passing one byte less than the buffer keeps a terminator even for a name that fills it.
    if (gethostname(host, sizeof host - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // With a socket type in the hints, each address comes once rather than once per protocol.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                char text[INET_ADDRSTRLEN] = {};
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) addresses.emplace_back(text);
            }
            freeaddrinfo(found);
        }
    }
    WSACleanup();
    return JoinIpList(addresses);
}

namespace {

constexpr int kWidth = 432;
constexpr int kHeight = 324;
constexpr int kMemoHeight = 152;

// The help page's host is deployment data: [KelClient] HelpHost of
// "KelClient.ini" beside the program.
std::string HelpPageUrl() {
    // With no program folder the file is not read, and the empty default yields no help page.
    const std::string folder = ProgramFolder();
    IniFile ini;
    if (!folder.empty()) ini.LoadFromFile(folder + "KelClient.ini");
    return OnlineHelpUrl(ini.ReadString("KelClient", "HelpHost", ""));
}

HICON BoxIconPicture(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Warning: return LoadIcon(nullptr, IDI_WARNING);
        case BoxIcon::Users: return LoadIcon(nullptr, IDI_INFORMATION);
        case BoxIcon::Error: return LoadIcon(nullptr, IDI_ERROR);
        case BoxIcon::None: break;
    }
    return nullptr;
}

class TfrmKelMessageBox : public Wnd {
public:
    bool CreateForm() {
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        CreateArgs args;
        args.style = WS_POPUP | WS_BORDER | WS_CLIPCHILDREN;
        // Its own taskbar button although the application window is a tool window.
        args.exStyle = WS_EX_APPWINDOW;
        RECT frame{0, 0, kWidth, kHeight};
        // AdjustWindowRectEx turns the wanted client size into the outer size, which is centred in
        // the work area. frameExtra_ keeps the difference for ResizeClient, 2 with a one-pixel
        // border.
        AdjustWindowRectEx(&frame, args.style, FALSE, args.exStyle);
        args.width = frame.right - frame.left;
        args.height = frame.bottom - frame.top;
        args.x = work.left + (work.right - work.left - args.width) / 2;
        args.y = work.top + (work.bottom - work.top - args.height) / 2;
        if (!Create(args)) return false;
        frameExtra_ = args.height - kHeight;
        FormCreate();
        return true;
    }

    void Fill(std::string_view text, std::string_view caption, const TKELFile* kel, int icon, std::string_view detail) {
        caption_ = BoxCaption(caption);
        SetText(caption_);
        lblText_.SetText(text);
        const BoxIconLayout layout = IconLayoutFor(icon);
        if (layout.picture) {
            // The icon is set before the glyph's visibility is decided, and the glyph stays hidden
            // for layouts without a picture.
            SendMessageA(gphMsg_.Handle(), STM_SETICON, reinterpret_cast<WPARAM>(BoxIconPicture(*layout.picture)), 0);
        }
        gphMsg_.SetVisible(layout.picture.has_value());
        lblText_.SetBounds(layout.textLeft, 40, layout.textWidth, 57);
        const ClientMachineInfo machine{GetLocalComputerName(), GetLocalIpList(), GetClientFingerprint()};
        mmoDetail_.SetText("");
        mmoDetail_.SetText(JoinDetailLines(MessageDetailLines(text, kel, machine, detail)));
    }

    int RunModal() {
        InvalidateRect(hwnd_, nullptr, TRUE);
        {
            const ThreadWindowsDisabled others(hwnd_);
            ShowWindow(hwnd_, SW_SHOW);
            SetForegroundWindow(hwnd_);
            BringWindowToTop(hwnd_);
            btnOK_.Focus();
            AddModelessDialog(hwnd_);
            // The loop runs until EndWith records a result.
            PumpUntil([this] { return result_ != 0; }, INFINITE);
            RemoveModelessDialog(hwnd_);
            // Enabled again before the box goes, so that the activation
            // returns to them.
        }
        Destroy();
        // A loop that ends with no result still answers IDCANCEL.
        return result_ == 0 ? IDCANCEL : result_;
    }

private:
    void FormCreate() {
        const HWND self = hwnd_;
        Button::CreateArgs close;
        close.parent = self;
        close.id = KelMsgCloseId;
        // The close button sits 4 pixels in from the top and right edges: x = 432 - 20 = 412, 16
        // wide.
        close.x = kWidth - 20;
        close.y = 4;
        close.width = close.height = 16;
        close.text = "x";
        close.extraStyle = BS_FLAT;
        btnClose_.Create(close);
        btnClose_.onClick = [this] { EndWith(IDCANCEL); };

        Label::CreateArgs glyph;
        glyph.parent = self;
        glyph.id = KelMsgGlyphId;
        glyph.x = 16;
        glyph.y = 40;
        glyph.width = glyph.height = 32;
        glyph.extraStyle = SS_ICON;
        gphMsg_.Create(glyph);

        Label::CreateArgs text;
        text.parent = self;
        text.id = KelMsgTextId;
        text.x = 64;
        text.y = 40;
        text.width = 353;
        text.height = 57;
        text.extraStyle = SS_NOPREFIX;
        lblText_.Create(text);

        Button::CreateArgs ok;
        ok.parent = self;
        ok.id = KelMsgOkId;
        ok.x = (kWidth - 80) / 2;
        ok.y = 112;
        ok.width = 80;
        ok.height = 25;
        ok.isDefault = true;
        ok.text = CurrentTextOr("KelMsg_Ok", "OK");
        btnOK_.Create(ok);
        btnOK_.onClick = [this] { EndWith(IDOK); };

        showDetailText_ = CurrentTextOr("KelMsg_ShowDetail", "Details");
        LinkLabel::CreateArgs details;
        details.parent = self;
        details.id = KelMsgDetailLinkId;
        details.x = 16;
        details.y = 148;
        details.width = 190;
        details.height = 16;
        details.text = DetailLinkCaption(showDetailText_, false);
        lnkShowDetailed_.Create(details);
        lnkShowDetailed_.onClick = [this] { lnkShowDetailedClick(); };

        helpUrl_ = HelpPageUrl();
        LinkLabel::CreateArgs help;
        help.parent = self;
        help.id = KelMsgHelpLinkId;
        // Right-aligned with a 16-pixel margin: x = 432 - 16 - 190 = 226.
        help.x = kWidth - 16 - 190;
        help.y = 148;
        help.width = 190;
        help.height = 16;
        help.extraStyle = SS_RIGHT;
        help.visible = !helpUrl_.empty();
        help.text = CurrentTextOr("KelMsg_OnlineHelp", "Online help");
        lnkAskOmbrel_.Create(help);
        lnkAskOmbrel_.onClick = [this] { lnkAskOmbrelClick(); };

        Edit::CreateArgs memo;
        memo.parent = self;
        memo.id = KelMsgDetailMemoId;
        memo.x = 0;
        // The memo is made at the bottom of the full height, then hidden. The client is cut to 324
        // - 152 = 172, and ResizeClient moves the memo to y = 20, out of view until it is shown.
        memo.y = kHeight - kMemoHeight;
        memo.width = kWidth;
        memo.height = kMemoHeight;
        memo.multiLine = true;
        memo.readOnly = true;
        memo.extraStyle = WS_VSCROLL;
        mmoDetail_.Create(memo);

        look_.ApplyFontToChildren(self);
        mmoDetail_.SetVisible(false);
        ResizeClient(kHeight - kMemoHeight);
    }

    void ResizeClient(int clientHeight) {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        // The outer width stays, and the height is the client height plus the frame. The memo is
        // moved so that its bottom meets the client's bottom.
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, clientHeight + frameExtra_,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        mmoDetail_.SetBounds(0, clientHeight - kMemoHeight, kWidth, kMemoHeight);
    }

    int ClientHeight() const {
        RECT c{};
        GetClientRect(hwnd_, &c);
        return c.bottom;
    }

    void lnkShowDetailedClick() {
        const bool shown = mmoDetail_.IsVisible();
        // Hiding shrinks after the memo goes, and showing grows before the memo appears, so the
        // memo is always placed at the new bottom before it is visible. From 172, the client
        // becomes 324 and back.
        if (shown) {
            mmoDetail_.SetVisible(false);
            ResizeClient(ClientHeight() - kMemoHeight);
        } else {
            ResizeClient(ClientHeight() + kMemoHeight);
            mmoDetail_.SetVisible(true);
        }
        lnkShowDetailed_.SetText(DetailLinkCaption(showDetailText_, !shown));
    }

    void lnkAskOmbrelClick() {
        if (helpUrl_.empty()) return;
        const auto code = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", helpUrl_.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteA reports failure with a value of 32 or less; a failure is only logged.
        if (code <= 32) WriteDebugLog(DebugCategory::Main, "The online help page could not be opened");
    }

    void EndWith(int result) {
        // Only the first result counts; later clicks or keys while the loop winds down change
        // nothing.
        if (result_ == 0) result_ = result;
    }

    bool OnCommand(int id, int, HWND) override {
        // The dialog keys of the loop: Enter and Esc.
        if (id == IDOK || id == IDCANCEL) {
            EndWith(id);
            return true;
        }
        return false;
    }

    bool OnClose() override {
        // A close request ends the loop with IDCANCEL, like the close button.
        EndWith(IDCANCEL);
        return true;
    }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
            case WM_ERASEBKGND: {
                RECT c{};
                GetClientRect(hwnd_, &c);
                // The whole background gets the button face colour, and the header is drawn over
                // it with the caption.
                FillRect(reinterpret_cast<HDC>(wParam), &c, GetSysColorBrush(COLOR_BTNFACE));
                look_.PaintHeader(reinterpret_cast<HDC>(wParam), c.right, caption_);
                return TRUE;
            }
            case WM_CTLCOLORSTATIC: {
                const HWND control = reinterpret_cast<HWND>(lParam);
                // A read-only edit also asks through WM_CTLCOLORSTATIC, so the memo is left to the
                // default colours.
                if (control == mmoDetail_.Handle()) break;
                const HDC dc = reinterpret_cast<HDC>(wParam);
                SetBkMode(dc, TRANSPARENT);
                if (control == lnkShowDetailed_.Handle() || control == lnkAskOmbrel_.Handle())
                    SetTextColor(dc, LinkColor);
                // Labels draw transparently on the face colour, and the two links get LinkColor.
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            case WM_LBUTTONDOWN:
                // With no system caption, a left press on the form itself goes to
                // FormLook::DragByHeader and not to the default procedure.
                FormLook::DragByHeader(*this, lParam);
                return 0;
            default: break;
        }
        return Wnd::WndProc(msg, wParam, lParam);
    }

    FormLook look_;
    std::string caption_;
    std::string showDetailText_;
    std::string helpUrl_;
    int frameExtra_ = 0;
    int result_ = 0;
    Button btnClose_;
    Label gphMsg_;
    Label lblText_;
    Button btnOK_;
    LinkLabel lnkShowDetailed_;
    LinkLabel lnkAskOmbrel_;
    Edit mmoDetail_;
};

}  // namespace

int ShowClientMessage(std::string_view text, std::string_view caption, const TKELFile* kel, int icon,
                      std::string_view detail) {
    TfrmKelMessageBox box;
    // A form that cannot be made counts as closed with IDCANCEL.
    if (!box.CreateForm()) return IDCANCEL;
    box.Fill(text, caption, kel, icon, detail);
    return box.RunModal();
}
