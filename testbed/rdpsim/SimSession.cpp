/*
 * Plays one connection of the simulator. Run calls Play, which reads the client's Config frame,
 * checks the logon, then walks the script steps, sending frames and waiting for client messages.
 * Every incoming frame comes through NextFrame, which drains the decoder before reading the
 * connection in short slices. Pump and HandleFrame then record each frame and append channel and
 * padding messages to a bounded backlog. Wait sets waiting_ and searches that backlog first, so a
 * message that arrived before its wait still counts; Pump then reads on until TakeFromBacklog
 * finds a match or the time runs out.
 */
#include "SimSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Encoding.h"
#include "SimText.h"

namespace {

using Clock = std::chrono::steady_clock;

// The reads are cut into short slices so that a stop request is seen quickly.
constexpr int kReadSliceMs = 100;
// Waits look back at messages that came before them; this bounds that memory.
constexpr std::size_t kMaxBacklog = 1000;

// A client shell record is the 3-byte signature, a 2-byte event id, two 256-byte text fields and
// two 4-byte parameters: 3+2+256+256+4+4 = 525.
constexpr std::size_t kShellClientSize = 525;
// The server record has a single 256-byte content field: 3+2+256+4+4 = 269.
constexpr std::size_t kShellServerSize = 269;
// Both record kinds begin with these three bytes, and ParseShellClientRecord rejects a record that
// does not.
constexpr unsigned char kShellSignature[3] = {0x5A, 0x2E, 0x07};
// The client's launch request: Content1 names the application.
constexpr std::uint16_t kLaunchEvent = 4;

// Reads four bytes low byte first: bytes 01 02 03 04 at b[at] give 0x04030201. The caller must
// make sure at+4 lies within b.
std::uint32_t GetU32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Writes v low byte first over four bytes that b must already hold, as the fixed-size record does.
void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A zero-terminated text field of a record, without its terminator.
std::string TextField(std::string_view b, std::size_t at, std::size_t width) {
    // substr clips at the end of b; when the field holds no zero, find gives npos and the whole
    // field is kept.
    std::string_view field = b.substr(at, width);
    return std::string(field.substr(0, field.find('\0')));
}

// Upper-case hex with a 0x prefix and no padding, so 4 becomes 0x4.
std::string Hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
    return buf;
}

}  // namespace

// The copy keeps the same shared_ pointer, so it writes to the same stream under the same mutex;
// only the tag differs.
SimRecorder SimRecorder::ForConnection(int number) const {
    SimRecorder tagged = *this;
    tagged.tag_ = "[" + std::to_string(number) + "] ";
    return tagged;
}

// The whole line is built before the lock is taken, so the lock covers just the write and flush,
// and a line from another copy cannot land in the middle of it.
void SimRecorder::Line(std::string_view kind, const std::vector<std::string>& tokens) {
    std::string line = tag_;
    line += kind;
    for (const std::string& t : tokens) line += ' ' + t;
    line += '\n';
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->out << line;
    shared_->out.flush();
}

// Only an exact 525-byte buffer that begins with the signature is accepted; on false, event is
// left untouched. The id is read low byte first at offset 3, the texts at 5 and 261, and the
// parameters at 517 and 521.
bool ParseShellClientRecord(std::string_view bytes, ShellClientEvent& event) {
    if (bytes.size() != kShellClientSize ||
        bytes.substr(0, 3) != std::string_view(reinterpret_cast<const char*>(kShellSignature), 3))
        return false;
    event.eventId = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[3]) |
                                               static_cast<unsigned char>(bytes[4]) << 8);
    event.content1 = TextField(bytes, 5, 256);
    event.content2 = TextField(bytes, 261, 256);
    event.param1 = static_cast<std::int32_t>(GetU32(bytes, 517));
    event.param2 = static_cast<std::int32_t>(GetU32(bytes, 521));
    return true;
}

std::string MakeShellServerRecord(std::uint16_t eventId, std::int32_t param1,
                                  std::int32_t param2, std::string_view content) {
    // The record starts all zero, so unused content bytes and the terminator need no writing.
    std::string b(kShellServerSize, '\0');
    std::copy(std::begin(kShellSignature), std::end(kShellSignature), b.begin());
    b[3] = static_cast<char>(eventId & 0xFF);
    b[4] = static_cast<char>(eventId >> 8);
    // One byte stays zero so that the text always ends inside the field.
    content = content.substr(0, 255);
    std::copy(content.begin(), content.end(), b.begin() + 5);
    // The parameters follow the 256-byte content field that starts at offset 5.
    PutU32(b, 261, static_cast<std::uint32_t>(param1));
    PutU32(b, 265, static_cast<std::uint32_t>(param2));
    return b;
}

