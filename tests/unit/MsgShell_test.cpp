/*
 * Checks the shell channel's wire format against a fake host. It covers Base64 framing in
 * 76-character lines, widening of sent text and narrowing of received text, routing by exact
 * channel and tag, and the fixed-size client and server records with their little-endian id and
 * parameter fields. Helpers build expected records byte by byte and unwrap sent messages back into
 * record bytes, so tests compare raw bytes. The fake host records each send, posted event and
 * composition rect. It answers display-mode, tray-point and work-area queries from plain fields
 * that tests set before feeding a message to OnRecvbuffer.
 */
#include "UnitMsgShell.h"

#include <gtest/gtest.h>

#include "DebugLogRedirect.h"
#include "Encoding.h"

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct SentMessage {
    std::string channel;
    std::string wide;
};
struct PostedEvent {
    std::uint16_t id;
    std::int32_t param1;
    std::int32_t param2;
    // Defaulted equality lets whole event vectors be compared in one EXPECT_EQ.
    bool operator==(const PostedEvent&) const = default;
};

class FakeHost : public TMsgShell::Host {
public:
    void OnChannelSendData(std::string_view channel, std::string_view wideData) override {
        sent.push_back({std::string(channel), std::string(wideData)});
    }
    void OnSessionStateChanged(std::uint16_t id, std::int32_t p1, std::int32_t p2) override {
        events.push_back({id, p1, p2});
    }
    // Display mode, tray point and work area are answered from the public fields below, which
    // tests set before each received message.
    int DisplayMode() const override { return displayMode; }
    ScreenPoint TrayPopupPoint() override { return trayPoint; }
    ScreenRect WorkArea() override { return workArea; }
    void SetCompositionRect(const ScreenRect& rect, std::uint32_t flags) override {
        compositionRects.push_back(rect);
        compositionFlags.push_back(flags);
    }

    int displayMode = 0;
    ScreenPoint trayPoint;
    ScreenRect workArea;
    std::vector<SentMessage> sent;
    std::vector<PostedEvent> events;
    std::vector<ScreenRect> compositionRects;
    std::vector<std::uint32_t> compositionFlags;
};

// The Base64 text inside a sent wide string; fails the test when any high
// byte is not zero.
std::string NarrowOf(const std::string& wide) {
    // An odd size would mean a broken UTF-16 unit; the loop bound i + 1 < size still keeps the
    // read in range.
    EXPECT_EQ(wide.size() % 2, 0u);
    std::string text;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        EXPECT_EQ(wide[i + 1], '\0') << "at " << i;
        // Only the low byte of each unit is kept, so "W\0i\0" becomes "Wi".
        text += wide[i];
    }
    return text;
}

// The record bytes of a sent message, after checking its line framing.
std::string RecordOf(const SentMessage& message) {
    EXPECT_EQ(message.channel, "CSML");
    const std::string text = NarrowOf(message.wide);
    // Every sent shell message must start with this tag before its Base64 body.
    EXPECT_EQ(text.substr(0, 4), "Wi4H");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
        // The last line has no break after it; it must hold 1 to 76 characters, so a trailing
        // break, which would leave an empty last line, fails.
        if (end == std::string::npos) {
            EXPECT_GT(length, 0u);
            EXPECT_LE(length, 76u);
            break;
        }
        // Every line before a break must be exactly 76 characters.
        EXPECT_EQ(length, 76u);
        start = end + 2;
    }
    // Decodes the whole text with its breaks still in place.
    return Base64Decode(text);
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Reads four bytes little-endian: bytes 01 02 03 04 at offset give 0x04030201.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

// A 525-byte expected record from its fields, built byte by byte.
std::string ClientBytes(std::uint16_t id, const std::string& c1, const std::string& c2, const std::string& params) {
    // Layout: three header bytes, id low byte at 3 and high byte at 4, a 256-byte field at 5, a
    // 256-byte field at 261, and 8 parameter bytes at 517, which end at 525.
    std::string b(525, '\0');
    b[0] = '\x5A', b[1] = '\x2E', b[2] = '\x07';
    b[3] = static_cast<char>(id & 0xFF), b[4] = static_cast<char>(id >> 8);
    // replace with the source's own length only overwrites zeros, so shorter strings stay
    // zero-terminated within their field.
    b.replace(5, c1.size(), c1);
    b.replace(261, c2.size(), c2);
    b.replace(517, params.size(), params);
    return b;
}

