/*
 * Drives TImeWindow through a FakePlatform that records every post, focus, caret, context and
 * open-status call. Each test feeds WndProc or SetCompositionRect, then checks what reached the
 * input window, what the window queued to itself and which strings came out through the send
 * callback. Messages the window posts to itself run only when RunPostedToSelf replays them, which
 * is how the deferred flush of collected IME characters is observed. The free helpers
 * CutAtCharacters and ServerCodePage are checked on their own, for cutting text into pieces and
 * for the code page each mode sends in.
 */
#include "UnitImeWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CodePage.h"

namespace {

using namespace ImeMessage;

// The shell's flag that closes the IME at the composition's place.
constexpr std::uint32_t kCloseIme = 0x20;

// "记事本" (notepad) in GBK with simplified characters, and in Big5.
const std::string kGbk = "\xBC\xC7\xCA\xC2\xB1\xBE";
// Each of the three is six bytes. The mode cases expect conversions between them in both
// directions, so their bytes must stay matched to each other.
const std::string kBig5 = "\xB0\x4F\xA8\xC6\xA5\xBB";
// "記事本" in GBK: the traditional characters kept.
const std::string kGbkTraditional = "\xD3\x9B\xCA\xC2\xB1\xBE";

// One recorded post. The defaulted == lets whole vectors of posts be compared against expected
// lists in one assertion.
struct Posted {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// Every override only records or counts and nothing reaches a real window, so these counters and
// last-seen rectangles are the tests' only view of what the window asked of the platform.
class FakePlatform : public TImeWindow::Platform {
public:
    void PostToInput(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        toInput.push_back({msg, wParam, lParam});
    }
    void PostToSelf(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        toSelf.push_back({msg, wParam, lParam});
    }
    void FocusSelf() override { ++focused; }
    void BringToTop() override { ++broughtToTop; }
    // The text is written even when hasClipboard is false, so the window has to go by the return
    // value and not by whether the text is empty.
    bool ClipboardText(std::string& text) override {
        text = clipboard;
        return hasClipboard;
    }
    void CreateCaret() override { ++caretsCreated; }
    // Only the position is kept; right and bottom are zeroed, so tests check left and top alone.
    void MoveCaret(int x, int y) override { caret = {x, y, 0, 0}; }
    void DestroyCaret() override { ++caretsDestroyed; }
    // A failed take is not counted. Otherwise contextsHeld goes up here and down in
    // ReleaseContext, so a value of 0 after a call shows that each context taken was also
    // released.
    bool TakeContext() override {
        if (!hasContext) return false;
        ++contextsHeld;
        return true;
    }
    void ReleaseContext() override { --contextsHeld; }
    std::string CompositionResult() override {
        // Reading the result while no context is held fails the test, which pins the order take,
        // read, release.
        EXPECT_EQ(contextsHeld, 1);
        return result;
    }
    void SetCompositionPoint(int x, int y) override { point = {x, y, 0, 0}; }
    int OpenStatus() override { return open; }
    // With stuck set, calls are still counted but open keeps its value, modelling an IME that
    // ignores requests; this is what lets the retry cap be measured.
    void SetOpenStatus(bool wanted) override {
        ++openCalls;
        if (!stuck) open = wanted ? 1 : 0;
    }

    std::vector<Posted> toInput;
    std::vector<Posted> toSelf;
    int focused = 0;
    int broughtToTop = 0;
    std::string clipboard;
    bool hasClipboard = true;
    int caretsCreated = 0;
    int caretsDestroyed = 0;
    ScreenRect caret;
    bool hasContext = true;
    int contextsHeld = 0;
    std::string result;
    ScreenRect point;
    int open = 0;
    bool stuck = false;
    int openCalls = 0;
};

class ImeWindowTest : public testing::Test {
protected:
    // Each call replaces the window in window_ with a fresh one bound to the same platform and
    // sent vector. Platform counters and sent therefore carry across calls within a test unless a
    // test clears them.
    TImeWindow& Window(std::int32_t mode = 0, bool clipboard = true, unsigned localCodePage = CodePageGBK) {
        window_.emplace(platform, ImeSettings{mode, clipboard, localCodePage},
                        [this](const std::string& text) { sent.push_back(text); });
        return *window_;
    }
    // Runs what the window posted to itself, as the message loop would.
    void RunPostedToSelf(TImeWindow& w) {
        // std::exchange empties toSelf before the loop, so anything posted while the queued
        // messages are handled waits for a later call instead of running now.
        const std::vector<Posted> queued = std::exchange(platform.toSelf, {});
        for (const Posted& p : queued) w.WndProc(p.msg, p.wParam, p.lParam);
    }

