/*
 * Each Wnd is tied to its HWND through a window property, and every message passes through
 * StaticProc, which runs the virtual WndProc inside Guarded so that exceptions are reported
 * instead of unwinding through the system. Guarded and HandlerFrame count the handlers on the
 * stack. DeferCall queues functions and posts to a hidden message-only window, whose procedure
 * runs the queue only when that count is zero, so objects are freed after their handlers return.
 * The message loops pass each message to the hook, then to modeless dialogs, then to translation
 * and dispatch.
 */
#include "Wnd.h"

#include "Menu.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>

namespace {

const char kWndClass[] = "KelWnd";
const char kOwnerProp[] = "KelWndObject";

ExceptionReporter gReporter;
bool gShowExceptionBoxes = true;

// Handlers of this layer currently on the stack; deferred calls wait for zero.
int gHandlerDepth = 0;

void DefaultReport(const char* where, const std::string& what) {
    std::string text = std::string("Unhandled exception in ") + where + ": " + what;
    OutputDebugStringA((text + "\n").c_str());
    // Task-modal with no owner, so the box disables the thread's top-level windows while it waits.
    if (gShowExceptionBoxes) MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// --- deferred calls ---------------------------------------------------------
UINT DeferredMessage() {
    static const UINT msg = RegisterWindowMessageA("KelWndDeferredCall");
    return msg;
}

std::deque<std::function<void()>>& DeferredQueue() {
    static std::deque<std::function<void()>> queue;
    return queue;
}

// The flag keeps at most one deferred message posted at a time. The window stays null until the
// first DeferCall creates it.
bool gDeferredPosted = false;
HWND gDeferredWindow = nullptr;

void PostDeferred() {
    if (gDeferredPosted || !gDeferredWindow) return;
    // If the post fails, the flag stays false, so a later DeferCall or frame end tries again.
    gDeferredPosted = PostMessageA(gDeferredWindow, DeferredMessage(), 0, 0) != FALSE;
}

LRESULT CALLBACK DeferredProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != DeferredMessage()) return DefWindowProcA(hwnd, msg, wParam, lParam);
    gDeferredPosted = false;
    // Inside a modal loop of some handler: the handler's scope posts again when it ends.
    if (gHandlerDepth > 0) return 0;
    auto& queue = DeferredQueue();
    // Calls queued by a deferred call are appended and run by this same loop: Guarded raises the
    // depth, so DeferCall does not post for them.
    while (!queue.empty()) {
        // Taken off the queue before it runs, so each call runs once even when it queues further
        // calls.
        std::function<void()> fn = std::move(queue.front());
        queue.pop_front();
        Guarded("deferred call", fn);
    }
    return 0;
}

HWND DeferredWindow() {
    if (gDeferredWindow) return gDeferredWindow;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DeferredProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KelDeferredCalls";
    RegisterClassA(&wc);
    // HWND_MESSAGE makes a message-only window: it is never shown and only receives what is posted
    // to it.
    gDeferredWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      wc.hInstance, nullptr);
    return gDeferredWindow;
}

// --- message loops ----------------------------------------------------------
std::vector<HWND>& ModelessDialogs() {
    static std::vector<HWND> dialogs;
    return dialogs;
}

bool IsModelessDialogMessage(MSG& msg) {
    for (HWND dialog : ModelessDialogs())
        if (IsDialogMessageA(dialog, &msg)) return true;
    return false;
}

MessageHook& LoopHook() {
    static MessageHook hook;
    return hook;
}