// The Base64 message of a 269-byte (or any other size) server record.
std::string ServerMessage(std::uint16_t id, const std::string& content, const std::string& params,
                          std::size_t size = 269) {
    // Server records have one 256-byte content field at 5 and 8 parameter bytes at 261, which end
    // at 269.
    std::string b(269, '\0');
    b[0] = '\x5A', b[1] = '\x2E', b[2] = '\x07';
    b[3] = static_cast<char>(id & 0xFF), b[4] = static_cast<char>(id >> 8);
    b.replace(5, content.size(), content);
    b.replace(261, params.size(), params);
    // Resizing after the fields are laid out lets tests cut or pad a valid record to a wrong
    // length.
    b.resize(size, '\0');
    return EncodeChannelMessage(b);
}

class MsgShellTest : public ::testing::Test {
protected:
    FakeHost host;
    // Declared after host, so host is fully constructed before the shell that keeps it.
    TMsgShell shell{host};
};

TEST(MsgFraming, Base64InLinesOf76WithoutTrailingBreak) {
    struct Case { std::size_t bytes; std::size_t chars; std::size_t lines; };
    // Chars follow 4 per 3 bytes plus 2 per break: 58 bytes give 80 Base64 chars in two lines, so
    // 82; 525 bytes give 700 chars in ten lines, so 718; 269 bytes give 360 chars plus 8 for four
    // breaks, so 368.
    const Case cases[] = {{0, 0, 0}, {1, 4, 1}, {57, 76, 1}, {58, 82, 2}, {114, 154, 2}, {525, 718, 10}, {269, 368, 5}};
    for (const Case& c : cases) {
        std::string record(c.bytes, '\0');
        // A varying, mostly nonzero pattern, so a dropped or shifted byte shows in the round trip.
        for (std::size_t i = 0; i < c.bytes; ++i) record[i] = static_cast<char>(i * 37 + 11);
        const std::string text = EncodeChannelMessage(record);
        EXPECT_EQ(text.size(), c.chars) << c.bytes;
        std::size_t breaks = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
            // Removing the earlier breaks' characters, each break must fall right after a multiple
            // of 76 Base64 characters.
            EXPECT_EQ((at - breaks * 2) % 76, 0u) << c.bytes;
            ++breaks;
        }
        EXPECT_EQ(breaks, c.lines ? c.lines - 1 : 0) << c.bytes;
        EXPECT_EQ(text.substr(text.size() >= 2 ? text.size() - 2 : 0) == "\r\n", false) << c.bytes;
        EXPECT_EQ(DecodeChannelMessage(text), record) << c.bytes;
    }
}

TEST(MsgFraming, WideStringAndReceivedText) {
    EXPECT_EQ(WideBytesOf("Wi4H\r\n="), "W\0i\0" "4\0H\0\r\0\n\0=\0"s);
    EXPECT_EQ(WideBytesOf(""), "");
    EXPECT_EQ(NarrowOf(WideBytesOf(EncodeChannelMessage(std::string(300, '\xFF')))),
              EncodeChannelMessage(std::string(300, '\xFF')));

    // Received text ends at its first NUL, so a leading NUL gives an empty string.
    EXPECT_EQ(ReceivedChannelText("Wi4H\0garbage"s), "Wi4H");
    EXPECT_EQ(ReceivedChannelText("Wi4HAAAA"), "Wi4HAAAA");
    EXPECT_EQ(ReceivedChannelText("\0Wi4H"s), "");
    EXPECT_EQ(ReceivedChannelText(""), "");
}

