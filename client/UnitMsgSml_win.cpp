#include "UnitMsgSml.h"

#include <windows.h>

#include <stdexcept>

#include "DebugLog.h"
#include "RemoteIcon.h"
#include "Wnd.h"

namespace {

// The system's request to pop the window menu up from the taskbar button.
constexpr UINT WM_POPUPSYSTEMMENU = 0x313;
// Posted to ourselves once the window menu has opened.
constexpr UINT WM_AFTERMENUSHOW = 0x499;

// One seamless handler per process: the proxy windows' class procedure
// reaches it here.
TMsgSml* gSml = nullptr;
// Proxy window procedures on the stack: while one runs, no proxy is freed.
int gProxyProcDepth = 0;
// The taskbar click that opened the window menu.
LPARAM gMenuPoint = 0;

LRESULT CALLBACK SmlProxyWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

std::string ProxyClassName(std::int64_t serverHandle) { return "TKel" + std::to_string(serverHandle); }

std::int64_t HandleValue(HWND window) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window)); }

void SmlLog(std::string_view text) { WriteDebugLog(DebugCategory::Sml, text); }

std::uint64_t CursorData() {
    POINT p{};
    GetCursorPos(&p);
    return SmlPointData(p.x, p.y);
}

void ReleaseHeldCapture() {
    if (GetCapture()) ReleaseCapture();
}

