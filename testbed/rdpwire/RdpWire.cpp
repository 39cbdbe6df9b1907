/*
 * Encodes and decodes the length-prefixed frames of the testbed protocol. Each Encode function
 * builds one payload, each *Frame helper wraps a payload with EncodeFrame, and each Decode
 * function checks a payload's size or shape before it fills its outputs. FrameDecoder turns
 * received chunks of any size into whole frames. Feed appends the bytes to one buffer, and Next
 * reads the length prefix at start_, waits until the whole frame is buffered, then moves start_
 * past it. Config payloads escape their separators as \xHH so that Unescape can restore any byte.
 */
#include "RdpWire.h"

namespace rdpwire {

namespace {

// Writes the low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Inverse of PutU32: it starts at in[3] and shifts each lower byte in, so the bytes 04 03 02 01
// give 0x01020304. It reads exactly four bytes, so every caller checks the size before calling.
std::uint32_t GetU32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(in[i]);
    return v;
}

// An '=' is escaped only in names because DecodeConfig splits each line at its first '='. An '='
// in a value stays literal and lands after that split.
bool NeedsEscape(char c, bool inName) {
    return c == '\\' || c == '\r' || c == '\n' || (inName && c == '=');
}

// Each escaped byte becomes four characters; for example LF (0x0A) becomes \x0A, so no raw line
// break reaches the line-based decoder.
void AppendEscaped(std::string& out, std::string_view text, bool inName) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        if (NeedsEscape(c, inName)) {
            unsigned char b = static_cast<unsigned char>(c);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
}

// Accepts both letter cases, although AppendEscaped writes only upper case; -1 marks a character
// that is not hex.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on a backslash that is not followed by 'x' and two hex digits, including one too near the
// end: in "a\x4" the check at the backslash finds only 3 characters left and returns false.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (text.size() - i < 4 || text[i + 1] != 'x') return false;
        int hi = HexDigit(text[i + 2]), lo = HexDigit(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        // Skips the 'x' and the first digit; the loop's own increment then steps past the second
        // digit.
        i += 3;
    }
    return true;
}

}  // namespace

// Next casts any received type byte without checking it, so "Unknown" covers values outside the
// enumeration.
const char* FrameTypeName(FrameType type) {
    switch (type) {
        case FrameType::Config: return "Config";
        case FrameType::Channel: return "Channel";
        case FrameType::Connected: return "Connected";
        case FrameType::LoggedOn: return "LoggedOn";
        case FrameType::Disconnected: return "Disconnected";
        case FrameType::Fatal: return "Fatal";
        case FrameType::Bye: return "Bye";
        case FrameType::Padding: return "Padding";
        case FrameType::PadRequest: return "PadRequest";
    }
    return "Unknown";
}

// The length counts the type byte as well, so an empty payload still gives length 1:
// ConnectedFrame() yields 01 00 00 00 03.
std::string EncodeFrame(FrameType type, std::string_view payload) {
    std::string out;
    out.reserve(5 + payload.size());
    PutU32(out, static_cast<std::uint32_t>(payload.size() + 1));
    out += static_cast<char>(type);
    out.append(payload);
    return out;
}

std::string EncodeConfig(const Properties& properties) {
    std::string out;
    for (const auto& [name, value] : properties) {
        AppendEscaped(out, name, true);
        out += '=';
        AppendEscaped(out, value, false);
        out += '\n';
    }
    return out;
}