TEST(MsgFraming, RoutesByExactChannelAndTag) {
    struct Case { const char* channel; const char* text; ChannelRoute route; };
    // Channel and tag must match exactly, case included; a tag valid on the other channel, a
    // truncated tag or a padded channel name routes nowhere.
    const Case cases[] = {
        {"CSML", "Wi4HAAAA", ChannelRoute::Shell},   {"CSML", "P+4Dxx", ChannelRoute::Seamless},
        {"CSML", "A+8B", ChannelRoute::Tray},        {"CSML", "EO4D", ChannelRoute::Print},
        {"CSMT", "P+4E", ChannelRoute::Folder},      {"CSML", "wi4hAAAA", ChannelRoute::None},
        {"CSML", "WI4H", ChannelRoute::None},        {"csml", "Wi4H", ChannelRoute::None},
        {"CSMT", "Wi4H", ChannelRoute::None},        {"CSML", "P+4E", ChannelRoute::None},
        {"CSMT", "EO4D", ChannelRoute::None},        {"CSML", "Wi4", ChannelRoute::None},
        {"CSML", "", ChannelRoute::None},            {"RDPDR", "Wi4H", ChannelRoute::None},
        {"CSML ", "Wi4H", ChannelRoute::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RouteChannelMessage(c.channel, c.text), c.route) << c.channel << " " << c.text;
}

TEST(ShellRecordValues, SignedPairsAndTrayPoint) {
    // Low half takes the first value and high half the second: 1000 is 0x03E8 and 735 is 0x02DF,
    // giving 0x02DF03E8.
    EXPECT_EQ(static_cast<std::uint32_t>(PackInt16Pair(1000, 735)), 0x02DF03E8u);
    EXPECT_EQ(static_cast<std::uint32_t>(PackInt16Pair(-1, -1280)), 0xFB00FFFFu);
    EXPECT_EQ(LowInt16(PackInt16Pair(-32768, 32767)), -32768);
    EXPECT_EQ(HighInt16(PackInt16Pair(-32768, 32767)), 32767);

    struct Case { TaskbarEdge edge; ScreenRect r; int x; int y; };
    // Expected points in these cases: Bottom gives 1100-100 and 740-5, Left gives 0+10 and the top
    // 600, Top gives 1100-100 and 0+10, Right gives 1220-100 and the top 600.
    const Case cases[] = {
        {TaskbarEdge::Bottom, {1100, 740, 1280, 768}, 1000, 735},
        {TaskbarEdge::Left, {0, 600, 60, 768}, 10, 600},
        {TaskbarEdge::Top, {1100, 0, 1280, 28}, 1000, 10},
        {TaskbarEdge::Right, {1220, 600, 1280, 768}, 1120, 600},
    };
    for (const Case& c : cases) {
        const ScreenPoint p = TrayPopupPointFor(c.edge, c.r);
        EXPECT_EQ(p.x, c.x) << static_cast<int>(c.edge);
        EXPECT_EQ(p.y, c.y) << static_cast<int>(c.edge);
    }
    // With no taskbar rect, the work area gives 1280-100 and 740-5.
    const ScreenPoint fallback = TrayPopupPointFallback({0, 0, 1280, 740});
    EXPECT_EQ(fallback.x, 1180);
    EXPECT_EQ(fallback.y, 735);
}

TEST_F(MsgShellTest, SentRecordsByteByByte) {
    struct Case {
        const char* name;
        std::function<int(TMsgShell&)> send;
        std::string expected;
    };
    const std::string path = "\\\\tsclient\\D\\Docs\\a.doc";
    // Parameters are little-endian: traffic 0x01020304 becomes 04 03 02 01, and the relaunch flag
    // true becomes 01 00 00 00; content bytes pass through unchanged.
    const Case cases[] = {
        {"launch", [&](TMsgShell& s) { return s.SendLaunch("APP01", path, false); },
         ClientBytes(4, "APP01", path, "")},
        {"launch again", [&](TMsgShell& s) { return s.SendLaunch("APP01", "", true); },
         ClientBytes(4, "APP01", "", "\x01\0\0\0"s)},
        {"log off", [](TMsgShell& s) { return s.SendLogOff(); }, ClientBytes(8, "", "", "")},
        {"traffic", [](TMsgShell& s) { return s.SendTraffic(0x01020304, 0xA0B0C0D0); },
         ClientBytes(0x1004, "", "", "\x04\x03\x02\x01\xD0\xC0\xB0\xA0"s)},
        {"reconnected", [](TMsgShell& s) { return s.SendReconnected(); }, ClientBytes(0x8000, "", "", "")},
        {"ime text", [](TMsgShell& s) { return s.SendEvent("\xC4\xE3\xBA\xC3", 0x1002); },
         ClientBytes(0x1002, "\xC4\xE3\xBA\xC3", "", "")},
    };
    for (const Case& c : cases) {
        host.sent.clear();
        EXPECT_EQ(c.send(shell), 0) << c.name;
        ASSERT_EQ(host.sent.size(), 1u) << c.name;
        const std::string bytes = RecordOf(host.sent[0]);
        ASSERT_EQ(bytes.size(), 525u) << c.name;
        // Byte-by-byte comparison reports the first differing offset, not just a mismatch.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], c.expected[i]) << c.name << " at offset " << i;
    }
}

TEST_F(MsgShellTest, ContentsAreCutTo255AndStayTerminated) {
    const std::string longId(300, 'A');
    const std::string longPath(256, 'P');
    ASSERT_EQ(shell.SendLaunch(longId, longPath, false), 0);
    const std::string bytes = RecordOf(host.sent.at(0));
    ASSERT_EQ(bytes.size(), 525u);
    // A 300-character id keeps 255 characters plus a NUL; 256 path characters are cut the same
    // way, so neither field can overflow into the next.
    EXPECT_EQ(bytes.substr(5, 256), std::string(255, 'A') + '\0');
    EXPECT_EQ(bytes.substr(261, 256), std::string(255, 'P') + '\0');
    EXPECT_EQ(U32At(bytes, 517), 0u);

    host.sent.clear();
    ASSERT_EQ(shell.SendEvent(longId, kShellLaunch), 0);
    EXPECT_EQ(RecordOf(host.sent.at(0)).substr(5, 256), std::string(255, 'A') + '\0');
}

TEST_F(MsgShellTest, TrayPointRequestAnsweredOnlyInSeamlessMode) {
    host.trayPoint = {1000, 735};
    host.workArea = {-1280, 0, 1280, 1000};
    // Each mode other than 3 must leave the request unanswered and post no event.
    for (int mode : {0, 1, 2, 4}) {
        host.displayMode = mode;
        shell.OnRecvbuffer(ServerMessage(0x801, "", ""));
        EXPECT_TRUE(host.sent.empty()) << mode;
    }
    EXPECT_TRUE(host.events.empty());

    host.displayMode = 3;
    shell.OnRecvbuffer(ServerMessage(0x801, "", ""));
    ASSERT_EQ(host.sent.size(), 2u);
    // Mode 3 answers with two records: id 2 carries the tray point 1000,735 packed as E8 03 DF 02.
    EXPECT_EQ(RecordOf(host.sent[0]), ClientBytes(2, "", "", "\xE8\x03\xDF\x02"s));
    // Id 0x400 carries the work area as two pairs: 00 FB 00 00 is -1280 and 0 (left, top), and 00
    // 05 E8 03 is 1280 and 1000 (right, bottom).
    EXPECT_EQ(RecordOf(host.sent[1]), ClientBytes(0x400, "", "", "\x00\xFB\x00\x00\x00\x05\xE8\x03"s));
    EXPECT_TRUE(host.events.empty());
}

TEST_F(MsgShellTest, ReceivedEventsReachTheirHandlers) {
    // Events the client does not handle itself go to the state machine with
    // both parameters, the watchdog's own event among them.
    shell.OnRecvbuffer(ServerMessage(0x2001, "", "\x00\x40\0\0\x07\0\0\0"s));
    // Params FF FF FF FF give -1, and 01 02 03 04 give 0x04030201, as expected in the next line.
    shell.OnRecvbuffer(ServerMessage(0x4001, "text", "\xFF\xFF\xFF\xFF\x01\x02\x03\x04"s));
    EXPECT_EQ(host.events, (std::vector<PostedEvent>{{0x2001, 0x4000, 7}, {0x4001, -1, 0x04030201}}));

    host.events.clear();
    // The content holds the flags 0x80000001; the params pack the signed pairs 0xFF38 (-200) and
    // 10, then 800 and 0xFFFE (-2).
    shell.OnRecvbuffer(ServerMessage(0x1003, "\x01\0\0\x80"s, "\x38\xFF\x0A\x00\x20\x03\xFE\xFF"s));
    ASSERT_EQ(host.compositionRects.size(), 1u);
    EXPECT_EQ(host.compositionRects[0].left, -200);
    EXPECT_EQ(host.compositionRects[0].top, 10);
    EXPECT_EQ(host.compositionRects[0].right, 800);
    EXPECT_EQ(host.compositionRects[0].bottom, -2);
    EXPECT_EQ(host.compositionFlags[0], 0x80000001u);

    DebugLogRedirect log;
    DebugFlags[static_cast<int>(DebugCategory::Shell)] = true;
    shell.OnRecvbuffer(ServerMessage(0x9000, "notepad.exe", ""));
    // A full 256-byte content with no NUL is logged whole, but nothing past the field's end is
    // read: 257 Zs must not appear.
    shell.OnRecvbuffer(ServerMessage(0x9000, std::string(256, 'Z'), ""));
    EXPECT_NE(DebugLogRedirect::Contents().find("notepad.exe"), std::string::npos);
    EXPECT_NE(DebugLogRedirect::Contents().find(std::string(256, 'Z')), std::string::npos);
    EXPECT_EQ(DebugLogRedirect::Contents().find(std::string(257, 'Z')), std::string::npos);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(MsgShellTest, MalformedMessagesAreDroppedSilently) {
    DebugLogRedirect log;
    // All categories are on, so an empty log proves these messages were dropped without a trace
    // rather than logged.
    DebugFlags.fill(true);
    const std::string whole = ServerMessage(0x2001, "", "\x01\0\0\0"s);
    // Wrong record lengths (268, 270, 0), an empty text, a bare tag, invalid characters, a body
    // cut by one quad or lengthened by one, and padding-only or binary junk are all rejected.
    const std::string texts[] = {
        ServerMessage(0x2001, "", "", 268),
        ServerMessage(0x2001, "", "", 270),
        ServerMessage(0x2001, "", "", 0),
        "",
        "Wi4H",
        "Wi4H!!!!####",
        whole.substr(0, whole.size() - 4),
        whole + "AAAA",
        std::string(2000, '='),
        "Wi4H\xFF\x80\x01 not base64 at all \r\n\r\n",
    };
    for (const std::string& text : texts) shell.OnRecvbuffer(text);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(DebugLogRedirect::Contents(), "");

    // Line breaks and stray characters are skipped as MIME readers do.
    std::string damaged = whole;
    // A space and a tab inside the Base64 body are skipped, so the record still decodes to params
    // 1 and 0.
    damaged.insert(10, " \t");
    shell.OnRecvbuffer(damaged);
    EXPECT_EQ(host.events, (std::vector<PostedEvent>{{0x2001, 1, 0}}));
}

TEST_F(MsgShellTest, SendLogNeverHoldsComposedText) {
    DebugLogRedirect log;
    DebugFlags[static_cast<int>(DebugCategory::Shell)] = true;
    // The composed text must be logged as an empty content, while a launch id is logged as is.
    shell.SendEvent("secret-typed", kShellImeText);
    shell.SendLaunch("APP01", "", false);
    const std::string text = DebugLogRedirect::Contents();
    EXPECT_EQ(text.find("secret-typed"), std::string::npos);
    // 4098 is 0x1002, the IME event id; 4 is the launch id.
    EXPECT_NE(text.find("EventId=4098,Content="), std::string::npos);
    EXPECT_NE(text.find("EventId=4,Content=APP01"), std::string::npos);

    // With the category off nothing is written.
    DebugFlags[static_cast<int>(DebugCategory::Shell)] = false;
    shell.SendLogOff();
    // The log is unchanged byte for byte after a send with the category off.
    EXPECT_EQ(DebugLogRedirect::Contents(), text);
}

TEST(MsgBase, SendsWideOnItsChannelAndPostsEvents) {
    FakeHost host;
    TMsgBase base(host, "CSMT", "P+4E");
    EXPECT_EQ(base.ChannelName(), "CSMT");
    EXPECT_EQ(base.MsgTag(), "P+4E");
    base.SendData("P+4E");
    // A received message on the base class neither sends nor posts; only SendData and PostEvent
    // reach the host.
    base.OnRecvbuffer("P+4E");
    base.PostEvent(0x8003, -5, 9);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].channel, "CSMT");
    // Each narrow character becomes a two-byte unit with a zero high byte.
    EXPECT_EQ(host.sent[0].wide, "P\0+\0" "4\0E\0"s);
    EXPECT_EQ(host.events, (std::vector<PostedEvent>{{0x8003, -5, 9}}));
}

}  // namespace