SimSession::SimSession(SimConnection& connection, SimRecorder& recorder,
                       const SimSettings& settings)
    : connection_(connection), recorder_(recorder), settings_(settings) {}

// The session keeps reading after the script only when Play returns true, that is, when every step
// ran and the connection is still open.
void SimSession::Run(int connectionNumber) {
    recorder_.Line("connection", {std::to_string(connectionNumber)});
    if (Play()) {
        recorder_.Line("script-done");
        // The client may go on sending; keep recording until it leaves.
        constexpr int kSliceMs = 200;
        int silentMs = 0;
        for (;;) {
            // Each slice that brings no frame adds 200 ms of silence, and any frame resets the
            // count. Without otherWaiting the timeout is -1, so Pump returns only when the
            // connection ends and the give-up check below is never reached.
            const std::uint64_t before = framesReceived_;
            if (Pump(settings_.otherWaiting ? kSliceMs : -1, false) == Flow::Ended) break;
            silentMs = framesReceived_ == before ? silentMs + kSliceMs : 0;
            // Giving up needs both enough silence and a waiting connection; otherwise the loop
            // keeps listening. With the default 5000 ms, that is 25 silent slices in a row.
            if (silentMs >= settings_.givenUpAfterSilentMs && settings_.otherWaiting()) {
                recorder_.Line("given-up", {"silent"});
                givenUp_ = true;
                break;
            }
        }
    }
    recorder_.Line("end", {std::to_string(connectionNumber)});
}

