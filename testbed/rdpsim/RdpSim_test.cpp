/*
 * Tests the testbed's wire protocol, its script, user and record-text parsing, a SimSession run
 * against an in-memory connection, and the simulator program run as a child process on a loopback
 * socket. Frames are built with the rdpwire encoders and read back with FrameDecoder. Session
 * tests queue frames on FakeConnection, then check both the frames the session sent and the record
 * it wrote, split into whitespace-separated tokens. Record lines are found by their first one or
 * two tokens, and key=value tokens are unescaped before comparison. The program tests write the
 * script and users files, start the simulator and connect to it as clients.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Encoding.h"
#include "IniFile.h"
#include "RdpWire.h"
#include "SimScript.h"
#include "SimSession.h"
#include "SimText.h"
#include "SimUsers.h"

namespace fs = std::filesystem;
using namespace rdpwire;

namespace {

// All frames that a decoder returns for the bytes, fed in pieces of `step`.
std::vector<Frame> DecodeAll(std::string_view bytes, std::size_t step,
                             FrameDecoder::Result* last = nullptr) {
    // Every complete frame is drained after each piece, so a frame split across pieces comes out
    // once its last byte is fed. `last` receives the result of the final Next call: NeedMore when
    // the bytes end on a frame boundary, Error once the decoder has failed. With no bytes the loop
    // never runs and `last` is NeedMore.
    FrameDecoder decoder;
    std::vector<Frame> frames;
    FrameDecoder::Result r = FrameDecoder::Result::NeedMore;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        decoder.Feed(bytes.substr(i, step));
        Frame f;
        while ((r = decoder.Next(f)) == FrameDecoder::Result::Frame) frames.push_back(f);
    }
    if (last) *last = r;
    return frames;
}

// The wide-string bytes that the control puts on a channel.
std::string Utf16Le(std::string_view text) {
    // Each byte is followed by a zero byte, so "Wi4H" becomes 8 bytes. This equals UTF-16LE only
    // for ASCII text, which is all the tests pass.
    std::string out;
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string ShellClientRecord(std::uint16_t id, std::string_view content1, std::int32_t param1) {
    // Builds a 525-byte client record: a fixed three-byte prefix, then the event id little-endian
    // at offset 3 (id 4 gives 04 00). content1 is written over the zeros from offset 5, and param1
    // goes little-endian into bytes 517 to 520. All other bytes stay zero, so a short content1 is
    // followed by NULs.
    std::string b(525, '\0');
    b[0] = 0x5A, b[1] = 0x2E, b[2] = 0x07;
    b[3] = static_cast<char>(id & 0xFF);
    b[4] = static_cast<char>(id >> 8);
    b.replace(5, content1.size(), content1);
    for (int i = 0; i < 4; i++) b[517 + i] = static_cast<char>((param1 >> (8 * i)) & 0xFF);
    return b;
}

using Tokens = std::vector<std::string>;

// Blank lines are dropped, so every returned line has at least one token and callers may read
// l[0]. Splitting on whitespace works because the recorder escapes values, writing a space inside
// a value as \x20.
std::vector<Tokens> ParseRecord(const std::string& text) {
    std::vector<Tokens> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Tokens t;
        std::istringstream words(line);
        std::string w;
        while (words >> w) t.push_back(w);
        if (!t.empty()) lines.push_back(t);
    }
    return lines;
}

// The value of "key=..." in a record line, unescaped.
std::string Field(const Tokens& line, const std::string& key) {
    // The first token starting with key= wins. A missing key returns "<absent>", so a comparison
    // against it fails and shows a readable value. A bad escape fails the test, but the function
    // still returns v.
    for (const auto& t : line) {
        if (t.rfind(key + "=", 0) == 0) {
            std::string v;
            EXPECT_TRUE(UnescapeToken(t.substr(key.size() + 1), v));
            return v;
        }
    }
    return "<absent>";
}

const Tokens* FindLine(const std::vector<Tokens>& lines, const std::string& kind,
                       const std::string& second = "") {
    // With `second` empty, only the first token must match. Otherwise the second token must equal
    // `second` exactly, so a value containing escapes has to be given escaped.
    for (const auto& l : lines)
        if (l[0] == kind && (second.empty() || (l.size() > 1 && l[1] == second))) return &l;
    return nullptr;
}

}  // namespace

// ---- wire ----

TEST(RdpWire, EveryFrameRoundTripsWholeAndByteByByte) {
    // Seven frames of different kinds are chained, then decoded whole, one byte at a time and
    // three bytes at a time, so frames are split at many points. Every pass must end in NeedMore
    // with all seven frames decoded and nothing left over.
    Properties props = {{"Server", "127.0.0.1"}, {"UserName", "alice"}};
    std::string stream = ConfigFrame(props) + ChannelFrame("CSML", Utf16Le("Wi4H")) +
                         ConnectedFrame() + LoggedOnFrame() + DisconnectedFrame(2055, -7) +
                         FatalFrame(-2) + ByeFrame();
    for (std::size_t step : {stream.size(), std::size_t{1}, std::size_t{3}}) {
        FrameDecoder::Result last;
        auto frames = DecodeAll(stream, step, &last);
        EXPECT_EQ(last, FrameDecoder::Result::NeedMore);
        ASSERT_EQ(frames.size(), 7u) << "step " << step;
        Properties back;
        EXPECT_TRUE(DecodeConfig(frames[0].payload, back));
        EXPECT_EQ(back, props);
        std::string channel, data;
        EXPECT_TRUE(DecodeChannel(frames[1].payload, channel, data));
        EXPECT_EQ(channel, "CSML");
        EXPECT_EQ(data, Utf16Le("Wi4H"));
        EXPECT_EQ(frames[2].type, FrameType::Connected);
        EXPECT_EQ(frames[3].type, FrameType::LoggedOn);
        std::int32_t reason = 0, extended = 0, code = 0;
        EXPECT_TRUE(DecodeDisconnected(frames[4].payload, reason, extended));
        EXPECT_EQ(reason, 2055);
        EXPECT_EQ(extended, -7);
        EXPECT_TRUE(DecodeFatal(frames[5].payload, code));
        EXPECT_EQ(code, -2);
        EXPECT_EQ(frames[6].type, FrameType::Bye);
        EXPECT_TRUE(frames[6].payload.empty());
    }
}

TEST(RdpWire, BytesOnTheWireAreLittleEndianLengthTypePayload) {
    // A frame is a 4-byte little-endian length, a type byte and the payload; the length counts the
    // type byte. Bye has length 1 and no payload. The disconnect frame's length is 9: the type
    // byte plus two 32-bit values. The channel frame's length is 8: the type byte, a name-length
    // byte, four name bytes and two data bytes.
    EXPECT_EQ(DisconnectedFrame(0x0807, 5),
              std::string("\x09\x00\x00\x00\x05\x07\x08\x00\x00\x05\x00\x00\x00", 13));
    EXPECT_EQ(ChannelFrame("CSMT", "ab"), std::string("\x08\x00\x00\x00\x02\x04" "CSMTab", 12));
    EXPECT_EQ(ByeFrame(), std::string("\x01\x00\x00\x00\x07", 5));
}

TEST(RdpWire, ConfigKeepsOrderAndAnyBytes) {
    // The values hold what a line format could break: CR LF, a NUL, a backslash and a byte above
    // 0x7F. One name contains '=', and Domain appears twice, once empty. Decoding must return the
    // same list, in the same order, with the duplicate kept.
    Properties props = {{"StartProgram", "\"c:\\shell.exe\" /N:APP00000000 /P:a=b"},
                        {"ClearTextPassword", "line1\r\nline2"},
                        {"Odd=Name", std::string("\0\xff\\x41", 5)},
                        {"Domain", ""},
                        {"RedirectDrives", "1"},
                        {"Domain", "again"}};
    std::string payload = EncodeConfig(props);
    // Every property is one line, whatever its value holds.
    EXPECT_EQ(std::count(payload.begin(), payload.end(), '\n'), 6);
    Properties back;
    ASSERT_TRUE(DecodeConfig(payload, back));
    EXPECT_EQ(back, props);
}

TEST(RdpWire, MalformedPayloadsAreRefused) {
    Properties props;
    // Config lines are refused when they lack '=', have an empty name, have a \x escape with fewer
    // than two hex digits, use an unknown escape letter, or end in a backslash. A last line
    // without its newline is still accepted.
    for (std::string_view bad : {"NoEquals\n", "=value\n", "A=\\x4\n", "A=\\y41\n", "A=\\"})
        EXPECT_FALSE(DecodeConfig(bad, props)) << bad;
    EXPECT_TRUE(DecodeConfig("Last=no newline", props));
    std::string channel, data;
    // A channel payload is a name-length byte, the name, then the data. An empty payload, a zero
    // name length, and a length of 5 with only 4 name bytes are all refused. A name with no data
    // decodes to empty data.
    EXPECT_FALSE(DecodeChannel("", channel, data));
    EXPECT_FALSE(DecodeChannel(std::string("\0CSML", 5), channel, data));
    EXPECT_FALSE(DecodeChannel("\x05" "CSML", channel, data));
    EXPECT_TRUE(DecodeChannel("\x04" "CSML", channel, data));
    EXPECT_TRUE(data.empty());
    std::int32_t a, b;
    // A 7-byte disconnect payload is one byte short of its two 32-bit values. A 5-byte fatal
    // payload is refused as well.
    EXPECT_FALSE(DecodeDisconnected("1234567", a, b));
    EXPECT_FALSE(DecodeFatal("12345", a));
    // The name length must fit its single byte and be nonzero. An empty name and a 256-byte name
    // therefore both give an empty encoding.
    EXPECT_TRUE(EncodeChannel("", "x").empty());
    EXPECT_TRUE(EncodeChannel(std::string(256, 'c'), "x").empty());
}

TEST(RdpWire, DecoderWaitsForTruncatedFramesAndFailsOnBadLengths) {
    // With the frame one byte short, the decoder waits and keeps every byte pending. The last byte
    // completes the frame and empties the buffer.
    std::string frame = ChannelFrame("CSML", "data");
    FrameDecoder decoder;
    Frame f;
    decoder.Feed(frame.substr(0, frame.size() - 1));
    EXPECT_EQ(decoder.Next(f), FrameDecoder::Result::NeedMore);
    EXPECT_EQ(decoder.Pending(), frame.size() - 1);
    decoder.Feed(frame.substr(frame.size() - 1));
    EXPECT_EQ(decoder.Next(f), FrameDecoder::Result::Frame);
    EXPECT_EQ(decoder.Pending(), 0u);

    // A length of zero leaves no room for the type byte, so it is an error rather than an empty
    // frame.
    FrameDecoder zero;
    zero.Feed(std::string("\0\0\0\0\x07", 5));
    EXPECT_EQ(zero.Next(f), FrameDecoder::Result::Error);

    // A huge announced length fails before its bytes arrive, and stays failed.
    FrameDecoder small(16);
    // The constructor's limit is 16 and the frame announces 17 (0x11); the error text names the
    // announced 17. A complete Bye fed afterwards is still refused, so a failed decoder cannot
    // resynchronise.
    small.Feed(std::string("\x11\x00\x00\x00\x02", 5));
    EXPECT_EQ(small.Next(f), FrameDecoder::Result::Error);
    EXPECT_NE(small.Error().find("17"), std::string::npos);
    small.Feed(ByeFrame());
    EXPECT_EQ(small.Next(f), FrameDecoder::Result::Error);
    // With the default limit, a length of 0xFFFFFFFF fails on its four length bytes alone.
    FrameDecoder huge;
    huge.Feed("\xff\xff\xff\xff");
    EXPECT_EQ(huge.Next(f), FrameDecoder::Result::Error);
}

TEST(RdpWire, GarbageNeverReadsOutOfBounds) {
    // The fixed seed makes every round repeatable. Each round is 0 to 63 random bytes. Every frame
    // decoded from them goes to all four payload decoders, whatever its type.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        std::string bytes(rng() % 64, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // Small lengths so that garbage often forms whole frames.
        if (bytes.size() > 4) bytes[1] = bytes[2] = bytes[3] = 0, bytes[0] &= 0x1F;
        FrameDecoder decoder(4096);
        decoder.Feed(bytes);
        Frame f;
        int guard = 0;
        // A zero length is an error, so each frame takes at least five bytes, and 63 bytes give at
        // most 12 frames. Reaching the guard of 100 would mean the decoder stopped consuming
        // input.
        while (decoder.Next(f) == FrameDecoder::Result::Frame && ++guard < 100) {
            Properties p;
            std::string c, d;
            std::int32_t a, b;
            DecodeConfig(f.payload, p);
            DecodeChannel(f.payload, c, d);
            DecodeDisconnected(f.payload, a, b);
            DecodeFatal(f.payload, a);
        }
        EXPECT_LT(guard, 100);
    }
}

// ---- script, users, record text ----

TEST(SimScript, ParsesEveryCommand) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ParseScript("# comment\n\n"
                            "connected\r\n"
                            "logon\n"
                            "wait-channel CSML Wi4H AAA\n"
                            "wait-shell 0x4 APP 01\n"
                            "send CSMT P+4E\n"
                            "send-hex CSML 00ff41\n"
                            "shell 0x4001\n"
                            "shell 0x2000 5 -1 some text\n"
                            "  sleep 250  \n"
                            "timeout 3000\n"
                            "disconnect 3 0xFFFFFFFF\n"
                            "fatal 307\n"
                            "close\n"
                            "drop\n",
                            steps, error))
        << error;
    ASSERT_EQ(steps.size(), 14u);
    EXPECT_EQ(steps[0].kind, StepKind::Connected);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].kind, StepKind::Logon);
    EXPECT_EQ(steps[2].kind, StepKind::WaitChannel);
    EXPECT_EQ(steps[2].channel, "CSML");
    EXPECT_EQ(steps[2].text, "Wi4H AAA");
    EXPECT_EQ(steps[3].kind, StepKind::WaitShell);
    EXPECT_EQ(steps[3].number, 4);
    EXPECT_EQ(steps[3].text, "APP 01");
    EXPECT_EQ(steps[4].kind, StepKind::Send);
    EXPECT_EQ(steps[4].channel, "CSMT");
    EXPECT_EQ(steps[4].text, "P+4E");
    // send-hex turns 00ff41 into three bytes: NUL, 0xFF and 'A'.
    EXPECT_EQ(steps[5].text, std::string("\0\xff" "A", 3));
    EXPECT_EQ(steps[6].kind, StepKind::Shell);
    // A shell step always goes on CSML. Its optional arguments are Param1, Param2 and the text
    // after them.
    EXPECT_EQ(steps[6].channel, "CSML");
    EXPECT_EQ(steps[6].number, 0x4001);
    EXPECT_EQ(steps[7].param1, 5);
    EXPECT_EQ(steps[7].param2, -1);
    EXPECT_EQ(steps[7].text, "some text");
    EXPECT_EQ(steps[8].kind, StepKind::Sleep);
    EXPECT_EQ(steps[8].number, 250);
    EXPECT_EQ(steps[9].kind, StepKind::Timeout);
    EXPECT_EQ(steps[10].kind, StepKind::Disconnect);
    EXPECT_EQ(steps[10].number, 3);
    // An extended reason of 0xFFFFFFFF keeps its 32-bit pattern, which reads as -1 when signed.
    EXPECT_EQ(steps[10].param1, -1);
    EXPECT_EQ(steps[11].kind, StepKind::Fatal);
    EXPECT_EQ(steps[11].number, 307);
    EXPECT_EQ(steps[12].kind, StepKind::Close);
    EXPECT_EQ(steps[13].kind, StepKind::Drop);
}

TEST(SimScript, SendRecordFramesTheBytesAsAChannelMessage) {
    // 60 bytes give 80 Base64 characters: one full line, CR LF, the rest.
    const std::string record = "\x3f\xee\x03" + std::string(57, '\x41');
    std::vector<ScriptStep> steps;
    std::string error;
    // StrToHex spells the record in hex. send-record parses the hex back into bytes before
    // wrapping them as a Base64 CSML message.
    ASSERT_TRUE(ParseScript("send-record CSML " + StrToHex(record) + "\n", steps, error)) << error;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, StepKind::Send);
    EXPECT_EQ(steps[0].channel, "CSML");
    const std::string& text = steps[0].text;
    ASSERT_EQ(text.size(), 82u);
    EXPECT_EQ(text.substr(0, 4), "P+4D");
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    EXPECT_EQ(Base64Decode(text), record);
}

// The demo's first remote window, as its script once gave it byte by byte.
TEST(SimScript, WindowLinesMakeSeamlessRecordsAndForAppNamesTheirApplication) {
    const std::string demoWindow =
        "3FEE03591B00000000000052656D6F7465206170706C69636174696F6E" + std::string(366, '0') +
        "05000100000000000000000000CF1078005A006C02A401";
    std::vector<ScriptStep> steps;
    std::string error;
    // window takes a handle, left, top, right and bottom, with the rest of the line as the title.
    // for-app wraps one command and tags its step with the application id without changing the
    // step's kind, as the logon step shows.
    ASSERT_TRUE(ParseScript("window 7001 120 90 620 420 Remote application\n"
                            "for-app mail window 0x1B5A -10 0 300 200 Mail\n"
                            "for-app editor logon\n",
                            steps, error))
        << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, StepKind::Send);
    EXPECT_EQ(steps[0].channel, "CSML");
    EXPECT_EQ(StrToHex(Base64Decode(steps[0].text)), demoWindow);
    EXPECT_EQ(steps[0].forApp, "");
    EXPECT_EQ(steps[1].forApp, "mail");
    const std::string mail = Base64Decode(steps[1].text);
    // With no extra data the record is exactly the 235-byte header that
    // RemoteScreen::OnServerMessage requires. Its fields sit where that function reads them: the
    // handle little-endian over eight bytes from offset 3, the NUL-ended title from 11, and left
    // -10 at 227 as F6 FF.
    ASSERT_EQ(mail.size(), 235u);
    EXPECT_EQ(mail.substr(3, 8), std::string("\x5A\x1B\0\0\0\0\0\0", 8));
    EXPECT_EQ(mail.substr(11, 5), std::string("Mail\0", 5));
    EXPECT_EQ(mail.substr(227, 4), std::string("\xF6\xFF\0\0", 4));
    EXPECT_EQ(steps[2].kind, StepKind::Logon);
    EXPECT_EQ(steps[2].forApp, "editor");
}

// Every application of the demo farm opens a window of its own in the demo.
TEST(SimScript, TheDemoScriptGivesEveryDemoApplicationAWindow) {
    std::vector<ScriptStep> steps;
    std::string error;
    // KEL_DEMO_DIR is a build-time path. Each value in the farm's Apps section needs a for-app
    // step that sends a record beginning with the seamless-window prefix.
    ASSERT_TRUE(LoadScript(KEL_DEMO_DIR "/demo.script", steps, error)) << error;
    IniFile farm;
    farm.LoadFromFile(KEL_DEMO_DIR "/farm.ini");
    const auto apps = farm.ReadSectionValues("Apps");
    ASSERT_FALSE(apps.empty());
    for (const auto& [key, id] : apps) {
        const bool hasWindow = std::any_of(steps.begin(), steps.end(), [&id = id](const ScriptStep& step) {
            return step.forApp == id && step.kind == StepKind::Send &&
                   Base64Decode(step.text).substr(0, 3) == "\x3F\xEE\x03";
        });
        EXPECT_TRUE(hasWindow) << id;
    }
}

TEST(SimScript, BadLinesAreNamedByNumber) {
    // The limits tested follow the record fields: an event id wider than 16 bits, and a Param2
    // wider than 32 bits. The others are an error code of 2^31, just past the signed 32-bit range,
    // and a bottom of 40000, beyond a signed 16-bit coordinate. Shell text over 255 characters and
    // a title over 200 are refused too.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"dance", "line 1: unknown command"},
        {"connected\nconnected now", "line 2: unexpected"},
        {"sleep", "line 1: bad milliseconds"},
        {"sleep -5", "bad milliseconds"},
        {"sleep 99999999999", "bad milliseconds"},
        {"wait-channel CSML", "missing text"},
        {"send", "missing channel"},
        {"send-hex CSML 0g", "bad hex"},
        {"send-hex CSML 123", "bad hex"},
        {"send-record CSML", "bad hex"},
        {"send-record CSML 3fee0", "bad hex"},
        {"send-record CSML 3fee03 more", "unexpected"},
        {"shell 0x10000", "bad event id"},
        {"shell 1 2 0x100000000", "bad Param2"},
        {"disconnect", "bad reason"},
        {"disconnect 1 x", "bad extended reason"},
        {"fatal 2147483648", "bad error code"},
        {"pad", "bad byte count"},
        {"pad-request 4194304", "bad byte count"},
        {"traffic now", "unexpected"},
        {"shell 1 0 0 " + std::string(256, 'c'), "longer than 255"},
        {"window 1 0 0 10", "bad bottom"},
        {"window 1 0 0 10 40000 t", "bad bottom"},
        {"window -1 0 0 10 10 t", "bad window handle"},
        {"window 1 0 0 10 10 " + std::string(201, 't'), "title longer than 200"},
        {"for-app editor", "needs an application id and a command"},
        {"for-app editor dance", "unknown command"},
        {"for-app a for-app b logon", "for-app inside for-app"},
    };
    // Each bad script must fail with the expected words in its error and leave `steps` empty, so a
    // failed parse never returns part of a script.
    for (const Case& c : cases) {
        std::vector<ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(ParseScript(c.text, steps, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
        EXPECT_TRUE(steps.empty());
    }
}

TEST(SimUsers, MatchesUserAndDomainWithoutCaseAndPasswordExactly) {
    std::vector<SimUser> users;
    std::string error;
    ASSERT_TRUE(ParseUsers("# user domain password\n"
                           "alice CORP secret with blanks\n"
                           "bob * pw\n"
                           "carol - \n",
                           users, error))
        << error;
    EXPECT_TRUE(CheckCredentials(users, "ALICE", "corp", "secret with blanks"));
    EXPECT_FALSE(CheckCredentials(users, "alice", "corp", "Secret with blanks"));
    EXPECT_FALSE(CheckCredentials(users, "alice", "other", "secret with blanks"));
    EXPECT_TRUE(CheckCredentials(users, "bob", "anything", "pw"));
    EXPECT_TRUE(CheckCredentials(users, "carol", "", ""));
    EXPECT_FALSE(CheckCredentials(users, "carol", "x", ""));
    EXPECT_FALSE(CheckCredentials(users, "dave", "", ""));
    EXPECT_FALSE(ParseUsers("lonely\n", users, error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
}

TEST(SimText, TokensEscapeAndUnescape) {
    // EscapeToken writes space, backslash, CR, LF, NUL and bytes above 0x7F as \x plus two
    // uppercase hex digits, and keeps letters and '='. The ten input bytes become that token and
    // decode back unchanged.
    std::string bytes("a b\\c\r\n\0\xE4=", 10);
    std::string token = EscapeToken(bytes);
    EXPECT_EQ(token, "a\\x20b\\x5Cc\\x0D\\x0A\\x00\\xE4=");
    std::string back;
    ASSERT_TRUE(UnescapeToken(token, back));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(UnescapeToken("\\x4", back));
    EXPECT_FALSE(UnescapeToken("\\q41", back));
    // WideBytesToText reads UTF-16LE and writes UTF-8: U+00E4 becomes two bytes and U+4E2D three.
    // An odd byte count comes back unchanged.
    EXPECT_EQ(WideBytesToText(std::string("A\0\xe4\0\x2d\x4e", 6)), "A\xC3\xA4\xE4\xB8\xAD");
    EXPECT_EQ(WideBytesToText("odd"), "odd");
    // 525 bytes give 700 Base64 characters. A CR LF after each full 76 characters adds 9 breaks,
    // 18 bytes, for 718 in all. The last 16 characters have no break after them.
    std::string mime = MimeBase64(std::string(525, 'x'));
    EXPECT_EQ(mime.size(), 718u);
    EXPECT_EQ(mime.substr(76, 2), "\r\n");
    EXPECT_NE(mime.substr(mime.size() - 2), "\r\n");
}

TEST(SimShell, ServerRecordLayout) {
    // The server record is the 3 prefix bytes, then the id little-endian, then content1 in a
    // 255-byte field with a NUL at 260. Param1 and Param2 follow little-endian at 261 and 265, for
    // 269 bytes in all. Text longer than 255 is cut to fit.
    std::string r = MakeShellServerRecord(0x4001, 0x01020304, -1, std::string(300, 'z'));
    ASSERT_EQ(r.size(), 269u);
    EXPECT_EQ(r.substr(0, 5), "\x5A\x2E\x07\x01\x40");
    EXPECT_EQ(r.substr(5, 255), std::string(255, 'z'));
    EXPECT_EQ(r[260], '\0');
    EXPECT_EQ(r.substr(261, 8), "\x04\x03\x02\x01\xff\xff\xff\xff");

    ShellClientEvent e;
    // A full 525-byte client record is accepted. One a byte short is refused, and so is one
    // without the prefix.
    ASSERT_TRUE(ParseShellClientRecord(ShellClientRecord(4, "APP01", 1), e));
    EXPECT_EQ(e.eventId, 4);
    EXPECT_EQ(e.content1, "APP01");
    EXPECT_EQ(e.param1, 1);
    EXPECT_FALSE(ParseShellClientRecord(ShellClientRecord(4, "", 0).substr(1), e));
    EXPECT_FALSE(ParseShellClientRecord(std::string(525, '\0'), e));
}

// ---- one session without a socket ----

namespace {

// Each Read hands out the next queued chunk whole, however large. With nothing queued, Read
// returns Closed or Timeout at once, as closeWhenEmpty decides, without waiting timeoutMs.
class FakeConnection : public SimConnection {
public:
    std::deque<std::string> incoming;
    bool closeWhenEmpty = true;
    std::string sent;

    // Everything sent is appended to `sent`, which RunSession decodes afterwards.
    bool Send(std::string_view bytes) override {
        sent.append(bytes);
        return true;
    }
    ReadResult Read(std::string& bytes, int timeoutMs) override {
        if (incoming.empty()) return closeWhenEmpty ? ReadResult::Closed : ReadResult::Timeout;
        bytes = incoming.front();
        incoming.pop_front();
        return ReadResult::Data;
    }
};

struct SessionRun {
    std::vector<Tokens> record;
    std::vector<Frame> sent;
};

// Runs one session, numbered 1, to its end before returning, and gives the client's config 200 ms
// to arrive. The record text is tokenised, and the sent bytes are decoded in a single piece
// because the step is one past their size. If nothing was sent, there are no frames.
SessionRun RunSession(const std::string& script, FakeConnection& connection,
                      const std::vector<SimUser>* users = nullptr) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(ParseScript(script, steps, error)) << error;
    std::ostringstream out;
    SimRecorder recorder(out);
    SimSettings settings;
    settings.script = &steps;
    settings.users = users;
    settings.configTimeoutMs = 200;
    SimSession session(connection, recorder, settings);
    session.Run(1);
    return {ParseRecord(out.str()), DecodeAll(connection.sent, connection.sent.size() + 1)};
}

// Builds a shell event the way the control sends it: the 525-byte client record, encoded as MIME
// Base64, widened to UTF-16LE and put on CSML.
std::string ShellMessage(std::uint16_t id, std::string_view content) {
    return ChannelFrame("CSML", Utf16Le(MimeBase64(ShellClientRecord(id, content, 0))));
}

}  // namespace

TEST(SimSession, WaitsSeeMessagesThatCameEarlierAndRecordEverything) {
    FakeConnection c;
    // Everything arrives in one burst, before the script starts waiting.
    c.incoming.push_back(ConfigFrame({{"UserName", "alice"}, {"ClearTextPassword", "pw"}}) +
                         ChannelFrame("CSMT", Utf16Le("P+4E")) + ShellMessage(8, "") +
                         ShellMessage(4, "APP01"));
    SessionRun run = RunSession("connected\nwait-shell 4 APP01\nwait-channel CSMT P+4E\n", c);
    // The shell wait consumed the folder message before it, so the second wait fails.
    ASSERT_NE(FindLine(run.record, "matched", "2"), nullptr);
    ASSERT_NE(FindLine(run.record, "peer-closed"), nullptr);
    EXPECT_EQ(FindLine(run.record, "matched", "3"), nullptr);
    // Config values are recorded, but the password is shown only as (hidden).
    EXPECT_NE(FindLine(run.record, "config", "UserName=alice"), nullptr);
    EXPECT_NE(FindLine(run.record, "config", "ClearTextPassword=(hidden)"), nullptr);
    const Tokens* channel = FindLine(run.record, "channel", "CSMT");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(Field(*channel, "text"), "P+4E");
    // hex holds the raw channel bytes: each character of P+4E followed by 00.
    EXPECT_EQ(Field(*channel, "hex"), "50002B0034004500");
    const Tokens* shell = FindLine(run.record, "shell-event");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(Field(*shell, "id"), "0x8");
    EXPECT_EQ(run.record.back()[0], "end");
    // The script's only sending step was connected, so Connected is the single frame on the wire.
    ASSERT_EQ(run.sent.size(), 1u);
    EXPECT_EQ(run.sent[0].type, FrameType::Connected);
}

TEST(SimSession, DropEndsTheConnectionWithoutAFrame) {
    FakeConnection c;
    // The queue never closes, so only drop can end this session. Nothing after drop runs, no
    // further frame is sent, and script-done is never written.
    c.closeWhenEmpty = false;
    c.incoming.push_back(ConfigFrame({}));
    SessionRun run = RunSession("connected\ndrop\nlogon\n", c);
    ASSERT_EQ(run.sent.size(), 1u);
    EXPECT_EQ(run.sent[0].type, FrameType::Connected);
    EXPECT_NE(FindLine(run.record, "dropped"), nullptr);
    EXPECT_EQ(FindLine(run.record, "script-done"), nullptr);
    EXPECT_EQ(run.record.back()[0], "end");
}

TEST(SimSession, FailedWaitEndsTheConnectionAndScriptEndKeepsRecording) {
    FakeConnection quiet;
    quiet.closeWhenEmpty = false;
    quiet.incoming.push_back(ConfigFrame({}));
    SessionRun timedOut = RunSession("timeout 20\nwait-channel CSML never\nlogon\n", quiet);
    EXPECT_NE(FindLine(timedOut.record, "wait-timeout", "2"), nullptr);
    EXPECT_TRUE(timedOut.sent.empty());

    FakeConnection chatty;
    chatty.incoming = {ConfigFrame({}), ChannelFrame("CSML", Utf16Le("late")), ByeFrame()};
    // This script ends after the shell event and fatal are sent. The session keeps reading
    // afterwards, so the late CSML message and the Bye are still recorded.
    SessionRun done = RunSession("shell 0x4001 0 0 hello\nfatal 307\n", chatty);
    EXPECT_NE(FindLine(done.record, "script-done"), nullptr);
    EXPECT_NE(FindLine(done.record, "channel", "CSML"), nullptr);
    EXPECT_NE(FindLine(done.record, "bye"), nullptr);
    ASSERT_EQ(done.sent.size(), 2u);
    std::string channel, data;
    ASSERT_TRUE(DecodeChannel(done.sent[0].payload, channel, data));
    EXPECT_EQ(channel, "CSML");
    // The shell step's data Base64-decodes to the server record with both params 0 and the text
    // hello.
    EXPECT_EQ(Base64Decode(data), MakeShellServerRecord(0x4001, 0, 0, "hello"));
    EXPECT_EQ(done.sent[1].type, FrameType::Fatal);
}

// A client gone without its connection ending must not hold the one-at-a-time
// simulator: once quiet after its script, it gives way to a waiting
// connection, and only then.
TEST(SimSession, AQuietClientGivesWayOnlyToAWaitingConnection) {
    // Quiet until a deadline, then closed: a session that never gives way
    // ends there instead of hanging the test.
    struct QuietClient : FakeConnection {
        // The client closes 3 s after it is created. A session that never gives way ends at that
        // point, which is how the none-waits pass finishes.
        std::chrono::steady_clock::time_point closesAt = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        ReadResult Read(std::string& bytes, int timeoutMs) override {
            if (std::chrono::steady_clock::now() >= closesAt) closeWhenEmpty = true;
            return FakeConnection::Read(bytes, timeoutMs);
        }
    };
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ParseScript("connected\n", steps, error)) << error;
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "a connection waits" : "none waits");
        QuietClient quiet;
        quiet.closeWhenEmpty = false;
        quiet.incoming.push_back(ConfigFrame({}));
        std::ostringstream out;
        SimRecorder recorder(out);
        SimSettings settings;
        settings.script = &steps;
        settings.configTimeoutMs = 200;
        // After 400 ms of silence, the session gives up only when otherWaiting reports a waiting
        // connection. Otherwise it carries on until the client closes, and records peer-closed.
        settings.givenUpAfterSilentMs = 400;
        settings.otherWaiting = [waiting] { return waiting; };
        SimSession session(quiet, recorder, settings);
        session.Run(1);
        const std::vector<Tokens> record = ParseRecord(out.str());
        EXPECT_EQ(session.GivenUp(), waiting);
        EXPECT_EQ(FindLine(record, "given-up") != nullptr, waiting);
        EXPECT_EQ(FindLine(record, "peer-closed") != nullptr, !waiting);
        EXPECT_EQ(record.back()[0], "end");
    }
}

// One script serves every application: a for-app step plays only for the
// application that the client's launch request named.
TEST(SimSession, ForAppStepsPlayOnlyForTheLaunchedApplication) {
    const struct {
        const char* launched;  // none: no launch request
        std::vector<std::string> sent;
        std::vector<std::string> skipped;
    } cases[] = {
        {"editor", {"to-editor", "to-all"}, {"3"}},
        {"mail", {"to-mail", "to-all"}, {"2"}},
        {nullptr, {"to-all"}, {"2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launched ? c.launched : "no launch");
        FakeConnection connection;
        connection.closeWhenEmpty = false;
        // A shell event that is no launch request names no application.
        connection.incoming.push_back(ConfigFrame({}) + ShellMessage(8, "editor") +
                                      (c.launched ? ShellMessage(4, c.launched) : std::string()));
        SessionRun run = RunSession("sleep 50\n"
                                    "for-app editor send CSML to-editor\n"
                                    "for-app mail send CSML to-mail\n"
                                    "send CSML to-all\n"
                                    "close\n",
                                    connection);
        std::vector<std::string> sent;
        for (const Frame& frame : run.sent) {
            if (frame.type != FrameType::Channel) continue;
            std::string channel, data;
            ASSERT_TRUE(DecodeChannel(frame.payload, channel, data));
            sent.push_back(data);
        }
        EXPECT_EQ(sent, c.sent);
        std::vector<std::string> skipped;
        // The second token of a skipped line is the script line number of the step that was passed
        // over.
        for (const Tokens& line : run.record)
            if (line[0] == "skipped") skipped.push_back(line.at(1));
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(SimSession, PaddingMovesKnownBytesAndTrafficCountsTheWire) {
    FakeConnection c;
    const std::string config = ConfigFrame({});
    const std::string answer = PaddingFrame(700);
    c.incoming = {config, answer};
    SessionRun run = RunSession("pad 1000\npad-request 700\ntraffic\n", c);
    ASSERT_EQ(run.sent.size(), 2u);
    EXPECT_EQ(run.sent[0].type, FrameType::Padding);
    EXPECT_EQ(run.sent[0].payload.size(), 1000u);
    std::uint32_t asked = 0;
    ASSERT_TRUE(DecodePadRequest(run.sent[1].payload, asked));
    EXPECT_EQ(asked, 700u);
    EXPECT_NE(FindLine(run.record, "padding", "700"), nullptr);
    EXPECT_NE(FindLine(run.record, "matched", "2"), nullptr);
    const Tokens* traffic = FindLine(run.record, "traffic");
    ASSERT_NE(traffic, nullptr);
    // traffic counts whole frames, headers included. sent equals every byte the fake took in, and
    // received equals the config frame plus the answer frame.
    EXPECT_EQ(Field(*traffic, "sent"), std::to_string(c.sent.size()));
    EXPECT_EQ(Field(*traffic, "received"), std::to_string(config.size() + answer.size()));

    FakeConnection silent;
    silent.closeWhenEmpty = false;
    silent.incoming = {ConfigFrame({}), ChannelFrame("CSML", Utf16Le("not padding"))};
    SessionRun unanswered = RunSession("timeout 50\npad-request 10\nlogon\n", silent);
    EXPECT_NE(FindLine(unanswered.record, "wait-timeout", "2"), nullptr);
    EXPECT_EQ(unanswered.sent.size(), 1u);

    std::uint32_t count = 0;
    // A request for kMaxFrameSize bytes is refused on decoding, and so is a 3-byte payload.
    EXPECT_FALSE(DecodePadRequest(EncodePadRequest(kMaxFrameSize), count)) << "no answer frame could hold it";
    EXPECT_FALSE(DecodePadRequest("abc", count));
}

TEST(SimSession, GarbageFromTheClientEndsTheConnectionCleanly) {
    FakeConnection c;
    c.incoming.push_back(ConfigFrame({}) + std::string("\xff\xff\xff\x7f", 4));
    SessionRun run = RunSession("sleep 50\nconnected\n", c);
    const Tokens* error = FindLine(run.record, "error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(run.sent.empty());
}

// ---- the program on a socket ----

namespace {

class SimProcess {
public:
    // Writes the script and users files into dir and forks. The child execs the simulator with
    // --port 0 and stdout on a pipe, and exits with 127 if exec fails. The parent waits up to 10 s
    // for the first stdout line, "listening on N", and takes the port from it. port() stays 0 when
    // no line comes.
    SimProcess(const fs::path& dir, const std::string& script, const std::string& users,
               const std::vector<std::string>& options = {}) {
        scriptPath_ = dir / "script.txt";
        usersPath_ = dir / "users.txt";
        recordPath_ = dir / "record.txt";
        std::ofstream(scriptPath_) << script;
        std::ofstream(usersPath_) << users;
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            std::vector<std::string> args = {KEL_RDPSIM_EXE, "--port",  "0", "--script", scriptPath_.string(),
                                             "--record",     recordPath_.string(), "--users", usersPath_.string()};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(KEL_RDPSIM_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[64] = {};
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) == 1 && std::fgets(line, sizeof line, f))
            std::sscanf(line, "listening on %d", &port_);
        std::fclose(f);
    }
    // A process that was never stopped is killed with SIGKILL and reaped, so a failed assertion
    // does not leave the simulator running.
    ~SimProcess() {
        if (pid_ > 0 && !stopped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    void WriteScript(const std::string& script) const { std::ofstream(scriptPath_) << script; }
    // SIGTERM, then the exit status.
    int Stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        stopped_ = true;
        // A process ended by a signal gives -1, so only a normal exit can compare equal to 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Record() const {
        std::ifstream in(recordPath_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    fs::path scriptPath_, usersPath_, recordPath_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool stopped_ = false;
};

class WireClient {
public:
    // Connects to the loopback address straight away; connected() reports whether connect
    // succeeded.
    explicit WireClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~WireClient() { close(fd_); }
    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE. The whole buffer must go out in this one call.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next frame; false when the server closed or nothing came in time.
    bool Receive(Frame& frame) {
        // Frames already buffered are returned before any read. Each poll waits up to 10 s, and a
        // read error also ends with false.
        for (;;) {
            if (decoder_.Next(frame) == FrameDecoder::Result::Frame) return true;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return false;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    FrameDecoder decoder_;
};

// The properties the control sends; only the password varies. The domain here is CORP in upper
// case, while the users file says corp.
Properties ClientConfig(const std::string& password) {
    return {{"Server", "127.0.0.1"},        {"RDPPort", "3389"},
            {"UserName", "alice"},          {"Domain", "CORP"},
            {"ClearTextPassword", password}, {"StartProgram", "\"c:\\shell.exe\" /N:APP00000000"},
            {"ColorDepth", "16"}};
}

}  // namespace

TEST(RdpSimProgram, PlaysScriptRecordsChannelsAndRefusesBadCredentials) {
    // The directory name carries the process id so that separate runs do not share files. The
    // directory is removed at the end.
    fs::path dir = fs::temp_directory_path() / ("kelrdpsim-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The script sends Connected, LoggedOn and a shell event, then waits for the client's
        // launch request for APP01, then sends ok and closes. The users file accepts alice only
        // with s3cret.
        SimProcess sim(dir,
                       "connected\nlogon\nshell 0x4001\nwait-shell 4 APP01\n"
                       "send CSML ok\nclose\n",
                       "alice corp s3cret\n");
        ASSERT_GT(sim.port(), 0);

        {
            WireClient good(sim.port());
            ASSERT_TRUE(good.connected());
            good.Send(ConfigFrame(ClientConfig("s3cret")));
            Frame f;
            ASSERT_TRUE(good.Receive(f));
            EXPECT_EQ(f.type, FrameType::Connected);
            ASSERT_TRUE(good.Receive(f));
            EXPECT_EQ(f.type, FrameType::LoggedOn);
            ASSERT_TRUE(good.Receive(f));
            std::string channel, data;
            ASSERT_TRUE(DecodeChannel(f.payload, channel, data));
            // The shell event arrives as Base64 text; only its first four characters are checked.
            EXPECT_EQ(data.substr(0, 4), "Wi4H");
            good.Send(ShellMessage(4, "APP01"));
            ASSERT_TRUE(good.Receive(f));
            ASSERT_TRUE(DecodeChannel(f.payload, channel, data));
            EXPECT_EQ(data, "ok");
            ASSERT_TRUE(good.Receive(f));
            EXPECT_EQ(f.type, FrameType::Bye);
            EXPECT_FALSE(good.Receive(f));
        }
        {
            WireClient bad(sim.port());
            ASSERT_TRUE(bad.connected());
            // A wrong password gets a Disconnected frame with kLogonFailureReason and extended
            // reason 0, then the close. No script step runs.
            bad.Send(ConfigFrame(ClientConfig("wrong")));
            Frame f;
            ASSERT_TRUE(bad.Receive(f));
            ASSERT_EQ(f.type, FrameType::Disconnected);
            std::int32_t reason = 0, extended = -1;
            ASSERT_TRUE(DecodeDisconnected(f.payload, reason, extended));
            EXPECT_EQ(reason, kLogonFailureReason);
            EXPECT_EQ(extended, 0);
            EXPECT_FALSE(bad.Receive(f));
        }
        // On SIGTERM the simulator exits with status 0, and its last record line is stopped.
        EXPECT_EQ(sim.Stop(), 0);

        std::string text = sim.Record();
        auto record = ParseRecord(text);
        // The StartProgram value shows the escaping: its backslash is written as \x5C and its
        // space as \x20, while the quotes are kept.
        EXPECT_NE(FindLine(record, "config", "StartProgram=\"c:\\x5Cshell.exe\"\\x20/N:APP00000000"),
                  nullptr)
            << text;
        EXPECT_NE(FindLine(record, "logon", "accepted"), nullptr);
        EXPECT_NE(FindLine(record, "logon", "refused"), nullptr);
        EXPECT_NE(FindLine(record, "connection", "2"), nullptr);
        const Tokens* shell = FindLine(record, "shell-event");
        ASSERT_NE(shell, nullptr) << text;
        EXPECT_EQ(Field(*shell, "id"), "0x4");
        EXPECT_EQ(Field(*shell, "content1"), "APP01");
        // The text s3cret appears nowhere in the record.
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
        EXPECT_EQ(record.back()[0], "stopped");
    }
    fs::remove_all(dir);
}

TEST(RdpSimProgram, ReadsTheScriptAnewAtEveryConnection) {
    fs::path dir = fs::temp_directory_path() / ("kelrdpsim-reload-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // A script that does not parse at start-up makes the program exit with 1 without printing
        // a port.
        SimProcess broken(dir, "dance\n", "");
        EXPECT_EQ(broken.port(), 0);
        EXPECT_EQ(broken.Stop(), 1);
    }
    {
        SimProcess sim(dir, "connected\nclose\n", "alice corp s3cret\n");
        ASSERT_GT(sim.port(), 0);
        // The frame that each connection gets first, or Bye when the server
        // closed without a word.
        auto firstFrame = [&](bool sendConfig) {
            // Each call opens a new connection, and the server reads the script at that moment. A
            // rewrite between calls therefore changes what the next connection is played.
            WireClient client(sim.port());
            EXPECT_TRUE(client.connected());
            if (sendConfig) client.Send(ConfigFrame(ClientConfig("s3cret")));
            Frame f;
            return client.Receive(f) ? f.type : FrameType::Bye;
        };
        EXPECT_EQ(firstFrame(true), FrameType::Connected);
        sim.WriteScript("logon\nclose\n");
        EXPECT_EQ(firstFrame(true), FrameType::LoggedOn);
        // A broken script costs the connection, not the program.
        sim.WriteScript("dance\n");
        // No config is sent, because the server closes this connection without a frame and Send
        // asserts that every byte went out.
        EXPECT_EQ(firstFrame(false), FrameType::Bye);
        sim.WriteScript("connected\nclose\n");
        EXPECT_EQ(firstFrame(true), FrameType::Connected);
        EXPECT_EQ(sim.Stop(), 0);

        std::string text = sim.Record();
        auto record = ParseRecord(text);
        // The broken script is reported on an error line whose second token is script: and whose
        // third is the escaped reason.
        const Tokens* error = FindLine(record, "error", "script:");
        ASSERT_NE(error, nullptr) << text;
        std::string why;
        ASSERT_EQ(error->size(), 3u);
        ASSERT_TRUE(UnescapeToken((*error)[2], why));
        EXPECT_NE(why.find("line 1: unknown command"), std::string::npos) << why;
        // Four connections were numbered, and the third, with the broken script, still has its end
        // line.
        EXPECT_NE(FindLine(record, "connection", "4"), nullptr) << text;
        EXPECT_NE(FindLine(record, "end", "3"), nullptr) << text;
    }
    fs::remove_all(dir);
}

// The demo's users open several applications at once: each connection is a
// session of its own while the earlier ones go on, and their record lines
// say whose they are.
TEST(RdpSimProgram, SideBySideSessionsAllGoOnAtOnce) {
    fs::path dir = fs::temp_directory_path() / ("kelrdpsim-sides-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // --sessions side-by-side runs each connection as its own session. Each record line starts
        // with [n] for connection n.
        SimProcess sim(dir, "connected\nlogon\n", "alice corp s3cret\n", {"--sessions", "side-by-side"});
        ASSERT_GT(sim.port(), 0);
        {
            // Both clients connect before either sends its config, so the second session has to
            // start while the first is still waiting.
            WireClient first(sim.port()), second(sim.port());
            ASSERT_TRUE(first.connected());
            ASSERT_TRUE(second.connected());
            for (WireClient* client : {&first, &second}) {
                client->Send(ConfigFrame(ClientConfig("s3cret")));
                Frame f;
                ASSERT_TRUE(client->Receive(f));
                EXPECT_EQ(f.type, FrameType::Connected);
                ASSERT_TRUE(client->Receive(f));
                EXPECT_EQ(f.type, FrameType::LoggedOn);
            }
            // The first session, quiet while the second began, is still played.
            first.Send(ChannelFrame("CSML", Utf16Le("first")));
            second.Send(ChannelFrame("CSML", Utf16Le("second")));
        }
        // Both clients have left: their sessions end once all they sent is recorded.
        std::string text;
        // Polls the record for up to 10 s, 100 tries 100 ms apart, until both sessions have
        // written their end lines.
        for (int i = 0; i < 100; ++i) {
            text = sim.Record();
            if (text.find("[1] end 1") != std::string::npos && text.find("[2] end 2") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(sim.Stop(), 0);
        text = sim.Record();
        const std::vector<Tokens> record = ParseRecord(text);
        for (const char* number : {"1", "2"}) {
            const std::string tag = std::string("[") + number + "]";
            const std::string said = number[0] == '1' ? "first" : "second";
            const auto heard = std::find_if(record.begin(), record.end(), [&](const Tokens& line) {
                return line.size() > 2 && line[0] == tag && line[1] == "channel" && Field(line, "text") == said;
            });
            EXPECT_NE(heard, record.end()) << tag << "\n" << text;
            EXPECT_NE(text.find(tag + " logon accepted"), std::string::npos) << text;
        }
        // With the sessions side by side, neither is made to give way to the other.
        EXPECT_EQ(text.find("given-up"), std::string::npos) << text;
        EXPECT_EQ(record.back()[0], "stopped");
    }
    fs::remove_all(dir);
}