// The local window menu is opened at the screen's corner only to be hidden:
// the remote one is what the user gets.
HWND FindMenuWindowNear() {
    static constexpr POINT kCorners[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (POINT p : kCorners) {
        HWND w = WindowFromPoint(p);
        if (w && static_cast<std::uint32_t>(GetWindowLongA(w, GWL_STYLE)) == kSmlPopupMenuStyle) return w;
    }
    return nullptr;
}

void HideMenuWindow(HWND menu) {
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    if (empty && !SetWindowRgn(menu, empty, TRUE)) DeleteObject(empty);
    ShowWindow(menu, SW_HIDE);
}

class SmlProxy final : public SmlProxyWindow {
public:
    SmlProxy(std::string className, HICON icon) : className_(std::move(className)), icon_(icon) {}
    ~SmlProxy() override {
        // A handle whose window the user closed may belong to another window now.
        if (window_ && !gone_ && IsWindow(window_)) DestroyWindow(window_);
        // Fails harmlessly while a newer window of the same remote handle uses the class.
        UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
        if (icon_) DestroyIcon(icon_);
    }

    void Attach(HWND window) {
        window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    void MarkGone() { gone_ = true; }

    std::int64_t Handle() const override { return HandleValue(window_); }
    bool Exists() const override { return !gone_ && window_ && IsWindow(window_); }
    void SetTitle(const std::string& title) override { SetWindowTextA(window_, title.c_str()); }
    void Show(bool show) override { ShowWindow(window_, show ? SW_SHOW : SW_HIDE); }
    bool IsActive() const override { return GetActiveWindow() == window_; }
    void ActivateWindowAbove() override {
        if (HWND above = GetWindow(window_, GW_HWNDPREV)) SetForegroundWindow(above);
    }

private:
    std::string className_;
    HICON icon_ = nullptr;
    HWND window_ = nullptr;
    bool gone_ = false;
};

}  // namespace

class SmlLocalDesktop final : public SmlDesktop {
public:
    explicit SmlLocalDesktop(TMsgSml::Host& host)
        : host_(host), screenWidth_(GetSystemMetrics(SM_CXSCREEN)), screenHeight_(GetSystemMetrics(SM_CYSCREEN)) {}
    ~SmlLocalDesktop() override {
        if (badge_) DestroyIcon(badge_);
    }

    void SetBadge(HICON icon) {
        if (badge_) DestroyIcon(badge_);
        badge_ = icon ? CopyIcon(icon) : nullptr;
    }

    std::shared_ptr<void> LoadRemoteIcon(std::string_view iconBytes) override {
        // The taskbar's size, not the file's largest image: the badge is
        // drawn for that size and must sit in the picture's corner.
        HICON icon = CreateRemoteIcon(iconBytes, GetSystemMetrics(SM_CXICON));
        if (!icon) throw std::runtime_error("the window's icon cannot be loaded");
        return std::shared_ptr<void>(icon, [](void* p) { DestroyIcon(static_cast<HICON>(p)); });
    }

    std::unique_ptr<SmlProxyWindow> CreateProxyWindow(std::int64_t serverHandle, const std::string& title,
                                                      const std::shared_ptr<void>& remoteIcon) override {
        HICON icon = remoteIcon ? MakeOverlayIcon(static_cast<HICON>(remoteIcon.get())) : nullptr;
        auto proxy = std::make_unique<SmlProxy>(ProxyClassName(serverHandle), icon);
        const std::string className = ProxyClassName(serverHandle);
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSEXA existing{};
        existing.cbSize = sizeof existing;
        if (GetClassInfoExA(instance, className.c_str(), &existing)) UnregisterClassA(className.c_str(), instance);

        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = SmlProxyWndProc;
        wc.hInstance = instance;
        wc.hIcon = icon;
        wc.hIconSm = icon;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = className.c_str();
        // A window of the last proxy of this remote handle may still be going
        // away and hold the old class, which serves as well.
        const bool classTaken = !RegisterClassExA(&wc);
        if (classTaken && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

        HWND window = CreateWindowExA(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, className.c_str(), title.c_str(),
                                      WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                      nullptr, nullptr, instance, nullptr);
        if (!window) return nullptr;
        proxy->Attach(window);
        if (classTaken) {
            // The class still names the old proxy's icon, which goes with it.
            SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
            SetClassLongPtrA(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(icon));
        }
        if (icon) {
            SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
        // Nothing of it is drawn: only its taskbar button is seen.
        HRGN empty = CreateRectRgn(0, 0, 0, 0);
        if (empty && !SetWindowRgn(window, empty, TRUE)) DeleteObject(empty);
        ShowWindow(window, SW_SHOW);
        return proxy;
    }

    void ForceMainForeground() override { ForceForegroundWindow(host_.MainWindow()); }

    void SetMainRegion(const std::vector<SmlRect>& rects) override {
        HWND main = host_.MainWindow();
        if (!main) return;
        HRGN region = rects.empty() ? nullptr
                                    : CreateRectRgn(rects[0].left, rects[0].top, rects[0].right, rects[0].bottom);
        if (!region) region = CreateRectRgn(0, 0, screenWidth_, screenHeight_);
        if (!region) return;
        for (std::size_t i = 1; i < rects.size(); ++i) {
            HRGN part = CreateRectRgn(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
            if (!part) continue;
            CombineRgn(region, region, part, RGN_OR);
            DeleteObject(part);
        }
        if (!SetWindowRgn(main, region, TRUE)) DeleteObject(region);
    }

    void Dispose(std::unique_ptr<SmlProxyWindow> proxy) override {
        if (gProxyProcDepth == 0) return;  // freed here, with nothing of it on the stack
        std::shared_ptr<SmlProxyWindow> later(std::move(proxy));
        DeferCall([later]() mutable { later.reset(); });
    }

    void Defer(std::function<void()> fn) override { DeferCall(std::move(fn)); }

private:
    // The remote icon with the product's badge over it, as the taskbar shows
    // it: both at the remote icon's size, its transparency kept.
    HICON MakeOverlayIcon(HICON remote) { return BadgedIcon(remote, badge_); }

    TMsgSml::Host& host_;
    int screenWidth_;
    int screenHeight_;
    HICON badge_ = nullptr;
};

namespace {

LRESULT CALLBACK SmlProxyWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCDESTROY) {
        if (auto* proxy = reinterpret_cast<SmlProxy*>(GetWindowLongPtrA(window, GWLP_USERDATA))) proxy->MarkGone();
    }
    ++gProxyProcDepth;
    LRESULT result = 0;
    bool handled = false;
    Guarded("TMsgSml.DummyWindowCallbackProc", [&] {
        result = gSml ? gSml->DummyWindowCallbackProc(window, msg, wParam, lParam)
                      : DefWindowProcA(window, msg, wParam, lParam);
        handled = true;
    });
    --gProxyProcDepth;
    return handled ? result : DefWindowProcA(window, msg, wParam, lParam);
}

}  // namespace

TMsgSml::TMsgSml(Host& host)
    : TMsgBase(host, std::string(kChannelCsml), std::string(kTagSeamless)),
      host_(host),
      ownDesktop_(std::make_unique<SmlLocalDesktop>(host)),
      desktop_(*ownDesktop_),
      list_([this](std::unique_ptr<SmlProxyWindow> proxy) { desktop_.Dispose(std::move(proxy)); }),
      self_(std::make_shared<TMsgSml*>(this)) {
    localDesktop_ = static_cast<SmlLocalDesktop*>(ownDesktop_.get());
    gSml = this;
}

void TMsgSml::UnbindProxyProcedure() {
    if (gSml == this) gSml = nullptr;
}

void TMsgSml::SetOverlayIcon(HICON icon) {
    if (localDesktop_) localDesktop_->SetBadge(icon);
}

LRESULT TMsgSml::DummyWindowCallbackProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    static constexpr std::string_view kLead = "[TMsgSml.DummyWindowCallbackProc]";
    // "出发了": fired
    static constexpr std::string_view kFired = "\xB3\xF6\xB7\xA2\xC1\xCB";
    auto logFired = [&](std::string_view what) {
        SmlLog(std::string(kLead) + std::string(what) + std::string(kFired));
    };
    std::optional<std::uint16_t> command;
    std::uint64_t data = 0;
    LPARAM passed = lParam;

    switch (msg) {
    case WM_POPUPSYSTEMMENU:
        logFired("313");
        gMenuPoint = lParam;
        passed = 0;
        break;
    case WM_INITMENUPOPUP:
        logFired("WM_INITMENUPOPUP");
        PostMessageA(window, WM_AFTERMENUSHOW, wParam, gMenuPoint);
        break;
    case WM_AFTERMENUSHOW:
        logFired("WM_AFTERMENUSHOW");
        if (GetCapture()) {
            ReleaseCapture();
            SetCapture(host_.MainWindow());
        }
        if (wParam != 0) {
            if (HWND menu = FindMenuWindowNear()) HideMenuWindow(menu);
        }
        command = kSmlCmdSystemMenu;
        data = CursorData();
        break;
    case WM_EXITMENULOOP:
        logFired("WM_EXITMENULOOP");
        command = kSmlCmdDeactivate;
        data = CursorData();
        ReleaseHeldCapture();
        break;
    case WM_SYSCOMMAND:
        logFired("WM_SYSCOMMAND");
        if ((wParam & 0xFFF0) == SC_CLOSE) SmlLog("SC_CLOSE");
        break;
    case WM_CLOSE:
        logFired("WM_CLOSE");
        SendCommand(HandleValue(window), kSmlCmdClose, 0);
        // The remote application may refuse (unsaved work): the window keeps
        // its taskbar button until the server reports it destroyed.
        return 0;
    case WM_ENDSESSION:
        logFired("WM_ENDSESSION");
        ClearLater();
        break;
    case WM_ACTIVATE:
        logFired("WM_ACTIVATE");
        if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
            command = kSmlCmdActivate;
            data = static_cast<std::uint32_t>(wParam);
            if (HIWORD(wParam) == 0) ForceForegroundWindow(host_.MainWindow());
        } else if (LOWORD(wParam) == WA_INACTIVE) {
            command = kSmlCmdDeactivate;
            data = CursorData();
            ReleaseHeldCapture();
        }
        break;
    case WM_SETTINGCHANGE:
        if (wParam == SPI_SETWORKAREA) {
            logFired("WM_SETTINGCHANGE");
            RECT area{};
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
            command = kSmlCmdWorkArea;
            data = SmlRectData(area.left, area.top, area.right, area.bottom);
        }
        break;
    case WM_DESTROY:
        logFired("WM_DESTROY");
        break;
    case WM_KEYDOWN:
        SmlLog(std::string(kLead) + std::to_string(msg));
        break;
    default:
        break;
    }

    if (command) SendCommand(HandleValue(window), *command, data);
    return DefWindowProcA(window, msg, wParam, passed);
}

bool ForceForegroundWindow(HWND window) {
    if (!window) return false;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    if (GetForegroundWindow() == window) return true;

    // The system gives the foreground only to the thread that has it: borrow
    // that thread's input state for the moment of the switch.
    const DWORD foreThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD ownThread = GetWindowThreadProcessId(window, nullptr);
    const bool attached = foreThread && foreThread != ownThread && AttachThreadInput(ownThread, foreThread, TRUE);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    if (attached) AttachThreadInput(ownThread, foreThread, FALSE);

    if (GetForegroundWindow() != window) {
        DWORD timeout = 0;
        SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
        SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
        BringWindowToTop(window);
        SetForegroundWindow(window);
        SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(timeout)),
                              SPIF_SENDCHANGE);
    }
    return GetForegroundWindow() == window;
}
