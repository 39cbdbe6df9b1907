// Local IME input for the remote session: an invisible child window over the
// Remote Desktop control holds the keyboard focus and the local input
// context. Ordinary keys and the mouse go on to the control's own input
// window; composed, pasted and double-byte text goes to the server-side shell
// as text (shell event 0x1002) in the connection's code conversion. The shell
// says where the composition belongs (event 0x1003) and whether the IME must
// be closed there.
//
// The decisions live in TImeWindow, which sees the system only through
// TImeWindow::Platform, so that they can be checked without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UnitMsgShell.h"

// The window messages the IME window acts on (the system's numbers).
namespace ImeMessage {
inline constexpr unsigned Activate = 0x0006;
inline constexpr unsigned SetFocus = 0x0007;
inline constexpr unsigned KillFocus = 0x0008;
inline constexpr unsigned SetCursor = 0x0020;
inline constexpr unsigned InputLangChangeRequest = 0x0050;
inline constexpr unsigned InputLangChange = 0x0051;
inline constexpr unsigned GetDlgCode = 0x0087;
inline constexpr unsigned KeyDown = 0x0100;
inline constexpr unsigned KeyUp = 0x0101;
inline constexpr unsigned Char = 0x0102;
inline constexpr unsigned SysKeyDown = 0x0104;
inline constexpr unsigned SysKeyUp = 0x0105;
inline constexpr unsigned ImeComposition = 0x010F;
inline constexpr unsigned MouseMove = 0x0200;
inline constexpr unsigned LButtonDown = 0x0201;
inline constexpr unsigned LButtonUp = 0x0202;
inline constexpr unsigned LButtonDblClk = 0x0203;
// The right and middle buttons, the wheels and the extra buttons.
inline constexpr unsigned OtherMouseFirst = 0x0204;
inline constexpr unsigned OtherMouseLast = 0x020D;
// WM_USER + 100: the collected single characters go out.
inline constexpr unsigned FlushPending = 0x0464;
}  // namespace ImeMessage

namespace ImeKey {
inline constexpr std::uintptr_t Cancel = 0x03;
inline constexpr std::uintptr_t Tab = 0x09;
inline constexpr std::uintptr_t Return = 0x0D;
inline constexpr std::uintptr_t Left = 0x25;
inline constexpr std::uintptr_t Down = 0x28;
inline constexpr std::uintptr_t Execute = 0x2B;
inline constexpr std::uintptr_t ProcessKey = 0xE5;
}  // namespace ImeKey

inline constexpr std::uintptr_t kCtrlV = 0x16;
inline constexpr std::uint32_t kGcsResultStr = 0x0800;
// In the flags of event 0x1003: the IME must be closed at that point.
inline constexpr std::uint32_t kImeRectDisabled = 0x20;
inline constexpr int kImeOpenAttempts = 10;
// Content1 of a shell record holds this much text before its terminator.
inline constexpr std::size_t kImeEventTextBytes = 255;

// The code page of the text that reaches the server: 1 Big5, 2 and 3 GBK,
// any other mode the local one.
unsigned ServerCodePage(std::int32_t mode, unsigned localCodePage);

// The text in pieces of at most maxBytes, each ending on a character boundary
// of the code page, so that no double-byte character is split between two
// events. Empty text gives one empty piece.
std::vector<std::string> CutAtCharacters(std::string_view text, std::size_t maxBytes, unsigned codePage);

struct ImeSettings {
    std::int32_t codeConversion = 0;
    // The connection and the local settings both let the clipboard through.
    bool clipboardAllowed = false;
    // The local machine's ANSI code page, for the text of mode 0.
    unsigned localCodePage = 0;
};

class TImeWindow {
public:
    // What the window does on the system.
    class Platform {
    public:
        virtual ~Platform() = default;
        // To the control's input window; nothing when there is none.
        virtual void PostToInput(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
        virtual void PostToSelf(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
        virtual void FocusSelf() = 0;
        virtual void BringToTop() = 0;
        // False when the clipboard holds no text.
        virtual bool ClipboardText(std::string& text) = 0;
        virtual void CreateCaret() = 0;
        virtual void MoveCaret(int x, int y) = 0;
        virtual void DestroyCaret() = 0;
        // Takes the window's input context; false when it has none. Every
        // successful take is followed by ReleaseContext.
        virtual bool TakeContext() = 0;
        virtual void ReleaseContext() = 0;
        // The finished composition of the taken context, in the local code page.
        virtual std::string CompositionResult() = 0;
        virtual void SetCompositionPoint(int x, int y) = 0;
        // The IME's open status as the system reports it (1 is open).
        virtual int OpenStatus() = 0;
        virtual void SetOpenStatus(bool open) = 0;
    };

    // One shell event 0x1002 with Content1 = text (at most 255 bytes).
    using SendText = std::function<void(const std::string& text)>;

    TImeWindow(Platform& platform, ImeSettings settings, SendText sendText);

    struct Handled {
        bool callDefault = true;
        std::intptr_t result = 0;
    };
    Handled WndProc(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

    // Event 0x1003 of the shell.
    void SetCompositionRect(const ScreenRect& rect, std::uint32_t flags);
    void PlaceComposition();

    // Local text to the server: converted by the mode, then sent in as many
    // events as it needs.
    void SendImeText(std::string_view localText);

    const ScreenRect& CompositionRect() const { return rect_; }
    bool CaretCreated() const { return caretCreated_; }
    bool ImeDisabled() const { return imeDisabled_; }
    bool ImeProcessing() const { return imeProcessing_; }
    const std::string& PendingText() const { return pendingText_; }

private:
    void OnKey(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    void OnChar(std::uintptr_t wParam);
    Handled OnComposition(std::intptr_t lParam);

    Platform& platform_;
    ImeSettings settings_;
    SendText sendText_;
    ScreenRect rect_;
    bool caretCreated_ = false;
    bool imeDisabled_ = false;
    bool imeProcessing_ = false;
    std::string pendingText_;
    int pendingCount_ = 0;
};

#ifdef _WIN32
#include <windows.h>

// The exact window text of the control's input window.
inline constexpr const char* kInputCaptureWindowText = "Input Capture Window";

// Creates the IME window over the main form's client area when there is none
// (a second call reuses it and looks for the input window again), gives it
// the focus and returns its handle; null when it cannot be made.
HWND ShowImeWindow(HWND mainForm, const ImeSettings& settings, TImeWindow::SendText sendText);
void FreeImeWindow();
// The one IME window; null when there is none.
TImeWindow* CurrentImeWindow();
// Gives the IME window the keyboard focus; false when there is none.
bool FocusImeWindow();
// Keeps the window over the whole client area when the main form changes size.
void ResizeImeWindow(int width, int height);
#endif
