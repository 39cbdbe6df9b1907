/*
 * Sorts the messages of an invisible input window into two streams. Keys and mouse input are
 * posted on to another input window, and text is sent through the SendText callback after code
 * conversion. WndProc sorts each message, and OnKey, OnChar and OnComposition decide for each key
 * or character. Every text path ends in SendImeText, which cuts the converted text at character
 * boundaries of the server's code page. Single-byte characters are collected in pendingText_ and
 * flushed by a message the window posts to itself, and all system effects go through Platform.
 */
#include "UnitImeWindow.h"

#include <algorithm>
#include <utility>

#include "ClientCommon.h"
#include "CodePage.h"

namespace {

constexpr unsigned kCodePageUtf8 = 65001;

// How many bytes the character at text[i] takes in the code page; a lead
// byte without its trail counts alone.
std::size_t CharacterLengthAt(std::string_view text, std::size_t i, unsigned codePage) {
    if (codePage != kCodePageUtf8) return CharacterLength(codePage, text.substr(i));
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // Only the lead byte decides: F0 to F7 give 4, any other byte from E0 up gives 3, C0 and up
    // gives 2, and anything else (a trail byte met alone included) gives 1. The result is clamped
    // to what is left, so text ending in E4 B8 at i = 0 gives 2, not 3.
    if (b >= 0xF0 && b <= 0xF7) length = 4;
    else if (b >= 0xE0) length = 3;
    else if (b >= 0xC0) length = 2;
    return std::min(length, text.size() - i);
}

bool IsKeyMessage(unsigned msg) {
    return msg == ImeMessage::KeyDown || msg == ImeMessage::KeyUp || msg == ImeMessage::SysKeyDown ||
           msg == ImeMessage::SysKeyUp;
}

bool IsMouseMessage(unsigned msg) {
    return msg == ImeMessage::SetCursor || msg == ImeMessage::MouseMove || msg == ImeMessage::LButtonDown ||
           msg == ImeMessage::LButtonUp || (msg >= ImeMessage::OtherMouseFirst && msg <= ImeMessage::OtherMouseLast);
}

}  // namespace

// Only modes 1, 2 and 3 name a fixed code page; ServerCodePage(7, 936) is 936.
unsigned ServerCodePage(std::int32_t mode, unsigned localCodePage) {
    switch (mode) {
    case 1: return CodePageBig5;
    case 2:
    case 3: return CodePageGBK;
    default: return localCodePage;
    }
}

std::vector<std::string> CutAtCharacters(std::string_view text, std::size_t maxBytes, unsigned codePage) {
    // Starting with one empty piece is what makes empty text yield a single empty piece, which
    // SendImeText still sends.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharacterLengthAt(text, i, codePage);
        // A piece is closed only when it holds something and the next character would overflow it,
        // so a character longer than maxBytes still gets a piece of its own. With maxBytes 255,
        // 254 bytes and then a two-byte character give pieces of 254 and 2 bytes.
        if (!pieces.back().empty() && pieces.back().size() + length > maxBytes) pieces.emplace_back();
        pieces.back().append(text.substr(i, length));
        i += length;
    }
    return pieces;
}

TImeWindow::TImeWindow(Platform& platform, ImeSettings settings, SendText sendText)
    : platform_(platform), settings_(settings), sendText_(std::move(sendText)) {}

void TImeWindow::SendImeText(std::string_view localText) {
    // Cutting follows conversion and uses the server's code page, because the byte counts and
    // boundaries that matter are those of the converted text.
    const std::string text = EncodeByMode(localText, settings_.codeConversion);
    // One event holds 255 bytes; a longer text goes in several rather than
    // losing its end.
    for (const std::string& piece :
         CutAtCharacters(text, kImeEventTextBytes, ServerCodePage(settings_.codeConversion, settings_.localCodePage)))
        sendText_(piece);
}