void Dispatch(MSG& msg) {
    // The hook sees the message before a dialog or dispatch can take it. Its exceptions are
    // reported, and the message goes on either way.
    if (LoopHook()) Guarded("message hook", [&msg] { LoopHook()(msg); });
    // A message that IsDialogMessage handled has been processed already and must not be translated
    // or dispatched again.
    if (IsModelessDialogMessage(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

}  // namespace

void SetMessageHook(MessageHook hook) { LoopHook() = std::move(hook); }

HandlerFrame::HandlerFrame() { ++gHandlerDepth; }

HandlerFrame::~HandlerFrame() {
    // The outermost frame to end posts the calls queued while handlers ran, including those a
    // deferred message skipped during a modal loop.
    if (--gHandlerDepth == 0 && !DeferredQueue().empty()) PostDeferred();
}

void SetExceptionReporter(ExceptionReporter reporter) { gReporter = std::move(reporter); }
void SetExceptionMessageBoxes(bool show) { gShowExceptionBoxes = show; }

void ReportCurrentException(const char* where) noexcept {
    std::string what = "unknown exception";
    // `throw;` rethrows the exception in flight so its type can be tested; this is why the
    // function may only be called inside a catch block.
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // A failing reporter must not throw out of this noexcept function, which would terminate the
    // program.
    try {
        if (gReporter)
            gReporter(where, what);
        else
            DefaultReport(where, what);
    } catch (...) {
        OutputDebugStringA("exception reporter failed\n");
    }
}

void Guarded(const char* where, const std::function<void()>& fn) noexcept {
    if (!fn) return;
    // The frame holds deferred calls back while fn runs, including during any modal loop inside
    // it.
    const HandlerFrame frame;
    try {
        fn();
    } catch (...) {
        ReportCurrentException(where);
    }
}

void DeferCall(std::function<void()> fn) {
    if (!fn) return;
    // Creates the hidden window on first use, so the post has a target.
    DeferredWindow();
    DeferredQueue().push_back(std::move(fn));
    // Inside a handler no post is made: the frame posts when the depth returns to zero.
    if (gHandlerDepth == 0) PostDeferred();
}

int RunMessageLoop(HACCEL accelerators, HWND accelWindow) {
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        // GetMessage returns -1 on error; returning -1 ends the loop instead of letting it spin on
        // the error.
        if (got == -1) return -1;
        // An accelerator that matched has already sent its command, so the message is not
        // dispatched.
        if (accelerators && accelWindow && TranslateAcceleratorA(accelWindow, accelerators, &msg)) continue;
        Dispatch(msg);
    }
    // WM_QUIT's wParam holds the code passed to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}

bool PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        Dispatch(msg);
    }
    return true;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) return true;
        if (!PumpMessages()) return done();
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        // Each wait is at most 50 ms. With a 200 ms timeout, for example, done is still checked
        // about every 50 ms when no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50)),
                                  QS_ALLINPUT);
    }
}

void AddModelessDialog(HWND dialog) {
    auto& dialogs = ModelessDialogs();
    if (std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end()) dialogs.push_back(dialog);
}

void RemoveModelessDialog(HWND dialog) {
    auto& dialogs = ModelessDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
}

// --- Wnd --------------------------------------------------------------------
bool Wnd::RegisterClassOnce() {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        // Without CS_DBLCLKS, these windows would get no double-click messages.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &Wnd::ClassProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        // A system colour index plus one is accepted as the class background brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kWndClass;
        // A class already registered under this name also counts as success.
        return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

const char* Wnd::ClassName() { return kWndClass; }

Wnd::~Wnd() {
    if (!hwnd_) return;
    // The derived parts are gone already: the window's last messages must not
    // reach this object any more.
    HWND hwnd = hwnd_;
    Unbind();
    DestroyWindow(hwnd);
}

HWND Wnd::Create(const CreateArgs& args) {
    if (hwnd_ || !RegisterClassOnce()) return nullptr;
    // `this` travels in lpCreateParams, where ClassProc picks it up on WM_NCCREATE.
    HWND hwnd = CreateWindowExA(args.exStyle, kWndClass, args.title.c_str(), args.style, args.x, args.y,
                                args.width, args.height, args.parent, nullptr, GetModuleHandleA(nullptr), this);
    if (!hwnd) return nullptr;
    if (args.icon) {
        // The window is given the same icon handle for both sizes.
        SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(args.icon));
        SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(args.icon));
    }
    return hwnd;
}