// Returns false as soon as the connection ends, a send fails, or a wait fails, and also after a
// disconnect, close or drop step. It returns true only after every step has run.
bool SimSession::Play() {
    rdpwire::Properties properties;
    if (!ReadConfig(properties)) return false;
    for (const auto& [name, value] : properties) {
        // The record is a test artefact, but a password does not belong in it.
        std::string shown = name == "ClearTextPassword" ? std::string("(hidden)") : value;
        recorder_.Line("config", {EscapeToken(name + "=" + shown)});
    }
    if (!CheckLogon(properties)) return false;

    // A timeout step changes this for every later wait in the script, not just the next one.
    int waitTimeoutMs = settings_.defaultWaitTimeoutMs;
    // With no script the loop runs over an empty list, and Play returns true right after the
    // logon.
    static const std::vector<ScriptStep> kNoScript;
    for (const ScriptStep& step : settings_.script ? *settings_.script : kNoScript) {
        // RecordChannel updates launchedApp_ whenever a launch request arrives, so this filter
        // sees the latest request read before the step is reached.
        if (!step.forApp.empty() && step.forApp != launchedApp_) {
            recorder_.Line("skipped", {std::to_string(step.line)});
            continue;
        }
        bool sent = true;
        switch (step.kind) {
            case StepKind::Connected:
                sent = SendFrame(rdpwire::ConnectedFrame(), {"connected"});
                break;
            case StepKind::Logon:
                sent = SendFrame(rdpwire::LoggedOnFrame(), {"logon"});
                break;
            case StepKind::Send:
                sent = SendFrame(rdpwire::ChannelFrame(step.channel, step.text),
                                 {"channel", EscapeToken(step.channel), "hex=" + StrToHex(step.text)});
                break;
            case StepKind::Shell: {
                // The event id is cut to 16 bits. MakeShellServerRecord clips the content to 255
                // bytes, but the recorded content token shows the full text.
                std::string record = MakeShellServerRecord(static_cast<std::uint16_t>(step.number),
                                                           step.param1, step.param2, step.text);
                // The record travels Base64-encoded, in lines separated by CR LF, on the step's
                // channel.
                sent = SendFrame(rdpwire::ChannelFrame(step.channel, MimeBase64(record)),
                                 {"shell", "id=" + Hex32(static_cast<std::uint32_t>(step.number)),
                                  "param1=" + std::to_string(step.param1),
                                  "param2=" + std::to_string(step.param2),
                                  "content=" + EscapeToken(step.text)});
                break;
            }
            case StepKind::Sleep:
                // A sleep keeps reading and recording frames until its time is up, without
                // matching any wait.
                if (Pump(static_cast<int>(step.number), false) == Flow::Ended) return false;
                break;
            case StepKind::Timeout:
                waitTimeoutMs = static_cast<int>(step.number);
                break;
            case StepKind::WaitChannel:
            case StepKind::WaitShell:
                if (!Wait(step, waitTimeoutMs)) return false;
                break;
            case StepKind::Pad:
                sent = SendFrame(rdpwire::PaddingFrame(static_cast<std::uint32_t>(step.number)),
                                 {"pad", std::to_string(step.number)});
                break;
            // The pad request is followed by a wait that only a Padding frame from the client can
            // meet.
            case StepKind::PadRequest:
                if (!SendFrame(rdpwire::PadRequestFrame(static_cast<std::uint32_t>(step.number)),
                               {"pad-request", std::to_string(step.number)}) ||
                    !Wait(step, waitTimeoutMs))
                    return false;
                break;
            // The counts cover whole frames since the connection began, including the
            // configuration frame.
            case StepKind::Traffic:
                recorder_.Line("traffic", {"sent=" + std::to_string(bytesSent_),
                                           "received=" + std::to_string(bytesReceived_)});
                break;
            case StepKind::Disconnect:
                // A disconnection is the end of the connection.
                SendFrame(rdpwire::DisconnectedFrame(static_cast<std::int32_t>(step.number),
                                                     step.param1),
                          {"disconnect", std::to_string(step.number), std::to_string(step.param1)});
                // Whether or not the frame went out, the session ends here.
                return false;
            case StepKind::Fatal:
                // Unlike disconnect, a fatal frame does not end the script, and later steps still
                // run.
                sent = SendFrame(rdpwire::FatalFrame(static_cast<std::int32_t>(step.number)),
                                 {"fatal", std::to_string(step.number)});
                break;
            case StepKind::Close:
                // The bye frame is sent, and the session ends whether or not it went out.
                SendFrame(rdpwire::ByeFrame(), {"bye"});
                return false;
            case StepKind::Drop:
                // The network is gone: no frame, the connection just ends.
                recorder_.Line("dropped");
                return false;
        }
        if (!sent) return false;
    }
    return true;
}

// The backlog is searched first, so a message that came before the wait can meet it. If none does,
// Pump reads until a match or the timeout. When Pump returns Going with matched_ still false, the
// time ran out.
bool SimSession::Wait(const ScriptStep& step, int timeoutMs) {
    waiting_ = &step;
    matched_ = TakeFromBacklog();
    if (!matched_ && Pump(timeoutMs, true) == Flow::Ended) return false;
    waiting_ = nullptr;
    if (!matched_) {
        // A failed expectation: ending the connection makes it visible.
        recorder_.Line("wait-timeout", {std::to_string(step.line)});
        return false;
    }
    recorder_.Line("matched", {std::to_string(step.line)});
    return true;
}

// The decoder is asked before every read, so frames already buffered by an earlier read come out
// without waiting. A negative timeout reads in 100 ms slices without end. Otherwise each slice is
// clipped to the time left: 250 ms gives reads of 100, 100 and 50.
SimSession::Next SimSession::NextFrame(rdpwire::Frame& frame, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::string bytes;
    for (;;) {
        // This is checked on every pass, so a stop is seen within one slice of about 100 ms.
        if (Stopping()) {
            recorder_.Line("interrupted");
            return Next::Ended;
        }
        switch (decoder_.Next(frame)) {
            case rdpwire::FrameDecoder::Result::Frame:
                return Next::Frame;
            case rdpwire::FrameDecoder::Result::Error:
                recorder_.Line("error", {EscapeToken("bad stream: " + decoder_.Error())});
                return Next::Ended;
            case rdpwire::FrameDecoder::Result::NeedMore:
                break;
        }
        int slice = kReadSliceMs;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                            .count();
            // This is reached only after the decoder had no whole frame, so a zero timeout still
            // returns a frame that is already decoded.
            if (left <= 0) return Next::Timeout;
            slice = static_cast<int>(std::min<long long>(left, kReadSliceMs));
        }
        // A read timeout just loops back to check the stop flag, the deadline and the decoder.
        switch (connection_.Read(bytes, slice)) {
            case SimConnection::ReadResult::Data:
                bytesReceived_ += bytes.size();
                decoder_.Feed(bytes);
                break;
            case SimConnection::ReadResult::Timeout:
                break;
            case SimConnection::ReadResult::Closed:
                recorder_.Line("peer-closed");
                return Next::Ended;
        }
    }
}

