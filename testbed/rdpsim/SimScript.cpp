/*
 * Turns a line-oriented test script into a list of ScriptStep values for the simulator.
 * ParseScript splits the text into lines, skips blank lines and '#' comments, and hands each
 * remaining line to ParseLine, which picks the step kind from the first word and reads that verb's
 * operands. Numeric operands go through ParseNumber with bounds set per verb. The hex, record and
 * window verbs build raw channel payloads, the window verb through SeamlessWindowRecord.
 * LoadScript reads a file and feeds it to ParseScript, and any parse failure leaves the step list
 * empty with a message naming the line.
 */
#include "SimScript.h"

#include <cctype>
#include <limits>

#include "Encoding.h"
#include "RdpWire.h"
#include "SimText.h"

namespace {

// Decimal, or hexadecimal after "0x"; an optional leading "-".
bool ParseNumber(std::string_view word, std::int64_t low, std::int64_t high, std::int64_t& out) {
    bool negative = !word.empty() && word[0] == '-';
    if (negative) word.remove_prefix(1);
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    // At most twelve digits keeps the accumulated value below 16^12, so the loop below cannot
    // overflow int64. A bare "-" fails here because it is empty once the sign is removed.
    if (word.empty() || word.size() > 12) return false;
    std::int64_t value = 0;
    for (char c : word) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        value = value * base + d;
    }
    // Example: "-0x10" loses its sign, switches to base 16 and reads "10" as 16. It is negated to
    // -16 before the range check.
    if (negative) value = -value;
    if (value < low || value > high) return false;
    out = value;
    return true;
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Parameters are 32-bit fields: accept both signed and unsigned spellings.
constexpr std::int64_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();

bool IsHexText(std::string_view s) {
    // Each byte needs two digits, so an odd length is rejected.
    if (s.empty() || s.size() % 2 != 0) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

constexpr std::size_t kSeamlessHeaderSize = 235;
// The title field starts at offset 11 and spans 201 bytes, ending at offset 212 where the flag
// bytes begin.
constexpr std::size_t kSeamlessTitleSize = 201;

void PutLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; i++) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

bool ParseLine(std::string_view line, ScriptStep& step, std::string& error) {
    std::string_view rest = line;
    std::string_view verb = NextWord(rest);
    // Consumes the next word from rest even when it fails, and the error quotes that word as
    // written.
    auto number = [&](std::int64_t low, std::int64_t high, std::int64_t& out, const char* what) {
        std::string_view word = NextWord(rest);
        if (!ParseNumber(word, low, high, out)) {
            error = std::string("bad ") + what + " \"" + std::string(word) + "\"";
            return false;
        }
        return true;
    };
    auto optionalParam = [&](std::int32_t& out, const char* what) {
        if (rest.empty()) return true;
        std::int64_t v = 0;
        if (!number(kInt32Min, kUInt32Max, v, what)) return false;
        // Both spellings give the same bits: 4294967295 becomes uint32 0xFFFFFFFF and then int32
        // -1, the same value as "-1".
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    };
    auto noMore = [&]() {
        if (rest.empty()) return true;
        error = "unexpected \"" + std::string(rest) + "\"";
        return false;
    };
    auto channel = [&]() {
        step.channel = std::string(NextWord(rest));
        // The name must be 1 to 255 bytes. An overlong name gets the same "missing" message.
        if (step.channel.empty() || step.channel.size() > 255) {
            error = "missing channel name";
            return false;
        }
        return true;
    };

    if (verb == "connected") {
        step.kind = StepKind::Connected;
        return noMore();
    }
    if (verb == "logon") {
        step.kind = StepKind::Logon;
        return noMore();
    }
    if (verb == "close" || verb == "drop") {
        step.kind = verb == "close" ? StepKind::Close : StepKind::Drop;
        return noMore();
    }
    if (verb == "wait-channel") {
        step.kind = StepKind::WaitChannel;
        if (!channel()) return false;
        // Everything after the channel, spaces included, is kept verbatim as the text and must not
        // be empty.
        step.text = std::string(rest);
        if (step.text.empty()) {
            error = "missing text to wait for";
            return false;
        }
        return true;
    }
    if (verb == "wait-shell") {
        step.kind = StepKind::WaitShell;
        if (!number(0, 0xFFFF, step.number, "event id")) return false;
        // Unlike wait-channel, the text here may be empty.
        step.text = std::string(rest);
        return true;
    }
    if (verb == "send") {
        step.kind = StepKind::Send;
        if (!channel()) return false;
        step.text = std::string(rest);
        return true;
    }
    // send-record: a channel record as the server-side shell frames it, for
    // the kinds that have no command of their own (seamless windows, tray icons).
    if (verb == "send-hex" || verb == "send-record") {
        step.kind = StepKind::Send;
        if (!channel()) return false;
        std::string_view hex = NextWord(rest);
        if (!IsHexText(hex)) {
            error = "bad hex \"" + std::string(hex) + "\"";
            return false;
        }
        // send-hex sends the decoded bytes as they are, while send-record sends them
        // base64-encoded. Only one hex word is allowed, since noMore rejects anything after it.
        step.text = verb == "send-hex" ? HexToStr(hex) : MimeBase64(HexToStr(hex));
        return noMore();
    }
    if (verb == "window") {
        step.kind = StepKind::Send;
        step.channel = "CSML";
        std::int64_t handle = 0, left = 0, top = 0, right = 0, bottom = 0;
        constexpr std::int64_t kMin16 = std::numeric_limits<std::int16_t>::min();
        constexpr std::int64_t kMax16 = std::numeric_limits<std::int16_t>::max();
        // The handle must be non-negative. Coordinates are limited to the int16 range, so the
        // casts to int lose nothing.
        if (!number(0, std::numeric_limits<std::int64_t>::max(), handle, "window handle") ||
            !number(kMin16, kMax16, left, "left") || !number(kMin16, kMax16, top, "top") ||
            !number(kMin16, kMax16, right, "right") || !number(kMin16, kMax16, bottom, "bottom"))
            return false;
        // Titles are limited to 200 bytes, so the last byte of the zero-filled 201-byte field
        // stays zero.
        if (rest.size() >= kSeamlessTitleSize) {
            error = "title longer than " + std::to_string(kSeamlessTitleSize - 1) + " bytes";
            return false;
        }
        step.text = MimeBase64(SeamlessWindowRecord(handle, static_cast<int>(left), static_cast<int>(top),
                                                    static_cast<int>(right), static_cast<int>(bottom), rest));
        return true;
    }
    // The server starts the application that the launch request names: a
    // step for one application only.
    if (verb == "for-app") {
        const std::string_view app = NextWord(rest);
        if (app.empty() || rest.empty()) {
            error = "for-app needs an application id and a command";
            return false;
        }
        // Parses the remaining command into the same step. A nested for-app sets forApp in the
        // inner call and is caught next, because the step arrives from ParseScript with forApp
        // empty.
        if (!ParseLine(rest, step, error)) return false;
        if (!step.forApp.empty()) {
            error = "for-app inside for-app";
            return false;
        }
        step.forApp = std::string(app);
        return true;
    }
    if (verb == "shell") {
        step.kind = StepKind::Shell;
        step.channel = "CSML";
        if (!number(0, 0xFFFF, step.number, "event id")) return false;
        if (!optionalParam(step.param1, "Param1") || !optionalParam(step.param2, "Param2"))
            return false;
        step.text = std::string(rest);
        // Content is capped at 255 bytes after any Param1 and Param2 words have been consumed.
        if (step.text.size() > 255) {
            error = "content longer than 255 bytes";
            return false;
        }
        return true;
    }
    if (verb == "sleep" || verb == "timeout") {
        step.kind = verb == "sleep" ? StepKind::Sleep : StepKind::Timeout;
        // Accepts 0 to 3,600,000 milliseconds, which is one hour.
        return number(0, 3600 * 1000, step.number, "milliseconds") && noMore();
    }
    if (verb == "disconnect") {
        step.kind = StepKind::Disconnect;
        return number(kInt32Min, kInt32Max, step.number, "reason") &&
               optionalParam(step.param1, "extended reason") && noMore();
    }
    if (verb == "pad" || verb == "pad-request") {
        step.kind = verb == "pad" ? StepKind::Pad : StepKind::PadRequest;
        // The byte count must stay below rdpwire::kMaxFrameSize.
        return number(0, rdpwire::kMaxFrameSize - 1, step.number, "byte count") && noMore();
    }
    if (verb == "traffic") {
        step.kind = StepKind::Traffic;
        return noMore();
    }
    if (verb == "fatal") {
        step.kind = StepKind::Fatal;
        return number(kInt32Min, kInt32Max, step.number, "error code") && noMore();
    }
    error = "unknown command \"" + std::string(verb) + "\"";
    return false;
}

}  // namespace

