// The window layer that every form of both programs is built on: one object
// owns one HWND and sees its messages through virtual handlers. Main (GUI)
// thread only. Win32 only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// --- Exception boundary -----------------------------------------------------
// An exception must never unwind through the system's frames between the
// message loop and a window procedure, so every boundary of this layer (window
// procedures, dialog procedures, timers, menu and tray callbacks, deferred
// calls) catches it and hands it to one reporter.

// `where` names the boundary, `what` is the exception's text.
using ExceptionReporter = std::function<void(const char* where, const std::string& what)>;

// Replaces the reporter; an empty one restores the default, which writes the
// text with OutputDebugString and, unless switched off, shows a message box.
void SetExceptionReporter(ExceptionReporter reporter);
// Tests switch the default reporter's message box off: nobody is there to close it.
void SetExceptionMessageBoxes(bool show);

// Call only inside a catch block: reports the exception being handled.
void ReportCurrentException(const char* where) noexcept;

// Runs `fn` as one handler: exceptions are reported, not passed on. While it
// runs, deferred calls wait (see DeferCall).
void Guarded(const char* where, const std::function<void()>& fn) noexcept;

// --- Deferred destruction ---------------------------------------------------
// A handler that the system calls outside this layer's window procedures (a
// COM event sink, say) holds one of these while it runs, so that what it
// frees on the way waits for it to return, even when it opens a modal loop.
class HandlerFrame {
public:
    HandlerFrame();
    ~HandlerFrame();
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;
};

// An object must not be freed while one of its own handlers is still on the
// stack. These post a private message and run `fn` from the message loop once
// no handler of this layer is running (a modal loop inside a handler does not
// count as the message loop).
void DeferCall(std::function<void()> fn);

template <typename T>
void DeleteLater(std::unique_ptr<T> object) {
    std::shared_ptr<T> owned(std::move(object));
    DeferCall([owned]() mutable { owned.reset(); });
}

// --- Message loops ----------------------------------------------------------
// Runs until WM_QUIT and returns its exit code. Modeless dialogs get their
// keyboard navigation; `accelerators` are translated for `accelWindow`.
int RunMessageLoop(HACCEL accelerators = nullptr, HWND accelWindow = nullptr);

// Handles every message already queued without waiting. False when WM_QUIT
// came; the quit is posted again so that the outer loop ends too.
bool PumpMessages();

// Pumps messages, sleeping between them, until `done` returns true or
// `timeoutMs` has passed; returns the last answer of `done`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Sees every message that the loops above take from the queue, thread
// messages included, before it is dispatched; it cannot swallow it.
using MessageHook = std::function<void(const MSG& msg)>;
void SetMessageHook(MessageHook hook);

// Modeless dialogs register here so that the loops above route their keys.
void AddModelessDialog(HWND dialog);
void RemoveModelessDialog(HWND dialog);

// --- Windows that draw all of themselves --------------------------------------
// The background is never erased apart (that flickers): WM_PAINT draws
// through an off-screen bitmap and WM_PRINTCLIENT straight into the given DC,
// both by `paint`. True, with the message's result, when `msg` was one of the
// three.
bool HandleSelfPaint(HWND hwnd, UINT msg, WPARAM wParam, const std::function<void(HDC dc)>& paint,
                     LRESULT& result);

// --- Windows ----------------------------------------------------------------
class Wnd {
public:
    struct CreateArgs {
        HWND parent = nullptr;
        std::string title;
        DWORD style = WS_OVERLAPPEDWINDOW;
        DWORD exStyle = 0;
        int x = CW_USEDEFAULT;
        int y = CW_USEDEFAULT;
        int width = CW_USEDEFAULT;
        int height = CW_USEDEFAULT;
        HICON icon = nullptr;
    };

    Wnd() = default;
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    // A window of this layer's own class; null on failure.
    HWND Create(const CreateArgs& args);
    // Takes over an existing window (a standard control, a dialog item): its
    // messages reach this object first, the rest go to its own procedure.
    bool Attach(HWND hwnd);

    HWND Handle() const { return hwnd_; }
    bool IsAlive() const { return hwnd_ != nullptr; }
    // The object that owns `hwnd`; null for windows outside this layer.
    static Wnd* FromHandle(HWND hwnd);
    // The window class of every window that Create makes, in any program.
    static const char* ClassName();

    void SetText(std::string_view text);
    // A UTF-16 caption, for text of a code page other than the system's. For
    // windows whose caption the default procedure keeps (forms, buttons,
    // labels); an edit or a list keeps its text apart and ignores it.
    void SetText(std::u16string_view text);
    std::string GetText() const;
    void SetVisible(bool visible);
    bool IsVisible() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetBounds(int x, int y, int width, int height);
    void SetFont(HFONT font);
    void Focus();
    // The window keeps the region and frees it; null gives back the full window.
    bool SetRegion(HRGN region, bool redraw = true);

    // Lets the user drag a borderless window by a mouse press on it: call from
    // the press handler.
    void StartDragMove();

    void Destroy();
    // Destroys the window once none of this layer's handlers is running.
    void DestroyLater();

protected:
    // Every message of the window; the default routes the handlers below and
    // children's notifications, and passes the rest to DefaultProc.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // A WM_COMMAND that no child control took (menus, accelerators, ids).
    virtual bool OnCommand(int id, int code, HWND control) { return false; }
    // True keeps the window; the default destroys it.
    virtual bool OnClose() { return false; }
    virtual void OnSize(int width, int height) {}
    virtual void OnDestroy() {}

    // Controls receive their own notifications back from the parent.
    virtual bool OnReflectedCommand(int code) { return false; }
    virtual bool OnReflectedNotify(NMHDR* header, LRESULT& result) { return false; }

    // Shared by window and dialog procedures: forwards WM_COMMAND / WM_NOTIFY
    // to the child's object and owner-drawn menu messages to the menu.
    static bool RouteToChildren(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Without `subclass` the window keeps its procedure, which must route to
    // this object itself (dialogs).
    void Bind(HWND hwnd, bool subclass = true);
    void Unbind();

    HWND hwnd_ = nullptr;

private:
    static bool RegisterClassOnce();
    static LRESULT CALLBACK ClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    WNDPROC originalProc_ = nullptr;
};