// The deadline covers the whole search. Frames other than Config or Bye are recorded as unexpected
// and skipped, and each NextFrame call gets only the time that is left.
bool SimSession::ReadConfig(rdpwire::Properties& properties) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.configTimeoutMs);
    rdpwire::Frame frame;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        switch (NextFrame(frame, static_cast<int>(std::max<long long>(left, 0)))) {
            case Next::Ended:
                return false;
            case Next::Timeout:
                recorder_.Line("error", {EscapeToken("no configuration")});
                return false;
            case Next::Frame:
                break;
        }
        if (frame.type == rdpwire::FrameType::Config) {
            // The first Config frame decides the outcome: if its payload fails to decode, the
            // session ends instead of waiting for another.
            if (rdpwire::DecodeConfig(frame.payload, properties)) return true;
            recorder_.Line("error", {EscapeToken("bad configuration")});
            return false;
        }
        if (frame.type == rdpwire::FrameType::Bye) {
            recorder_.Line("bye");
            return false;
        }
        recorder_.Line("unexpected", {FrameName(frame.type)});
    }
}

// When a property appears more than once the last one wins, and a missing one is an empty string.
bool SimSession::CheckLogon(const rdpwire::Properties& properties) {
    std::string user, domain, password;
    for (const auto& [name, value] : properties) {
        if (name == "UserName") user = value;
        else if (name == "Domain") domain = value;
        else if (name == "ClearTextPassword") password = value;
    }
    std::vector<std::string> who = {"user=" + EscapeToken(user), "domain=" + EscapeToken(domain)};
    // Each logon line starts with the outcome, followed by user and domain; the password is never
    // recorded.
    if (!settings_.users) {
        who.insert(who.begin(), "unchecked");
        recorder_.Line("logon", who);
        return true;
    }
    if (CheckCredentials(*settings_.users, user, domain, password)) {
        who.insert(who.begin(), "accepted");
        recorder_.Line("logon", who);
        return true;
    }
    who.insert(who.begin(), "refused");
    recorder_.Line("logon", who);
    // A refused logon reaches the client as a disconnection with kLogonFailureReason and extended
    // reason 0, and then the session ends.
    SendFrame(rdpwire::DisconnectedFrame(kLogonFailureReason, 0),
              {"disconnect", std::to_string(kLogonFailureReason), "0"});
    return false;
}

// Each frame is counted in framesReceived_, which Run uses to measure silence, and then handed to
// HandleFrame. With untilMatch, the backlog is searched after every frame and the first match
// stops the loop.
SimSession::Flow SimSession::Pump(int timeoutMs, bool untilMatch) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    rdpwire::Frame frame;
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            // A negative timeout passes -1 down, so NextFrame never times out. A deadline that has
            // passed gives 0, which still drains frames the decoder already holds.
            left = static_cast<int>(std::max<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count(),
                0));
        }
        switch (NextFrame(frame, left)) {
            case Next::Ended:
                return Flow::Ended;
            case Next::Timeout:
                return Flow::Going;
            case Next::Frame:
                ++framesReceived_;
                break;
        }
        if (HandleFrame(frame) == Flow::Ended) return Flow::Ended;
        // matched_ is stored and tested in one step; it stays false until a frame completes a
        // match.
        if (untilMatch && (matched_ = TakeFromBacklog())) return Flow::Going;
    }
}