std::string SeamlessWindowRecord(std::int64_t handle, int left, int top, int right, int bottom,
                                 std::string_view title) {
    // Zero-filled, so every field not written below and the padding after the title read as zero.
    std::string record(kSeamlessHeaderSize, '\0');
    record[0] = '\x3F', record[1] = '\xEE', record[2] = '\x03';
    PutLittleEndian(record, 3, static_cast<std::uint64_t>(handle), 8);
    // Truncates again because this function can be called directly. ParseLine already rejects
    // longer titles.
    title = title.substr(0, kSeamlessTitleSize - 1);
    record.replace(11, title.size(), title);
    // Created and changed, a top-level window, overlapped and visible.
    PutLittleEndian(record, 212, 0x0005, 2);
    record[214] = 1;
    PutLittleEndian(record, 223, 0x10CF0000, 4);
    // The uint16 cast keeps the two's-complement bits, so left = -1 is stored as bytes FF FF.
    PutLittleEndian(record, 227, static_cast<std::uint16_t>(left), 2);
    PutLittleEndian(record, 229, static_cast<std::uint16_t>(top), 2);
    PutLittleEndian(record, 231, static_cast<std::uint16_t>(right), 2);
    PutLittleEndian(record, 233, static_cast<std::uint16_t>(bottom), 2);
    return record;
}

bool ParseScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error) {
    steps.clear();
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line with no newline gives npos, so the whole remainder is taken and the loop
        // ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before the skip, so reported numbers match file lines, including blank and
        // comment lines.
        lineNumber++;
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        ScriptStep step;
        step.line = lineNumber;
        step.source = std::string(line);
        std::string why;
        if (!ParseLine(line, step, why)) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            // Cleared so the caller never gets a partial list alongside an error.
            steps.clear();
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool LoadScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error) {
    std::string text;
    if (!ReadTextFile(path, text, error)) return false;
    if (!ParseScript(text, steps, error)) {
        // Only parse errors get the path prefix. A message from ReadTextFile is passed on
        // unchanged.
        error = path + ": " + error;
        return false;
    }
    return true;
}
