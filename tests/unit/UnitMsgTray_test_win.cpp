/*
 * Runs TMsgTray on its default platform against the real notification area. Records built by
 * TrayText arrive through OnRecvbuffer, and ShellHolds checks whether the shell shows the icon for
 * a given window. Mouse messages are sent synchronously to that window's callback, and the Host
 * decodes every record that comes back. CapturedExceptions collects reports, which each test
 * expects to stay empty. A window whose entry has gone is expected to be destroyed later from the
 * message loop, which PumpUntil polls.
 */
#include "CapturedExceptions.h"
#include "DebugLogRedirect.h"
#include "IconFileBytes.h"
#include "RemoteIcon.h"
#include "ShellTray.h"
#include "TrayIcon.h"
#include "UnitMsgTray.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Same layout as the portable helper, but with match key 0 and zero reserved bytes. The tip is
// copied without cutting, so callers must keep it within 64 bytes.
std::string TrayText(std::uint32_t owner, std::uint8_t operation, std::uint32_t iconId, std::string_view tip,
                     const std::string& icon) {
    std::string b(86, '\0');
    b[0] = '\x03';
    b[1] = '\xEF';
    b[2] = '\x01';
    PutU32(b, 3, owner);
    b[7] = static_cast<char>(operation);
    PutU32(b, 8, iconId);
    b.replace(16, tip.size(), tip);
    PutU16(b, 80, static_cast<std::uint16_t>(icon.size()));
    return EncodeChannelMessage(b + icon);
}

class Host : public TMsgBase::Host {
public:
    // Decodes right away, keeping the first byte of each two-byte unit, and stores the raw record
    // for the tests to read.
    void OnChannelSendData(std::string_view channel, std::string_view wide) override {
        if (failSend) throw std::runtime_error("channel closed");
        std::string text;
        for (std::size_t i = 0; i < wide.size(); i += 2) text += wide[i];
        EXPECT_EQ(channel, "CSML");
        records.push_back(DecodeChannelMessage(text));
    }
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}

    bool failSend = false;
    std::vector<std::string> records;
};

std::uint32_t U32At(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Uses memcpy because fields such as those at offsets 3 and 7 are not aligned.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class MsgTrayWinTest : public testing::Test {
protected:
    HWND WindowOf(int index) {
        const TClientTrayIcon* entry = tray->Icons().Get(index);
        // Returns null when the index is past the end of the list.
        return entry ? reinterpret_cast<HWND>(entry->Icon->NotifyWindow()) : nullptr;
    }
    void Mouse(HWND window, UINT message) {
        // SendMessageA runs the window's handler before it returns, so records and list changes
        // can be checked right after. The mouse message travels in lParam.
        SendMessageA(window, TrayIcon::kCallbackMessage, 1, static_cast<LPARAM>(message));
    }

    CapturedExceptions captured;
    DebugLogRedirect log;
    Host host;
    // Declared last, so it is destroyed first, while host, log and captured are still alive.
    std::unique_ptr<TMsgTray> tray = std::make_unique<TMsgTray>(host);
};

TEST_F(MsgTrayWinTest, RemoteIconsComeAndGoInTheNotificationArea) {
    tray->OnRecvbuffer(TrayText(0x501, 0, 7, "Mail", IconFileBytes(16, 32)));
    // The second owner sends no picture and a 64-character tip, so the whole tip field is used and
    // no NUL follows.
    tray->OnRecvbuffer(TrayText(0x502, 0, 7, std::string(64, 't'), ""));
    ASSERT_EQ(tray->Icons().Count(), 2);
    HWND shown = WindowOf(0);
    HWND waiting = WindowOf(1);
    ASSERT_TRUE(IsWindow(shown));
    EXPECT_TRUE(ShellHolds(shown));
    EXPECT_EQ(tray->Icons().Get(0)->Icon->Hint(), "Mail");
    // An icon without picture waits outside the notification area; a tip
    // without terminator keeps all its characters, within the shell's capacity.
    EXPECT_FALSE(ShellHolds(waiting));
    EXPECT_EQ(tray->Icons().Get(1)->Icon->Hint(), std::string(64, 't'));
    EXPECT_LE(tray->Icons().Get(1)->Icon->Hint().size(), TrayIcon::TipCapacity());

    // The modify brings a two-image picture, which puts the waiting icon into the shell and
    // replaces its tip.
    tray->OnRecvbuffer(TrayText(0x502, 1, 7, "Printer", IconFileBytes({{32, 4}, {16, 8}})));
    EXPECT_TRUE(ShellHolds(waiting));
    EXPECT_EQ(tray->Icons().Get(1)->Icon->Hint(), "Printer");

    tray->OnRecvbuffer(TrayText(0x501, 2, 7, "", ""));
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_FALSE(ShellHolds(shown));
    // The shell drops the icon at once, but its window goes only after messages are pumped; the
    // test waits up to 5000 ms for that.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(shown); }, 5000));

    tray.reset();
    EXPECT_FALSE(ShellHolds(waiting));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(waiting); }, 5000));
    EXPECT_TRUE(captured.reports.empty());
}

