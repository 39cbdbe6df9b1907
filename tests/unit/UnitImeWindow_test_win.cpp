// The IME window on Win32: made over a form's client area with the focus,
// keys posted on to the control's input window, the system's input context
// and its composition string, and freed even from inside its own handler.
#include "UnitImeWindow.h"

#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Wnd.h"

namespace {

std::vector<MSG> gReceived;
WNDPROC gStaticProc = nullptr;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_KEYFIRST && msg <= WM_MOUSELAST) gReceived.push_back({hwnd, msg, wParam, lParam, 0, {}});
    return CallWindowProcA(gStaticProc, hwnd, msg, wParam, lParam);
}

class ImeWindowWin : public testing::Test {
protected:
    void SetUp() override {
        gReceived.clear();
        form_ = CreateWindowExA(0, "STATIC", "form", WS_POPUP | WS_VISIBLE, 40, 30, 320, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(form_, nullptr);
        // The control's window with its input window inside.
        HWND control = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200, form_, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
        input_ = CreateWindowExA(0, "STATIC", "Input Capture Window", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200, control,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        gStaticProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(input_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc)));
        SetForegroundWindow(form_);
    }
    void TearDown() override {
        FreeImeWindow();
        PumpMessages();
        if (form_) DestroyWindow(form_);
    }

    HWND Show(std::int32_t mode) {
        return ShowImeWindow(form_, {mode, true, GetACP()}, [this](const std::string& text) {
            sent.push_back(text);
            if (freeOnSend) FreeImeWindow();
        });
    }

    HWND form_ = nullptr;
    HWND input_ = nullptr;
    std::vector<std::string> sent;
    bool freeOnSend = false;
};

TEST_F(ImeWindowWin, ShowsOverTheFormWithTheFocusAndPassesKeysOn) {
    HWND ime = Show(0);
    ASSERT_NE(ime, nullptr);
    char className[64] = {};
    GetClassNameA(ime, className, sizeof className);
    EXPECT_STREQ(className, "TVulClientInputIME");
    EXPECT_EQ(GetParent(ime), form_);
    EXPECT_EQ(GetClassLongA(ime, GCL_STYLE), CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
    EXPECT_EQ(GetWindowLongA(ime, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    RECT r{};
    GetWindowRect(ime, &r);
    MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_EQ(GetFocus(), ime);
    // Taking the focus told the shell.
    EXPECT_EQ(sent, std::vector<std::string>{""});

    ResizeImeWindow(500, 300);
    GetClientRect(ime, &r);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 300);

    PostMessageA(ime, WM_KEYDOWN, VK_TAB, 0x0F0001);
    PumpMessages();
    ASSERT_GE(gReceived.size(), 2u);
    EXPECT_EQ(gReceived[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(gReceived[1].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(gReceived[1].wParam, static_cast<WPARAM>(VK_TAB));

    // A second show keeps the window.
    EXPECT_EQ(Show(0), ime);
}

// The control's input window can come after the connection event, or be
// made anew: keys find the one that is there when they are passed on.
TEST_F(ImeWindowWin, KeysFindTheInputWindowMadeAfterTheConnection) {
    HWND control = GetParent(input_);
    DestroyWindow(input_);
    HWND ime = Show(0);
    ASSERT_NE(ime, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (input_ && IsWindow(input_)) DestroyWindow(input_);
        input_ = CreateWindowExA(0, "STATIC", "Input Capture Window", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200, control,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        SetWindowLongPtrA(input_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc));
        gReceived.clear();
        PostMessageA(ime, WM_KEYDOWN, 'A', 0x1E0001);
        PumpMessages();
        std::vector<MSG> keys;
        for (const MSG& m : gReceived)
            if (m.message == WM_KEYDOWN) keys.push_back(m);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].hwnd, input_);
        EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('A'));
    }
}

TEST_F(ImeWindowWin, ADoubleByteCharacterAndTheSystemsCompositionGoOutConverted) {
    HWND ime = Show(1);
    ASSERT_NE(ime, nullptr);
    sent.clear();
    // "记" in GBK as one character message: Big5 at the server.
    SendMessageA(ime, WM_CHAR, 0xBCC7, 1);
    EXPECT_EQ(sent, std::vector<std::string>{"\xB0\x4F"});

    sent.clear();
    HIMC context = ImmGetContext(ime);
    ASSERT_NE(context, nullptr);
    // As an input method finishes a composition.
    const std::wstring typed = L"ime";
    ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<wchar_t*>(typed.data()),
                                         static_cast<DWORD>(typed.size() * sizeof(wchar_t)), nullptr, 0));
    ASSERT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
    PumpMessages();
    EXPECT_EQ(sent, std::vector<std::string>{"ime"});

    // The shell's rectangle places the composition and opens the IME.
    CurrentImeWindow()->SetCompositionRect({15, 25, 40, 45}, 0);
    COMPOSITIONFORM form{};
    ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
    EXPECT_EQ(form.dwStyle, static_cast<DWORD>(CFS_POINT));
    EXPECT_EQ(form.ptCurrentPos.x, 15);
    EXPECT_EQ(form.ptCurrentPos.y, 25);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    POINT caret{};
    GetCaretPos(&caret);
    EXPECT_EQ(caret.x, 15);
    CurrentImeWindow()->SetCompositionRect({15, 25, 40, 45}, 0x20);  // the shell closes the IME there
    EXPECT_FALSE(ImmGetOpenStatus(context));
    ImmReleaseContext(ime, context);
}

TEST_F(ImeWindowWin, FreedFromInsideItsOwnHandlerTheWindowGoesAtOnce) {
    HWND ime = Show(0);
    ASSERT_NE(ime, nullptr);
    freeOnSend = true;
    SendMessageA(ime, WM_KEYDOWN, VK_RETURN, 0x1C0001);
    EXPECT_FALSE(IsWindow(ime));
    EXPECT_EQ(CurrentImeWindow(), nullptr);
    PumpMessages();
    // A new session makes a new one.
    freeOnSend = false;
    HWND again = Show(0);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(IsWindow(again));
}

}  // namespace