// {} keeps callDefault true, so the caller passes the message to the default window procedure;
// {false, 0} answers 0 and stops it.
TImeWindow::Handled TImeWindow::WndProc(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (IsKeyMessage(msg)) {
        OnKey(msg, wParam, lParam);
        return {};
    }
    if (IsMouseMessage(msg)) {
        platform_.FocusSelf();
        platform_.PostToInput(msg, wParam, lParam);
        return {};
    }
    switch (msg) {
    case ImeMessage::Char:
        // Characters of the keys themselves reach the control through the
        // forwarded key messages; only what an IME produced is sent as text.
        if (lParam == 1 || imeProcessing_) OnChar(wParam);
        return {};
    // OnChar posts one flush for each collected byte. The first flush to run sends every byte
    // queued before it, and the later ones find pendingCount_ at 0 and do nothing, so typing 'a'
    // and 'b' before the first flush sends one event "ab".
    case ImeMessage::FlushPending:
        if (pendingCount_ > 0) {
            const std::string text = std::exchange(pendingText_, {});
            pendingCount_ = 0;
            SendImeText(text);
        }
        return {};
    case ImeMessage::ImeComposition:
        if (static_cast<std::uint32_t>(lParam) & kGcsResultStr) return OnComposition(lParam);
        return {};
    case ImeMessage::InputLangChangeRequest:
        // Another keyboard would bring its own IME where the server wants none.
        if (imeDisabled_) return {false, 0};
        return {};
    case ImeMessage::InputLangChange:
        PlaceComposition();
        return {};
    case ImeMessage::SetFocus:
        platform_.PostToInput(msg, wParam, lParam);
        sendText_({});
        return {};
    case ImeMessage::KillFocus:
        // Clearing caretCreated_ lets the next SetCompositionRect make a new caret.
        platform_.DestroyCaret();
        caretCreated_ = false;
        platform_.PostToInput(msg, wParam, lParam);
        return {};
    case ImeMessage::Activate:
        platform_.BringToTop();
        return {};
    case ImeMessage::GetDlgCode:
        platform_.PostToInput(msg, wParam, lParam);
        return {};
    case ImeMessage::LButtonDblClk:
        // The control reads a double click from two clicks in quick succession.
        platform_.FocusSelf();
        platform_.PostToInput(ImeMessage::LButtonDown, wParam, lParam);
        platform_.PostToInput(ImeMessage::LButtonUp, wParam, lParam);
        platform_.PostToInput(ImeMessage::LButtonDown, wParam, lParam);
        platform_.PostToInput(ImeMessage::LButtonUp, wParam, lParam);
        return {};
    default:
        return {};
    }
}

void TImeWindow::OnKey(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // ProcessKey is the virtual key the system reports for a key the IME consumes. Such a key is
    // not forwarded, and the flag lets the characters that follow through as text in WndProc.
    if (wParam == ImeKey::ProcessKey) {
        imeProcessing_ = true;
        return;
    }
    // These keys get an extra KeyDown posted before the message itself. The key-up of an arrow
    // from Left to Down thus reaches the input window as a press and a release, and a Tab key-down
    // as two presses.
    const bool extraDown = wParam == ImeKey::Tab || wParam == ImeKey::Execute || wParam == ImeKey::Cancel ||
                           (msg == ImeMessage::KeyUp && wParam >= ImeKey::Left && wParam <= ImeKey::Down);
    if (extraDown) platform_.PostToInput(ImeMessage::KeyDown, wParam, lParam);
    platform_.PostToInput(msg, wParam, lParam);
    imeProcessing_ = false;
    // A press of Enter also sends one event with empty text.
    if (msg == ImeMessage::KeyDown && wParam == ImeKey::Return) sendText_({});
}

void TImeWindow::OnChar(std::uintptr_t wParam) {
    if (wParam == kCtrlV) {
        // Without clipboard redirection the paste stays the keys it was.
        std::string text;
        if (settings_.clipboardAllowed && platform_.ClipboardText(text)) SendImeText(text);
    } else if (wParam > 0xFF) {
        SendImeText(DbcsCharToString(static_cast<std::uint16_t>(wParam)));
    } else {
        pendingText_ += static_cast<char>(wParam);
        ++pendingCount_;
        platform_.PostToSelf(ImeMessage::FlushPending, 1, 1);
    }
}

TImeWindow::Handled TImeWindow::OnComposition(std::intptr_t) {
    // The catch and rethrow release the context even when CompositionResult throws. Without a
    // context, the default procedure is skipped with result 0.
    if (!platform_.TakeContext()) return {false, 0};
    std::string text;
    try {
        text = platform_.CompositionResult();
    } catch (...) {
        platform_.ReleaseContext();
        throw;
    }
    platform_.ReleaseContext();
    if (text.empty()) return {};
    SendImeText(text);
    // Handled here, so that no character messages follow for it.
    return {false, 0};
}

void TImeWindow::SetCompositionRect(const ScreenRect& rect, std::uint32_t flags) {
    rect_ = rect;
    if (!caretCreated_) {
        platform_.CreateCaret();
        caretCreated_ = true;
    }
    platform_.MoveCaret(rect.left, rect.top);
    // The flag must be set before PlaceComposition, which reads it.
    imeDisabled_ = (flags & kImeRectDisabled) != 0;
    PlaceComposition();
}

void TImeWindow::PlaceComposition() {
    if (!platform_.TakeContext()) return;
    platform_.SetCompositionPoint(rect_.left, rect_.top);
    if (imeDisabled_) {
        // Each pass sets the status and checks again. The loop stops once the IME reports the
        // wanted state or after kImeOpenAttempts tries, and nothing reports it when the state is
        // never reached.
        for (int i = 0; i < kImeOpenAttempts && platform_.OpenStatus() != 0; ++i) platform_.SetOpenStatus(false);
    } else {
        for (int i = 0; i < kImeOpenAttempts && platform_.OpenStatus() != 1; ++i) platform_.SetOpenStatus(true);
    }
    platform_.ReleaseContext();
}
