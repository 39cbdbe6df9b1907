/*
 * Backs TImeWindow with a real child window and the Windows input method manager. One
 * ImeWindowWin, held in gImeWindow, owns the window handle and the TImeWindow and serves as its
 * Platform. The registered class procedure finds the object through that global and passes each
 * message to Proc. ShowImeWindow makes the object and window once, then on each call looks for the
 * input window again and focuses it. FreeImeWindow destroys the window first and deletes the
 * object after it, later if one of the window's messages is still being handled.
 */
#include "UnitImeWindow.h"

#include <windows.h>
#include <imm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "Wnd.h"

namespace {

constexpr char kImeClassName[] = "TVulClientInputIME";
constexpr char kImeWindowTitle[] = "VulClient Input IME";

BOOL CALLBACK MatchInputCaptureWindow(HWND hwnd, LPARAM found) {
    char text[64] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    if (std::strcmp(text, kInputCaptureWindowText) != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    // Returning FALSE stops the enumeration, so the first window with exactly that text wins.
    // EnumChildWindows also visits children of children.
    return FALSE;
}

HWND FindInputCaptureWindow(HWND mainForm) {
    HWND found = nullptr;
    EnumChildWindows(mainForm, MatchInputCaptureWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

class ImeWindowWin;
std::unique_ptr<ImeWindowWin> gImeWindow;

LRESULT CALLBACK ImeWindowClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class ImeWindowWin final : private TImeWindow::Platform {
public:
    ImeWindowWin(const ImeSettings& settings, TImeWindow::SendText sendText)
        : logic_(*this, settings, std::move(sendText)) {}

    ~ImeWindowWin() override { DestroyHandle(); }

    void DestroyHandle() {
        // The handle is cleared before destruction, so the messages DestroyWindow sends take the
        // default path in Proc.
        HWND hwnd = std::exchange(hwnd_, nullptr);
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    }

    bool InHandler() const { return depth_ > 0; }

    // False when the class or the window cannot be made.
    bool Create(HWND mainForm) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        // A class left by an earlier window of this process may name a procedure
        // of an object that is gone.
        UnregisterClassA(kImeClassName, instance);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        // CS_DBLCLKS makes the system deliver LButtonDblClk, which TImeWindow turns into two click
        // pairs.
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = ImeWindowClassProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kImeClassName;
        if (!RegisterClassExA(&wc)) return false;
        // In the form's client coordinates: the control fills that area.
        RECT client{};
        GetClientRect(mainForm, &client);
        // A child at 0,0 with the client size covers the whole client area. WS_EX_NOPARENTNOTIFY
        // keeps its creation and destruction from being reported to the form.
        HWND hwnd = CreateWindowExA(WS_EX_NOPARENTNOTIFY | WS_EX_TRANSPARENT, kImeClassName, kImeWindowTitle, WS_CHILD,
                                    0, 0, client.right, client.bottom, mainForm, nullptr, instance, nullptr);
        if (!hwnd) return false;
        hwnd_ = hwnd;
        ShowWindow(hwnd_, SW_SHOW);
        UpdateWindow(hwnd_);
        BringWindowToTop(hwnd_);
        return true;
    }

    void FindInput(HWND mainForm) {
        mainForm_ = mainForm;
        input_ = FindInputCaptureWindow(mainForm);
    }

    void Activate() {
        ::SetFocus(hwnd_);
        BringWindowToTop(hwnd_);
    }

    void Resize(int width, int height) {
        // Only the size changes; position and z-order stay.
        SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND Handle() const { return hwnd_; }
    TImeWindow& Logic() { return logic_; }

    LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // Messages of the creation itself come before the handle is known.
        if (!hwnd_) return DefWindowProcA(hwnd, msg, wParam, lParam);
        TImeWindow::Handled handled;
        // depth_ counts the calls in progress, nested ones included, so FreeImeWindow can tell it
        // runs inside one. An exception from the logic is reported, and the message then goes to
        // the default procedure.
        ++depth_;
        try {
            handled = logic_.WndProc(msg, wParam, lParam);
        } catch (...) {
            ReportCurrentException("TImeWindow.WndProc");
        }
        --depth_;
        return handled.callDefault ? DefWindowProcA(hwnd, msg, wParam, lParam) : handled.result;
    }

private:
    void PostToInput(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        // The control may make its input window after the connection event,
        // or make it again: look for it whenever the one known is not there.
        if (!input_ || !IsWindow(input_) || !IsChild(mainForm_, input_)) input_ = FindInputCaptureWindow(mainForm_);
        if (input_) PostMessageA(input_, msg, wParam, lParam);
    }
    void PostToSelf(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        PostMessageA(hwnd_, msg, wParam, lParam);
    }
    void FocusSelf() override { ::SetFocus(hwnd_); }
    void BringToTop() override { BringWindowToTop(hwnd_); }

    bool ClipboardText(std::string& text) override {
        if (!OpenClipboard(hwnd_)) return false;
        bool found = false;
        if (HANDLE data = GetClipboardData(CF_TEXT)) {
            if (const char* locked = static_cast<const char*>(GlobalLock(data))) {
                // Never past the block, whatever its bytes.
                const SIZE_T size = GlobalSize(data);
                const void* end = std::memchr(locked, 0, size);
                // Text stops at the first zero byte, or at the block's end when there is none.
                // Empty text still counts as found.
                text.assign(locked, end ? static_cast<const char*>(end) - locked : size);
                GlobalUnlock(data);
                found = true;
            }
        }
        CloseClipboard();
        return found;
    }

    void CreateCaret() override { ::CreateCaret(hwnd_, nullptr, 0, 0); }
    void MoveCaret(int x, int y) override { SetCaretPos(x, y); }
    void DestroyCaret() override { ::DestroyCaret(); }

    bool TakeContext() override {
        // context_ is shared by the context methods below, which TImeWindow calls only between a
        // successful TakeContext and ReleaseContext.
        context_ = ImmGetContext(hwnd_);
        return context_ != nullptr;
    }
    void ReleaseContext() override {
        if (context_) ImmReleaseContext(hwnd_, context_);
        context_ = nullptr;
    }
    std::string CompositionResult() override {
        // A call without a buffer gives the result's size in bytes, and zero or a negative value
        // gives empty text. With a size of 6, the buffer holds 8 zero bytes, at most 6 are read,
        // and the string is cut to the bytes got.
        const LONG size = ImmGetCompositionStringA(context_, GCS_RESULTSTR, nullptr, 0);
        if (size <= 0) return {};
        std::string buffer(static_cast<std::size_t>(size) + 2, '\0');
        const LONG got = ImmGetCompositionStringA(context_, GCS_RESULTSTR, buffer.data(), static_cast<DWORD>(size));
        if (got <= 0) return {};
        buffer.resize(std::min<std::size_t>(static_cast<std::size_t>(got), static_cast<std::size_t>(size)));
        return buffer;
    }
    void SetCompositionPoint(int x, int y) override {
        COMPOSITIONFORM form{};
        form.dwStyle = CFS_POINT;
        form.ptCurrentPos = {x, y};
        ImmSetCompositionWindow(context_, &form);
    }
    int OpenStatus() override { return ImmGetOpenStatus(context_); }
    void SetOpenStatus(bool open) override { ImmSetOpenStatus(context_, open ? TRUE : FALSE); }

    TImeWindow logic_;
    HWND hwnd_ = nullptr;
    HWND mainForm_ = nullptr;
    HWND input_ = nullptr;
    HIMC context_ = nullptr;
    int depth_ = 0;
};

LRESULT CALLBACK ImeWindowClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // With no object, every message gets only default handling.
    if (!gImeWindow) return DefWindowProcA(hwnd, msg, wParam, lParam);
    return gImeWindow->Proc(hwnd, msg, wParam, lParam);
}

}  // namespace

HWND ShowImeWindow(HWND mainForm, const ImeSettings& settings, TImeWindow::SendText sendText) {
    if (!gImeWindow) {
        // The class procedure finds the object through the global while the
        // window is being made.
        gImeWindow = std::make_unique<ImeWindowWin>(settings, std::move(sendText));
        if (!gImeWindow->Create(mainForm)) {
            gImeWindow.reset();
            return nullptr;
        }
    }
    // A later call keeps the first object with its settings and callback; only the input window
    // lookup and the focus are redone.
    gImeWindow->FindInput(mainForm);
    gImeWindow->Activate();
    return gImeWindow->Handle();
}

void FreeImeWindow() {
    if (!gImeWindow) return;
    // The window goes first, while its procedure still finds the object.
    gImeWindow->DestroyHandle();
    // A message of the window that led here is still being handled.
    if (gImeWindow->InHandler()) DeleteLater(std::move(gImeWindow));
    else gImeWindow.reset();
}

TImeWindow* CurrentImeWindow() { return gImeWindow ? &gImeWindow->Logic() : nullptr; }

bool FocusImeWindow() {
    if (!gImeWindow || !gImeWindow->Handle()) return false;
    ::SetFocus(gImeWindow->Handle());
    return true;
}

void ResizeImeWindow(int width, int height) {
    if (gImeWindow) gImeWindow->Resize(width, height);
}