// Only a Bye frame ends the session here; a malformed channel frame or an unknown type is recorded
// and reading goes on.
SimSession::Flow SimSession::HandleFrame(const rdpwire::Frame& frame) {
    switch (frame.type) {
        case rdpwire::FrameType::Channel: {
            std::string channel, data;
            if (!rdpwire::DecodeChannel(frame.payload, channel, data)) {
                recorder_.Line("error", {EscapeToken("bad channel frame")});
                return Flow::Going;
            }
            RecordChannel(channel, data);
            return Flow::Going;
        }
        case rdpwire::FrameType::Bye:
            recorder_.Line("bye");
            return Flow::Ended;
        case rdpwire::FrameType::Padding: {
            recorder_.Line("padding", {std::to_string(frame.payload.size())});
            Received message;
            message.isPadding = true;
            // When the backlog holds 1000 messages the oldest is dropped, so a wait can only find
            // recent messages.
            if (backlog_.size() >= kMaxBacklog) backlog_.pop_front();
            backlog_.push_back(std::move(message));
            return Flow::Going;
        }
        default:
            recorder_.Line("unexpected", {FrameName(frame.type)});
            return Flow::Going;
    }
}

// Every channel message goes to the backlog, decoded in two ways: its UTF-16LE bytes as text, and,
// when that text looks like Base64, the decoded payload. Shell events are recognised only on the
// CSML channel and only from that payload. A message that is not Base64 leaves payload empty and
// fails the size check.
void SimSession::RecordChannel(const std::string& channel, const std::string& data) {
    Received message;
    message.channel = channel;
    message.text = WideBytesToText(data);
    std::vector<std::string> tokens = {EscapeToken(channel), "hex=" + StrToHex(data),
                                       "text=" + EscapeToken(message.text)};
    if (LooksLikeBase64(message.text)) {
        message.payload = Base64Decode(message.text);
        tokens.push_back("payload=" + StrToHex(message.payload));
    }
    recorder_.Line("channel", tokens);
    if (channel == "CSML" && ParseShellClientRecord(message.payload, message.shell)) {
        message.isShell = true;
        // A launch request carries the application name in content1, and later for-app steps
        // compare against it.
        if (message.shell.eventId == kLaunchEvent) launchedApp_ = message.shell.content1;
        recorder_.Line("shell-event", {"id=" + Hex32(message.shell.eventId),
                                       "param1=" + std::to_string(message.shell.param1),
                                       "param2=" + std::to_string(message.shell.param2),
                                       "content1=" + EscapeToken(message.shell.content1),
                                       "content2=" + EscapeToken(message.shell.content2)});
    }
    if (backlog_.size() >= kMaxBacklog) backlog_.pop_front();
    backlog_.push_back(std::move(message));
}

// Call this only while waiting_ is set. A pad-request wait matches padding and nothing else, and
// other waits never match padding. A wait-channel match needs the exact channel and the text as a
// substring of either the decoded text or the payload. A wait-shell match needs the event id and,
// when text is given, a substring of content1 or content2.
bool SimSession::Matches(const Received& message) const {
    const ScriptStep& step = *waiting_;
    if (step.kind == StepKind::PadRequest) return message.isPadding;
    if (message.isPadding) return false;
    if (step.kind == StepKind::WaitChannel) {
        return message.channel == step.channel &&
               (message.text.find(step.text) != std::string::npos ||
                message.payload.find(step.text) != std::string::npos);
    }
    return message.isShell && message.shell.eventId == step.number &&
           (step.text.empty() || message.shell.content1.find(step.text) != std::string::npos ||
            message.shell.content2.find(step.text) != std::string::npos);
}

// On a match every message up to and including it is erased, so earlier unmatched messages cannot
// meet a later wait.
bool SimSession::TakeFromBacklog() {
    if (!waiting_) return false;
    for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
        if (Matches(*it)) {
            backlog_.erase(backlog_.begin(), it + 1);
            return true;
        }
    }
    return false;
}

// Byte counts grow only for frames that went out. A failed send is recorded as an error, and
// callers that check the result end the session.
bool SimSession::SendFrame(const std::string& frame, const std::vector<std::string>& tokens) {
    if (!connection_.Send(frame)) {
        recorder_.Line("error", {EscapeToken("send failed")});
        return false;
    }
    bytesSent_ += frame.size();
    recorder_.Line("sent", tokens);
    return true;
}

// A name that FrameTypeName does not know gets the numeric type appended, for example Unknown-9,
// so different unknown frames stay apart in the record.
std::string SimSession::FrameName(rdpwire::FrameType type) {
    std::string name = rdpwire::FrameTypeName(type);
    if (name == "Unknown") name += "-" + std::to_string(static_cast<int>(type));
    return name;
}