// Stops with false at the first line that has no '=', has an empty name or holds a bad escape;
// properties then keeps the entries decoded before that line. An empty payload gives no
// properties.
bool DecodeConfig(std::string_view payload, Properties& properties) {
    properties.clear();
    while (!payload.empty()) {
        std::size_t end = payload.find('\n');
        std::string_view line = payload.substr(0, end);
        // A trailing newline leaves an empty rest and ends the loop. Without a final newline, the
        // last line runs to the end of the payload.
        payload = end == std::string_view::npos ? std::string_view() : payload.substr(end + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return false;
        std::string name, value;
        if (!Unescape(line.substr(0, eq), name) || !Unescape(line.substr(eq + 1), value))
            return false;
        properties.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

// An empty result stands for a name that does not fit the single length byte; ChannelFrame then
// sends a frame with no payload, which DecodeChannel refuses.
std::string EncodeChannel(std::string_view channel, std::string_view data) {
    if (channel.empty() || channel.size() > 255) return {};
    std::string out;
    out += static_cast<char>(channel.size());
    out.append(channel);
    out.append(data);
    return out;
}

bool DecodeChannel(std::string_view payload, std::string& channel, std::string& data) {
    if (payload.empty()) return false;
    // The first byte is the name length, so the payload 03 'a' 'b' 'c' 'x' gives channel "abc" and
    // data "x".
    std::size_t n = static_cast<unsigned char>(payload[0]);
    if (n == 0 || payload.size() < 1 + n) return false;
    channel.assign(payload.substr(1, n));
    data.assign(payload.substr(1 + n));
    return true;
}

std::string EncodeDisconnected(std::int32_t reason, std::int32_t extendedReason) {
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(reason));
    PutU32(out, static_cast<std::uint32_t>(extendedReason));
    return out;
}

bool DecodeDisconnected(std::string_view payload, std::int32_t& reason,
                        std::int32_t& extendedReason) {
    if (payload.size() != 8) return false;
    reason = static_cast<std::int32_t>(GetU32(payload));
    extendedReason = static_cast<std::int32_t>(GetU32(payload.substr(4)));
    return true;
}

std::string EncodeFatal(std::int32_t errorCode) {
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(errorCode));
    return out;
}

bool DecodeFatal(std::string_view payload, std::int32_t& errorCode) {
    if (payload.size() != 4) return false;
    errorCode = static_cast<std::int32_t>(GetU32(payload));
    return true;
}

std::string EncodePadRequest(std::uint32_t count) {
    std::string out;
    PutU32(out, count);
    return out;
}

// kMaxFrameSize also counts the type byte, so the largest count accepted is kMaxFrameSize - 1.
bool DecodePadRequest(std::string_view payload, std::uint32_t& count) {
    if (payload.size() != 4) return false;
    count = GetU32(payload);
    // The answer must fit in one frame with its type byte.
    return count < kMaxFrameSize;
}

std::string ConfigFrame(const Properties& properties) {
    return EncodeFrame(FrameType::Config, EncodeConfig(properties));
}

std::string ChannelFrame(std::string_view channel, std::string_view data) {
    return EncodeFrame(FrameType::Channel, EncodeChannel(channel, data));
}

std::string ConnectedFrame() { return EncodeFrame(FrameType::Connected, {}); }
std::string LoggedOnFrame() { return EncodeFrame(FrameType::LoggedOn, {}); }
std::string ByeFrame() { return EncodeFrame(FrameType::Bye, {}); }

std::string PaddingFrame(std::uint32_t count) {
    // Builds all count filler bytes in memory before framing them.
    return EncodeFrame(FrameType::Padding, std::string(count, 'p'));
}

std::string PadRequestFrame(std::uint32_t count) {
    return EncodeFrame(FrameType::PadRequest, EncodePadRequest(count));
}

std::string DisconnectedFrame(std::int32_t reason, std::int32_t extendedReason) {
    return EncodeFrame(FrameType::Disconnected, EncodeDisconnected(reason, extendedReason));
}

std::string FatalFrame(std::int32_t errorCode) {
    return EncodeFrame(FrameType::Fatal, EncodeFatal(errorCode));
}

FrameDecoder::FrameDecoder(std::uint32_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

// A failed decoder buffers nothing more, since Next will not read again.
void FrameDecoder::Feed(std::string_view bytes) {
    if (Failed()) return;
    // Drop what was consumed before growing, so a long session does not keep
    // every frame it has read.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Compacting only when the consumed part is at least half the buffer keeps the total cost
        // of these erases linear in the bytes fed.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

// The length is checked against zero and the limit as soon as its four bytes arrive, before the
// body does. The failure is stored in error_, so every later call also returns Error.
FrameDecoder::Result FrameDecoder::Next(Frame& frame) {
    if (Failed()) return Result::Error;
    std::string_view rest(buffer_);
    rest.remove_prefix(start_);
    if (rest.size() < 4) return Result::NeedMore;
    std::uint32_t length = GetU32(rest);
    if (length == 0) {
        error_ = "frame of length 0";
        return Result::Error;
    }
    if (length > maxFrameSize_) {
        error_ = "frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                 std::to_string(maxFrameSize_);
        return Result::Error;
    }
    // Here length is at least 1, so once this check passes the type byte at rest[4] exists; for
    // length 1 the payload is empty.
    if (rest.size() - 4 < length) return Result::NeedMore;
    frame.type = static_cast<FrameType>(static_cast<unsigned char>(rest[4]));
    frame.payload.assign(rest.substr(5, length - 1));
    start_ += 4 + static_cast<std::size_t>(length);
    // Clearing a fully consumed buffer spares Feed its erase in the usual case where each read
    // holds whole frames.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Result::Frame;
}

}  // namespace rdpwire