bool Wnd::Attach(HWND hwnd) {
    // Refuses to bind when either this object or the window is bound already.
    if (hwnd_ || !hwnd || FromHandle(hwnd)) return false;
    Bind(hwnd);
    return true;
}

void Wnd::Bind(HWND hwnd, bool subclass) {
    hwnd_ = hwnd;
    // FromHandle finds the object through this property. Subclassing stores the previous procedure
    // for DefaultProc and Unbind.
    SetPropA(hwnd, kOwnerProp, this);
    if (subclass)
        originalProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Wnd::StaticProc)));
}

void Wnd::Unbind() {
    if (!hwnd_) return;
    // A window of our own class keeps its class procedure, which now finds no owner.
    if (originalProc_ && originalProc_ != &Wnd::ClassProc)
        SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc_));
    RemovePropA(hwnd_, kOwnerProp);
    originalProc_ = nullptr;
    hwnd_ = nullptr;
}

Wnd* Wnd::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<Wnd*>(GetPropA(hwnd, kOwnerProp)) : nullptr;
}

LRESULT CALLBACK Wnd::ClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE && !FromHandle(hwnd)) {
        // The object arrives with the first message so that it sees WM_NCCREATE and WM_CREATE itself.
        auto* self = static_cast<Wnd*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            self->originalProc_ = &Wnd::ClassProc;
            SetPropA(hwnd, kOwnerProp, self);
        }
    }
    // A window of this class created without an object gets null create params and is served by
    // DefWindowProc alone.
    if (!FromHandle(hwnd)) return DefWindowProcA(hwnd, msg, wParam, lParam);
    return StaticProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Wnd::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Wnd* self = FromHandle(hwnd);
    if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
    // WM_NCDESTROY is the window's last message. The object gets OnDestroy and is unbound, and the
    // message goes to the procedure in place before binding, or to DefWindowProc for this layer's
    // own class.
    if (msg == WM_NCDESTROY) {
        // Read before Unbind clears originalProc_.
        WNDPROC original = self->originalProc_ == &Wnd::ClassProc ? DefWindowProcA : self->originalProc_;
        Guarded("window destroyed", [self] { self->OnDestroy(); });
        self->Unbind();
        return CallWindowProcA(original, hwnd, msg, wParam, lParam);
    }
    LRESULT result = 0;
    // If WndProc throws, result stays 0 and is the message's answer.
    Guarded("window procedure", [&] { result = self->WndProc(msg, wParam, lParam); });
    return result;
}

LRESULT Wnd::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Windows of this layer's class, and windows bound without subclassing (dialogs), end at
    // DefWindowProcA.
    const bool own = !originalProc_ || originalProc_ == &Wnd::ClassProc;
    return CallWindowProcA(own ? DefWindowProcA : originalProc_, hwnd_, msg, wParam, lParam);
}

bool Wnd::RouteToChildren(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        if (Wnd* child = FromHandle(reinterpret_cast<HWND>(lParam))) {
            // Answers 0 for the child. When the child returns false, the parent handles the
            // command as its own.
            result = 0;
            return child->OnReflectedCommand(HIWORD(wParam));
        }
        return false;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        Wnd* child = header ? FromHandle(header->hwndFrom) : nullptr;
        result = 0;
        return child && child->OnReflectedNotify(header, result);
    }
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        return Menu::HandleOwnerDraw(msg, lParam, result);
    default:
        return false;
    }
}

LRESULT Wnd::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT routed = 0;
    if (RouteToChildren(msg, wParam, lParam, routed)) return routed;
    switch (msg) {
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
        break;
    case WM_CLOSE:
        // When OnClose returns false, DefaultProc's WM_CLOSE handling destroys the window.
        if (OnClose()) return 0;
        break;
    case WM_SIZE:
        // Unlike commands and close, size always goes on to DefaultProc as well.
        OnSize(LOWORD(lParam), HIWORD(lParam));
        break;
    default:
        break;
    }
    return DefaultProc(msg, wParam, lParam);
}

void Wnd::SetText(std::string_view text) {
    if (hwnd_) SetWindowTextA(hwnd_, std::string(text).c_str());
}