TEST_F(MsgTrayWinTest, ClicksGoBackWithTheCursorPosition) {
    tray->OnRecvbuffer(TrayText(0xC0FFEE, 0, 0x1234, "Clock", IconFileBytes(16, 24)));
    HWND window = WindowOf(0);
    ASSERT_TRUE(ShellHolds(window));
    // For a moment after a move the system answers the position it was told
    // and only then asks the display again, which may hold the pointer
    // elsewhere: the handler must report the position the display settles on.
    SetCursorPos(123, 45);
    // The predicate never holds, so this call just pumps messages for 200 ms while the move
    // settles.
    PumpUntil([] { return false; }, 200);
    POINT cursor{};
    GetCursorPos(&cursor);
    // x keeps only its low 16 bits, so a negative x cannot spill into y, and y fills the high
    // half. For example, (123, 45) packs to 0x002D007B.
    const std::uint32_t packed = static_cast<std::uint32_t>(cursor.x & 0xFFFF) | static_cast<std::uint32_t>(cursor.y) << 16;

    // Exactly the button messages that happened: a click is its press and
    // its release, a double click what the shell reports of it.
    for (UINT message : {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                         WM_LBUTTONUP, WM_MBUTTONDOWN})
        Mouse(window, message);
    // Eight messages give seven records. The mouse move sends nothing, and each button message
    // maps to one number, with no extra record added for a click or a double click.
    const std::vector<std::uint32_t> expected = {0x204, 0x205, 0x201, 0x202, 0x203, 0x202, 0x207};
    ASSERT_EQ(host.records.size(), expected.size());
    for (std::size_t i = 0; i < host.records.size(); ++i) {
        const std::string& r = host.records[i];
        ASSERT_EQ(r.size(), 25u);
        EXPECT_EQ(r.substr(0, 3), "\x03\xEF\x01");
        EXPECT_EQ(U32At(r, 3), 0xC0FFEEu);
        EXPECT_EQ(U32At(r, 7), 0x1234u);
        EXPECT_EQ(r.substr(11, 6), std::string(6, '\0'));
        EXPECT_EQ(U32At(r, 17), expected[i]) << i;
        EXPECT_EQ(U32At(r, 21), packed) << i;
    }
    EXPECT_TRUE(captured.reports.empty());
}

TEST_F(MsgTrayWinTest, AnIconWhoseClickCannotBeSentGoesAfterItsHandler) {
    tray->OnRecvbuffer(TrayText(0x600, 0, 1, "Agent", IconFileBytes(16, 32)));
    HWND window = WindowOf(0);
    ASSERT_TRUE(ShellHolds(window));
    host.failSend = true;
    Mouse(window, WM_LBUTTONDOWN);
    // A send that fails inside the handler removes both the list entry and the shell icon during
    // that same call.
    EXPECT_EQ(tray->Icons().Count(), 0);
    EXPECT_FALSE(ShellHolds(window));
    // Its window outlived its own handler and goes from the message loop.
    EXPECT_TRUE(IsWindow(window));
    Mouse(window, WM_LBUTTONUP);  // reaches nobody
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 5000));
    EXPECT_TRUE(captured.reports.empty());
}

}  // namespace