    FakePlatform platform;
    std::vector<std::string> sent;
    std::optional<TImeWindow> window_;
};

TEST_F(ImeWindowTest, KeysGoToTheInputWindowWithTheExtraPressesTheControlNeeds) {
    struct Case {
        unsigned msg;
        std::uintptr_t key;
        std::vector<unsigned> posted;
    };
    // Each row gives the incoming message and key and the message kinds expected at the input
    // window, in order. Every forwarded post must carry the original key and lParam, so an extra
    // press is a copy with the same lParam.
    const Case cases[] = {
        {KeyDown, 'A', {KeyDown}},
        {KeyUp, 'A', {KeyUp}},
        {SysKeyDown, 'F', {SysKeyDown}},
        {SysKeyUp, 'F', {SysKeyUp}},
        {KeyDown, ImeKey::Tab, {KeyDown, KeyDown}},
        {KeyUp, ImeKey::Tab, {KeyDown, KeyUp}},
        {SysKeyUp, ImeKey::Cancel, {KeyDown, SysKeyUp}},
        {KeyDown, ImeKey::Execute, {KeyDown, KeyDown}},
        // Arrows get the extra press on their release only.
        {KeyDown, ImeKey::Left, {KeyDown}},
        {KeyUp, ImeKey::Left, {KeyDown, KeyUp}},
        {KeyUp, ImeKey::Down, {KeyDown, KeyUp}},
        {SysKeyUp, ImeKey::Down, {SysKeyUp}},
        {KeyUp, 0x29, {KeyUp}},
        // The IME takes this key for its composition: the control never sees it.
        {KeyDown, ImeKey::ProcessKey, {}},
        {KeyUp, ImeKey::ProcessKey, {}},
    };
    for (const Case& c : cases) {
        platform.toInput.clear();
        // A fresh window per row keeps the processing state left by a ProcessKey row out of the
        // rows after it.
        const TImeWindow::Handled h = Window().WndProc(c.msg, c.key, 0x1E0001);
        // Default handling is asked for on every row, including the two whose keys are not
        // forwarded.
        EXPECT_TRUE(h.callDefault);
        std::vector<unsigned> posted;
        for (const Posted& p : platform.toInput) {
            posted.push_back(p.msg);
            EXPECT_EQ(p.wParam, c.key);
            EXPECT_EQ(p.lParam, 0x1E0001);
        }
        EXPECT_EQ(posted, c.posted) << std::hex << c.msg << " " << c.key;
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(ImeWindowTest, EnterAndTheFocusSendAnEmptyEventBesidesForwarding) {
    TImeWindow& w = Window();
    // One press and release of Return give a single empty event, and the focus adds a second one.
    w.WndProc(KeyDown, ImeKey::Return, 0x1C0001);
    w.WndProc(KeyUp, ImeKey::Return, 0xC01C0001);
    EXPECT_EQ(sent, std::vector<std::string>{""});
    w.WndProc(ImeMessage::SetFocus, 0, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"", ""}));
    // Both Return messages and SetFocus still reach the input window unchanged, and Return gets no
    // extra press.
    EXPECT_EQ(platform.toInput, (std::vector<Posted>{{KeyDown, ImeKey::Return, 0x1C0001},
                                                      {KeyUp, ImeKey::Return, static_cast<std::intptr_t>(0xC01C0001)},
                                                      {ImeMessage::SetFocus, 0, 0}}));
}

TEST_F(ImeWindowTest, MouseTakesTheFocusAndADoubleClickArrivesAsTwoClicks) {
    TImeWindow& w = Window();
    // Seven mouse-range messages each take the focus once and are forwarded once. The fifth is
    // checked for an unchanged wParam and lParam.
    for (unsigned msg : {MouseMove, LButtonDown, LButtonUp, 0x204u, 0x20Au, 0x20Du, ImeMessage::SetCursor}) w.WndProc(msg, 1, 0x00500040);
    EXPECT_EQ(platform.focused, 7);
    ASSERT_EQ(platform.toInput.size(), 7u);
    EXPECT_EQ(platform.toInput[4], (Posted{0x20A, 1, 0x00500040}));

    platform.toInput.clear();
    // A left double click is replaced by down, up, down, up, all carrying the same wParam and
    // lParam.
    w.WndProc(LButtonDblClk, 1, 0x00500040);
    EXPECT_EQ(platform.toInput, (std::vector<Posted>{{LButtonDown, 1, 0x00500040},
                                                      {LButtonUp, 1, 0x00500040},
                                                      {LButtonDown, 1, 0x00500040},
                                                      {LButtonUp, 1, 0x00500040}}));
    // Double clicks of the other buttons go on as they came; other messages do not.
    platform.toInput.clear();
    // Only the two listed double-click messages are forwarded and 0x000F adds nothing, so the
    // count is two.
    for (unsigned msg : {0x0206u, 0x0209u}) w.WndProc(msg, 0, 0);
    w.WndProc(0x000F, 0, 0);
    EXPECT_EQ(platform.toInput.size(), 2u);
}

TEST_F(ImeWindowTest, CharactersOfAnImeAreCollectedAndSentTogether) {
    TImeWindow& w = Window(1);
    // A key's own character (its repeat count and scan code in lParam)
    // reaches the control through the key messages.
    w.WndProc(Char, 'a', 0x1E0001);
    // A key's character posts no flush, so nothing is being collected.
    EXPECT_TRUE(platform.toSelf.empty());

    // The IME's characters come with lParam 1; the lead and trail bytes of
    // one character arrive before the posted flush.
    for (char c : kGbk) w.WndProc(Char, static_cast<unsigned char>(c), 1);
    // Each byte arrives as its own Char and is collected until the posted flush runs. Converting
    // byte by byte would split a double-byte character.
    EXPECT_EQ(w.PendingText(), kGbk);
    // Replaying the queued flush converts the whole collected string for mode 1, sends it as one
    // piece and empties the buffer.
    RunPostedToSelf(w);
    EXPECT_EQ(sent, std::vector<std::string>{kBig5});
    EXPECT_TRUE(w.PendingText().empty());
}

TEST_F(ImeWindowTest, WhileTheImeProcessesKeysItsCharactersAreTakenWhateverTheirLParam) {
    TImeWindow& w = Window();
    // ProcessKey sets ImeProcessing. After that, a Char carrying a key's lParam is still
    // collected. The next KeyUp, of any key, clears the flag, and a later Char of that kind posts
    // no flush.
    w.WndProc(KeyDown, ImeKey::ProcessKey, 0x1E0001);
    EXPECT_TRUE(w.ImeProcessing());
    w.WndProc(Char, 'x', 0x1E0001);
    RunPostedToSelf(w);
    EXPECT_EQ(sent, std::vector<std::string>{"x"});
    w.WndProc(KeyUp, 'X', 0xC01E0001);
    EXPECT_FALSE(w.ImeProcessing());
    w.WndProc(Char, 'y', 0x1E0001);
    EXPECT_TRUE(platform.toSelf.empty());
}

TEST_F(ImeWindowTest, ADoubleByteCharacterCodeGoesOutConvertedAtOnce) {
    TImeWindow& w = Window(1);
    // A wParam above 0xFF carries both bytes of one character. It is converted and sent at once,
    // with no pending buffer and no posted flush.
    w.WndProc(Char, 0xBCC7, 1);
    EXPECT_EQ(sent, std::vector<std::string>{"\xB0\x4F"});
    EXPECT_TRUE(platform.toSelf.empty());
}

TEST_F(ImeWindowTest, CtrlVSendsTheClipboardOnlyWhenTheClipboardIsRedirected) {
    platform.clipboard = kBig5;
    // Ctrl+V sends the clipboard converted for mode 2 only when the settings redirect the
    // clipboard and the platform reports text. If either is missing, nothing is sent.
    Window(2, true).WndProc(Char, kCtrlV, 1);
    EXPECT_EQ(sent, std::vector<std::string>{kGbk});

    sent.clear();
    Window(2, false).WndProc(Char, kCtrlV, 1);
    EXPECT_TRUE(sent.empty());

    platform.hasClipboard = false;
    Window(2, true).WndProc(Char, kCtrlV, 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ImeWindowTest, CompositionResultIsSentInEveryModeAndNoCharactersFollow) {
    struct Case {
        std::int32_t mode;
        std::string typed;
        std::string sent;
    };
    // Mode 0 passes the text through, 1 turns GBK into Big5, 2 and 3 turn Big5 into GBK, and an
    // unknown mode such as 9 passes the text through.
    const Case cases[] = {
        {0, kGbk, kGbk},
        {1, kGbk, kBig5},
        {2, kBig5, kGbk},
        // Mode 3 keeps the traditional characters, as GBK has them.
        {3, kBig5, kGbkTraditional},
        {9, kBig5, kBig5},
    };
    for (const Case& c : cases) {
        sent.clear();
        platform.result = c.typed;
        // The extra bit beside kGcsResultStr does not stop the result from being taken. The
        // message is then answered with 0 and no default handling, and the context is released.
        const TImeWindow::Handled h = Window(c.mode).WndProc(ImeComposition, 0, kGcsResultStr | 0x1000);
        EXPECT_FALSE(h.callDefault) << c.mode;
        EXPECT_EQ(h.result, 0);
        EXPECT_EQ(sent, std::vector<std::string>{c.sent}) << c.mode;
        EXPECT_EQ(platform.contextsHeld, 0);
    }
}

TEST_F(ImeWindowTest, CompositionWithoutResultOrContextSendsNothing) {
    TImeWindow& w = Window();
    platform.result = kGbk;
    // Still composing: the IME shows it itself.
    EXPECT_TRUE(w.WndProc(ImeComposition, 0, 0x0008).callDefault);
    platform.result.clear();
    // An empty result falls back to default handling and sends nothing.
    EXPECT_TRUE(w.WndProc(ImeComposition, 0, kGcsResultStr).callDefault);
    platform.result = kGbk;
    platform.hasContext = false;
    // Without a context the message is still consumed, yet nothing is sent. contextsHeld stays 0
    // because TakeContext failed.
    EXPECT_FALSE(w.WndProc(ImeComposition, 0, kGcsResultStr).callDefault);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(platform.contextsHeld, 0);
}

TEST(ImeText, LongTextIsCutAtCharacterBoundaries) {
    const std::string ascii300(300, 'a');
    // 300 single bytes at a limit of 255 give pieces of 255 and 45.
    EXPECT_EQ(CutAtCharacters(ascii300, 255, CodePageGBK),
              (std::vector<std::string>{std::string(255, 'a'), std::string(45, 'a')}));
    // A double-byte character that would straddle the limit starts the next piece.
    const std::string mixed = std::string(254, 'a') + kGbk;
    // 254 single bytes leave room for one byte under the limit. The first double-byte character
    // would need bytes 255 and 256, so it starts the second piece in each listed double-byte code
    // page.
    for (unsigned cp : {CodePageGBK, CodePageBig5, 949u}) {
        EXPECT_EQ(CutAtCharacters(mixed, 255, cp),
                  (std::vector<std::string>{std::string(254, 'a'), kGbk}))
            << cp;
    }
    // Single-byte code pages cut anywhere.
    EXPECT_EQ(CutAtCharacters(mixed, 255, 1252)[0].size(), 255u);
    // Shift-JIS leads only in its own ranges; UTF-8 never splits a sequence.
    EXPECT_EQ(CutAtCharacters("a\x82\xA0\xA0", 2, 932), (std::vector<std::string>{"a", "\x82\xA0", "\xA0"}));
    // The three-byte sequence after "ab" would cross a limit of 4, so it moves whole into the
    // second piece.
    EXPECT_EQ(CutAtCharacters("ab\xE4\xB8\xAD", 4, 65001), (std::vector<std::string>{"ab", "\xE4\xB8\xAD"}));
    // A lead byte without its trail at the end is kept, never read past.
    EXPECT_EQ(CutAtCharacters("ab\xBC", 2, CodePageGBK), (std::vector<std::string>{"ab", "\xBC"}));
    // Empty input yields one empty piece, not an empty vector.
    EXPECT_EQ(CutAtCharacters("", 255, CodePageGBK), std::vector<std::string>{""});
}

TEST_F(ImeWindowTest, LongPasteReachesTheServerWholeInPieces) {
    // 254 characters and a Big5 character that becomes GBK: cut in the
    // server's code page, after the conversion.
    platform.clipboard = std::string(254, 'x') + kBig5;
    // The text is converted first. The six converted bytes after 254 would exceed 255, so the cut
    // falls before them.
    Window(2).WndProc(Char, kCtrlV, 1);
    EXPECT_EQ(sent, (std::vector<std::string>{std::string(254, 'x'), kGbk}));

    sent.clear();
    platform.clipboard = std::string(300, 'p');
    // Mode 0 keeps the local code page 1252: no conversion and single-byte cutting, giving 255
    // plus 45.
    Window(0, true, 1252).WndProc(Char, kCtrlV, 1);
    EXPECT_EQ(sent, (std::vector<std::string>{std::string(255, 'p'), std::string(45, 'p')}));
}

TEST_F(ImeWindowTest, TheShellPlacesTheCompositionAndClosesTheImeWhereItAsks) {
    TImeWindow& w = Window();
    platform.open = 1;
    // The first rectangle creates the caret and moves it and the composition point to the
    // rectangle's top-left. With kCloseIme it also closes the IME, sets ImeDisabled and releases
    // the context afterwards.
    w.SetCompositionRect({120, 340, 200, 360}, kCloseIme);
    EXPECT_EQ(platform.caretsCreated, 1);
    EXPECT_EQ(platform.caret.left, 120);
    EXPECT_EQ(platform.caret.top, 340);
    EXPECT_EQ(platform.point.left, 120);
    EXPECT_EQ(platform.point.top, 340);
    EXPECT_EQ(platform.open, 0);
    EXPECT_TRUE(w.ImeDisabled());
    EXPECT_EQ(platform.contextsHeld, 0);
    // No other keyboard while the server wants no IME.
    const TImeWindow::Handled refused = w.WndProc(InputLangChangeRequest, 0, 0x04090409);
    EXPECT_FALSE(refused.callDefault);
    EXPECT_EQ(refused.result, 0);

    // The next rectangle without the bit opens it again; the caret is reused.
    w.SetCompositionRect({-5, 20, 60, 40}, 0x01);
    EXPECT_EQ(platform.caretsCreated, 1);
    EXPECT_EQ(platform.point.left, -5);
    EXPECT_EQ(platform.open, 1);
    EXPECT_TRUE(w.WndProc(InputLangChangeRequest, 0, 0x04090409).callDefault);

    // Losing the focus takes the caret; the next rectangle makes it again.
    w.WndProc(KillFocus, 0, 0);
    EXPECT_EQ(platform.caretsDestroyed, 1);
    w.SetCompositionRect({1, 2, 3, 4}, 0);
    EXPECT_EQ(platform.caretsCreated, 2);
}

TEST_F(ImeWindowTest, AnImeThatWillNotChangeIsAskedTenTimesAtMost) {
    TImeWindow& w = Window();
    platform.stuck = true;
    platform.open = 1;
    // The open-status request is repeated while the reported status differs from the wanted one,
    // up to ten times.
    w.SetCompositionRect({0, 0, 0, 0}, kCloseIme);
    EXPECT_EQ(platform.openCalls, 10);
    // An open status other than exactly 1 counts as not open.
    platform.openCalls = 0;
    platform.open = 2;
    w.SetCompositionRect({0, 0, 0, 0}, 0);
    EXPECT_EQ(platform.openCalls, 10);
    // Without an input context nothing is placed.
    platform.openCalls = 0;
    // Without a context the rectangle is still stored, as CompositionRect shows, but the
    // composition point and the open status are not touched.
    platform.hasContext = false;
    w.SetCompositionRect({7, 8, 9, 10}, 0);
    EXPECT_EQ(platform.openCalls, 0);
    EXPECT_EQ(platform.point.left, 0);
    EXPECT_EQ(w.CompositionRect().left, 7);
}

TEST_F(ImeWindowTest, ALanguageChangePlacesTheCompositionAgain) {
    TImeWindow& w = Window();
    w.SetCompositionRect({30, 40, 50, 60}, kCloseIme);
    platform.open = 1;
    platform.point = {};
    // InputLangChange applies the stored rectangle and flags again. The point is placed again and,
    // with kCloseIme stored, the now-open IME is closed. Default handling still runs.
    EXPECT_TRUE(w.WndProc(InputLangChange, 0, 0).callDefault);
    EXPECT_EQ(platform.point.left, 30);
    EXPECT_EQ(platform.open, 0);
}

TEST(ImeText, TheServerCodePageFollowsTheMode) {
    // Mode 1 maps to Big5, modes 2 and 3 to GBK, and mode 0 or an unknown mode such as -4 keeps
    // the local code page.
    EXPECT_EQ(ServerCodePage(0, 1252), 1252u);
    EXPECT_EQ(ServerCodePage(1, 936), CodePageBig5);
    EXPECT_EQ(ServerCodePage(2, 950), CodePageGBK);
    EXPECT_EQ(ServerCodePage(3, 950), CodePageGBK);
    EXPECT_EQ(ServerCodePage(-4, 950), 950u);
}

}  // namespace