void Wnd::SetText(std::u16string_view text) {
    if (!hwnd_) return;
    // Each UTF-16 unit is widened to wchar_t, which is 16 bits on Windows, so the text is
    // unchanged.
    const std::wstring wide(text.begin(), text.end());
    // Straight to the window's own text: through this layer's ANSI
    // procedures the message would be narrowed to the system's code page.
    DefWindowProcW(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    // Invalidated so that a client area that draws the caption shows the new text.
    InvalidateRect(hwnd_, nullptr, TRUE);
}

std::string Wnd::GetText() const {
    if (!hwnd_) return {};
    // One byte more for the terminator. The string is then cut to the length actually copied,
    // which can be shorter.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(hwnd_)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Wnd::SetVisible(bool visible) {
    if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}
bool Wnd::IsVisible() const { return hwnd_ && IsWindowVisible(hwnd_); }
void Wnd::SetEnabled(bool enabled) {
    if (hwnd_) EnableWindow(hwnd_, enabled);
}
bool Wnd::IsEnabled() const { return hwnd_ && IsWindowEnabled(hwnd_); }
void Wnd::SetBounds(int x, int y, int width, int height) {
    // SWP_NOACTIVATE keeps a move or resize from activating the window.
    if (hwnd_) SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}
void Wnd::SetFont(HFONT font) {
    if (hwnd_) SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}
void Wnd::Focus() {
    if (hwnd_) ::SetFocus(hwnd_);
}

bool Wnd::SetRegion(HRGN region, bool redraw) {
    // The region is freed on every failure path, so the caller never owns it after the call.
    if (!hwnd_) {
        if (region) DeleteObject(region);
        return false;
    }
    // On success the system owns the region; on failure it stays ours.
    if (SetWindowRgn(hwnd_, region, redraw)) return true;
    if (region) DeleteObject(region);
    return false;
}

void Wnd::StartDragMove() {
    if (!hwnd_) return;
    // Capture is released so that the system's move loop, started by this WM_SYSCOMMAND, can take
    // the mouse. SendMessage returns when the drag ends.
    ReleaseCapture();
    SendMessageA(hwnd_, WM_SYSCOMMAND, SC_MOVE + 2, 0);
}

void Wnd::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void Wnd::DestroyLater() {
    if (!hwnd_) return;
    // By handle, not by object: the object may be gone by the time the call runs.
    HWND hwnd = hwnd_;
    Wnd* self = this;
    DeferCall([hwnd, self] {
        // Destroys only if the handle still belongs to this object, so a window already gone or
        // now bound to another object is left alone.
        if (FromHandle(hwnd) == self) DestroyWindow(hwnd);
    });
}

bool HandleSelfPaint(HWND hwnd, UINT msg, WPARAM wParam, const std::function<void(HDC dc)>& paint,
                     LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_ERASEBKGND:
        // A nonzero result tells the system the background is erased, so nothing is painted
        // beneath the picture.
        result = 1;
        return true;
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wParam));
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        HDC buffer = CreateCompatibleDC(dc);
        // The bitmap is made compatible with the window DC, not the fresh memory DC, so it takes
        // the screen's colour format. Its size is at least 1×1, so an empty client area still gets
        // one.
        HBITMAP bits = buffer ? CreateCompatibleBitmap(dc, client.right > 0 ? client.right : 1,
                                                       client.bottom > 0 ? client.bottom : 1)
                              : nullptr;
        if (bits) {
            HGDIOBJ old = SelectObject(buffer, bits);
            paint(buffer);
            BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
            // The old bitmap is selected back before the new one is deleted, since a selected
            // bitmap cannot be deleted.
            SelectObject(buffer, old);
            DeleteObject(bits);
        } else {
            // Without a buffer it paints straight to the window: it flickers but is still drawn.
            paint(dc);
        }
        if (buffer) DeleteDC(buffer);
        EndPaint(hwnd, &ps);
        return true;
    }
    default:
        return false;
    }
}
