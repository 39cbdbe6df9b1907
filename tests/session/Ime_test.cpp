// Local IME input in a session against the simulator: keys and clicks reach
// the control's input window, composed, pasted and double-byte text reaches
// the server-side shell as text in every code conversion, and the shell
// places the composition and closes the IME where it wants none. The test
// display has no input method: the stand-in control plays one, and what
// follows the finished composition is KelClient's own road.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Encoding.h"
#include "InputCapture.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"

namespace {

// "记事本" (notepad) in GBK with simplified characters, the same in Big5,
// and the traditional characters in GBK.
const std::string kGbk = "\xBC\xC7\xCA\xC2\xB1\xBE";
const std::string kBig5 = "\xB0\x4F\xA8\xC6\xA5\xBB";
const std::string kGbkTraditional = "\xD3\x9B\xCA\xC2\xB1\xBE";
// "中" in GBK and Big5.
const std::string kMiddleGbk = "\xD6\xD0";
const std::string kMiddleBig5 = "\xA4\xA4";

constexpr const char* kImeClass = "TVulClientInputIME";

// The server's shell record of event 0x1003 as hex for "send-record".
std::string ImeRectRecordHex(std::uint32_t flags, std::int16_t left, std::int16_t top, std::int16_t right,
                             std::int16_t bottom) {
    std::string b(269, '\0');
    b[0] = '\x5A', b[1] = '\x2E', b[2] = '\x07';
    b[3] = '\x03', b[4] = '\x10';
    for (int i = 0; i < 4; ++i) b[5 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    const std::int16_t values[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        b[261 + 2 * i] = static_cast<char>(values[i] & 0xFF);
        b[262 + 2 * i] = static_cast<char>((values[i] >> 8) & 0xFF);
    }
    return StrToHex(b);
}

BOOL CALLBACK MatchInputWindow(HWND hwnd, LPARAM found) {
    if (WindowText(hwnd) != "Input Capture Window") return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

BOOL CALLBACK MatchImeWindow(HWND top, LPARAM found) {
    HWND ime = FindWindowExA(top, nullptr, kImeClass, nullptr);
    if (!ime) return TRUE;
    *reinterpret_cast<HWND*>(found) = ime;
    return FALSE;
}

// The IME window is a child of the session's main form.
HWND FindImeWindow() {
    HWND found = nullptr;
    EnumWindows(MatchImeWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool PutClipboardText(const std::string& text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    bool ok = false;
    if (block) {
        char* p = static_cast<char*>(GlobalLock(block));
        std::memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        ok = SetClipboardData(CF_TEXT, block) != nullptr;
        if (!ok) GlobalFree(block);
    }
    CloseClipboard();
    return ok;
}

// One KelClient session whose shell has started, with its IME window and
// the control's input window, whose log goes to the test's folder.
class ImeSession : public SessionTest {
protected:
    void TearDown() override {
        StopClient();
        SetEnvironmentVariableA(kInputCaptureLogVariable, nullptr);
        SessionTest::TearDown();
    }

    // Ends KelClient and waits for its windows to go, so that the next
    // session's cannot be mistaken for them.
    void StopClient() {
        client_.reset();
        for (int i = 0; i < 100 && FindImeWindow(); ++i) Sleep(50);
        ime_ = form_ = input_ = nullptr;
    }

    // False (with a failure) when the session did not get that far.
    bool Start(const Session& s, const std::string& scriptAfterStart = {}) {
        server_.emplace("connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\n" +
                        scriptAfterStart);
        inputLog_ = scratch_.File("input.log");
        DeleteFileA(inputLog_.c_str());
        SetEnvironmentVariableA(kInputCaptureLogVariable, inputLog_.c_str());
        const std::string kel = WriteKel(s);
        connection_ = ConnectionCount() + 1;
        client_.emplace('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(kel));
        if (!client_->started()) {
            ADD_FAILURE() << "CreateProcess error " << client_->error();
            return false;
        }
        for (int i = 0; i < 600 && !ime_; ++i) {
            if (RecordedLine(connection_, "shell-event id=0x4 ")) ime_ = FindImeWindow();
            if (!ime_ && client_->WaitExit(50) != STILL_ACTIVE) break;
        }
        if (!ime_) {
            std::string record;
            for (const std::string& line : ConnectionLines(connection_)) record += line.substr(0, 120) + "\n";
            ADD_FAILURE() << "no IME window in the session; the server saw:\n" << record;
            return false;
        }
        form_ = GetParent(ime_);
        EnumChildWindows(form_, MatchInputWindow, reinterpret_cast<LPARAM>(&input_));
        if (!input_) ADD_FAILURE() << "the control has no input window";
        return input_ != nullptr;
    }

    // The text of the n-th event 0x1002 (from 0) that reached the server.
    std::optional<std::string> ImeEvent(std::size_t n, DWORD ms = 10000) {
        for (DWORD waited = 0;; waited += 50) {
            std::vector<std::string> texts;
            for (const std::string& line : ConnectionLines(connection_)) {
                const std::string head = "shell-event id=0x1002 param1=0 param2=0 content1=";
                if (line.rfind(head, 0) != 0) continue;
                const std::size_t end = line.find(" content2=", head.size());
                texts.push_back(Unescape(line.substr(head.size(), end - head.size())));
            }
            if (texts.size() > n) return texts[n];
            if (waited >= ms) return std::nullopt;
            Sleep(50);
        }
    }
    std::size_t ImeEventCount() {
        return static_cast<std::size_t>(CountRecorded(connection_, "shell-event id=0x1002 "));
    }

    // Plays a finished composition of these bytes in the focused window.
    bool Compose(const std::string& bytes) { return AskStandIn(kInputComposeRequest, bytes); }
    // Plays the IME's message of one character.
    bool ImeChar(const std::string& bytes) { return AskStandIn(kInputImeCharRequest, bytes); }

    bool AskStandIn(std::uintptr_t request, const std::string& bytes) {
        COPYDATASTRUCT data{request, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(input_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                                   &result) &&
               result == TRUE;
    }

    // The input window's log, once it holds a line that contains `wanted`.
    std::string InputLog(const std::string& wanted, DWORD ms = 5000) {
        for (DWORD waited = 0;; waited += 50) {
            const std::string log = ScratchFolder::Read(inputLog_);
            if (log.find(wanted) != std::string::npos || waited >= ms) return log;
            Sleep(50);
        }
    }

    // The focused window's IME as the stand-in sees it.
    std::string ImeState() {
        const std::size_t before = ScratchFolder::Read(inputLog_).size();
        COPYDATASTRUCT data{kInputImeStateRequest, 0, nullptr};
        DWORD_PTR result = 0;
        SendMessageTimeoutA(input_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
        const std::string log = ScratchFolder::Read(inputLog_);
        const std::size_t at = log.find("ime ", before);
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }

    AgentPresent agent_;
    std::optional<ServerScript> server_;
    std::optional<Process> client_;
    std::string inputLog_;
    int connection_ = 0;
    HWND ime_ = nullptr;
    HWND form_ = nullptr;
    HWND input_ = nullptr;
};

TEST_F(ImeSession, KeysAndClicksReachTheControlsInputWindow) {
    LocalSettings settings;
    ASSERT_TRUE(Start(Session{}));

    // An invisible child over the whole of the form's client area.
    RECT client{}, placed{};
    GetClientRect(form_, &client);
    GetWindowRect(ime_, &placed);
    MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right, client.right);
    EXPECT_EQ(placed.bottom, client.bottom);
    EXPECT_EQ(WindowText(ime_), "VulClient Input IME");
    EXPECT_EQ(GetWindowLongA(ime_, GWL_EXSTYLE) & (WS_EX_NOPARENTNOTIFY | WS_EX_TRANSPARENT),
              WS_EX_NOPARENTNOTIFY | WS_EX_TRANSPARENT);

    const std::size_t before = ImeEventCount();
    ASSERT_GE(before, 1u);
    PostMessageA(ime_, WM_KEYDOWN, 'A', 0x1E0001);
    PostMessageA(ime_, WM_KEYUP, 'A', 0xC01E0001);
    PostMessageA(ime_, WM_KEYDOWN, VK_TAB, 0x0F0001);
    PostMessageA(ime_, WM_KEYUP, VK_LEFT, 0xC14B0001);
    PostMessageA(ime_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(40, 30));
    PostMessageA(ime_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(12, 34));
    PostMessageA(ime_, WM_KEYDOWN, VK_RETURN, 0x1C0001);
    // The characters that the message loop makes of the keys land wherever
    // its timing puts them; the keys and clicks themselves keep their order.
    std::string log;
    std::istringstream lines(InputLog("0100 D 1C0001\n"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("0102 ", 0) != 0) log += line + "\n";
    EXPECT_NE(log.find("0100 41 1E0001\n0101 41 C01E0001\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0100 9 F0001\n0100 9 F0001\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0100 25 C14B0001\n0101 25 C14B0001\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0204 2 1E0028\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0201 1 22000C\n0202 1 22000C\n0201 1 22000C\n0202 1 22000C\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("0203 "), std::string::npos) << log;

    // Enter also tells the shell, with an empty text, after the one the focus sent.
    EXPECT_EQ(ImeEvent(0), "");
    EXPECT_EQ(ImeEvent(before), "") << "Enter sent no event";
}

// What the server receives for the same input in each conversion mode.
TEST_F(ImeSession, ComposedPastedAndDoubleByteTextArriveInEveryMode) {
    struct Mode {
        int mode;
        std::string typed;      // in the client's code page
        std::string atServer;   // in the server's
        std::string middle;     // one double-byte character typed
        std::string middleAtServer;
    };
    const Mode modes[] = {
        {0, kGbk, kGbk, kMiddleGbk, kMiddleGbk},
        {1, kGbk, kBig5, kMiddleGbk, kMiddleBig5},
        {2, kBig5, kGbk, kMiddleBig5, kMiddleGbk},
        {3, kBig5, kGbkTraditional, kMiddleBig5, kMiddleGbk},
        {7, kBig5, kBig5, kMiddleBig5, kMiddleBig5},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE("CodeConversion=" + std::to_string(m.mode));
        LocalSettings settings(m.mode);
        Session s;
        s.redirectClip = 1;
        ASSERT_TRUE(Start(s));
        ASSERT_TRUE(PutClipboardText(m.typed + "!"));
        const std::size_t first = ImeEventCount();

        ASSERT_TRUE(Compose(m.typed)) << "the stand-in could not play the composition";
        // Ctrl+V, and one double-byte character from the IME, whose two
        // bytes the system hands over as two character messages.
        PostMessageA(ime_, WM_CHAR, 0x16, 1);
        ASSERT_TRUE(ImeChar(m.middle));

        EXPECT_EQ(ImeEvent(first), m.atServer);
        EXPECT_EQ(ImeEvent(first + 1), m.atServer + "!");
        EXPECT_EQ(ImeEvent(first + 2), m.middleAtServer);
        // No character of the composition went on to the control as a key.
        EXPECT_EQ(InputLog("", 0).find("0102 "), std::string::npos);
        StopClient();
    }
}

TEST_F(ImeSession, WithoutClipboardRedirectionCtrlVStaysAKey) {
    LocalSettings settings;
    ASSERT_TRUE(Start(Session{}));
    ASSERT_TRUE(PutClipboardText("secret clipboard"));
    const std::size_t first = ImeEventCount();
    PostMessageA(ime_, WM_KEYDOWN, 'V', 0x2F0001);
    PostMessageA(ime_, WM_CHAR, 0x16, 1);
    ASSERT_TRUE(Compose("after"));
    EXPECT_EQ(ImeEvent(first), "after");
    EXPECT_NE(InputLog("0100 56 2F0001\n").find("0100 56 2F0001\n"), std::string::npos);
}

TEST_F(ImeSession, ALongPasteArrivesWholeCutBetweenCharacters) {
    LocalSettings settings(1);
    Session s;
    s.redirectClip = 1;
    ASSERT_TRUE(Start(s));
    // 254 single bytes, then three characters that would straddle the end of
    // the first event, then 40 more.
    ASSERT_TRUE(PutClipboardText(std::string(254, 'a') + kGbk + std::string(40, 'b')));
    const std::size_t first = ImeEventCount();
    PostMessageA(ime_, WM_CHAR, 0x16, 1);
    EXPECT_EQ(ImeEvent(first), std::string(254, 'a'));
    EXPECT_EQ(ImeEvent(first + 1), kBig5 + std::string(40, 'b'));
}

TEST_F(ImeSession, TheShellPlacesTheCompositionAndClosesTheIme) {
    LocalSettings settings;
    ASSERT_TRUE(Start(Session{}, "sleep 500\nsend-record CSML " + ImeRectRecordHex(0, 120, 340, 200, 360) +
                                     "\nwait-shell 0x1002 closeit\n"
                                     "send-record CSML " + ImeRectRecordHex(0x20, -8, 50, 60, 70) +
                                     "\nwait-shell 0x1002 openit\n"
                                     "send-record CSML " + ImeRectRecordHex(0x01, 300, 10, 320, 30) + "\n"));
    auto waitState = [&](const std::string& wanted) {
        std::string state;
        for (int i = 0; i < 100; ++i) {
            state = ImeState();
            if (state == wanted) break;
            Sleep(50);
        }
        return state;
    };
    EXPECT_EQ(waitState("ime open=1 style=2 point=120,340 caret=120,340"),
              "ime open=1 style=2 point=120,340 caret=120,340");
    ASSERT_TRUE(Compose("closeit"));
    EXPECT_EQ(waitState("ime open=0 style=2 point=-8,50 caret=-8,50"), "ime open=0 style=2 point=-8,50 caret=-8,50");
    ASSERT_TRUE(Compose("openit"));
    EXPECT_EQ(waitState("ime open=1 style=2 point=300,10 caret=300,10"),
              "ime open=1 style=2 point=300,10 caret=300,10");
}

}  // namespace
