/*
 * Turns a traffic record into its fixed 187-byte wire form and back, and derives the keys and the
 * end-notice parameter that name a session. Writer and Reader each advance one running offset, so
 * EncodeSessionTraffic and DecodeSessionTraffic must visit the fields in the same order as the
 * header's asserted layout. Integers are written little-endian and each text as its length byte
 * plus its full capacity.
 */
#include "SessionTraffic.h"

#include "KelFile.h"

#include <algorithm>
#include <cstring>

namespace {

// No bounds checks: the field sequence in EncodeSessionTraffic adds up to exactly the array's
// size, 4 + 41 + 12 + 41 + 41 + 6 × 8 = 187 bytes.
class Writer {
public:
    explicit Writer(SessionTrafficBytes& bytes) : bytes_(bytes) {}

    void U32(std::uint32_t value) { Unsigned(value, 4); }
    // The signed value goes out as its two's-complement bits, so -1 becomes eight 0xFF bytes, and
    // Reader::I64 casts it back.
    void I64(std::int64_t value) { Unsigned(static_cast<std::uint64_t>(value), 8); }

    template <std::size_t N>
    void Text(const ShortString<N>& text) {
        // A text always takes N + 1 bytes: ShortString<11> holding "AB" is written as 02, 'A', 'B'
        // and nine zero bytes.
        bytes_[at_++] = static_cast<std::uint8_t>(text.size());
        std::memcpy(bytes_.data() + at_, text.view().data(), text.size());
        std::memset(bytes_.data() + at_ + text.size(), 0, N - text.size());
        at_ += N;
    }

private:
    // Least significant byte first: 0x01020304 is written as 04 03 02 01, whatever the host's byte
    // order.
    void Unsigned(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) bytes_[at_++] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    SessionTrafficBytes& bytes_;
    std::size_t at_ = 0;
};

class Reader {
public:
    explicit Reader(const std::uint8_t* bytes) : bytes_(bytes) {}

    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::int64_t I64() { return static_cast<std::int64_t>(Unsigned(8)); }

    template <std::size_t N>
    void Text(ShortString<N>& text) {
        // The length byte is clamped to N, and the offset moves by N whatever the length, so the
        // next field still starts at its fixed offset.
        const std::size_t length = std::min<std::size_t>(bytes_[at_++], N);
        text.assign(std::string_view(reinterpret_cast<const char*>(bytes_ + at_), length));
        at_ += N;
    }

private:
    std::uint64_t Unsigned(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes_[at_++]) << (8 * i);
        return value;
    }

    const std::uint8_t* bytes_;
    std::size_t at_ = 0;
};

}  // namespace

SessionTrafficBytes EncodeSessionTraffic(const TSessionTraffic& record) {
    SessionTrafficBytes bytes{};
    Writer out(bytes);
    out.U32(record.ClientWindow);
    out.Text(record.SessionNumber);
    out.Text(record.SessionID);
    out.Text(record.ServerName);
    out.Text(record.AppName);
    out.I64(record.SentDelta);
    out.I64(record.RecvDelta);
    out.I64(record.SendRate);
    out.I64(record.RecvRate);
    out.I64(record.TotalSent);
    out.I64(record.TotalRecv);
    return bytes;
}

// Only the exact size is accepted. The fields are read into a local record, and the caller's
// record is assigned only once all of them have been read.
bool DecodeSessionTraffic(const void* data, std::size_t size, TSessionTraffic& record) {
    if (!data || size != SessionTrafficSize) return false;
    Reader in(static_cast<const std::uint8_t*>(data));
    TSessionTraffic read;
    read.ClientWindow = in.U32();
    in.Text(read.SessionNumber);
    in.Text(read.SessionID);
    in.Text(read.ServerName);
    in.Text(read.AppName);
    read.SentDelta = in.I64();
    read.RecvDelta = in.I64();
    read.SendRate = in.I64();
    read.RecvRate = in.I64();
    read.TotalSent = in.I64();
    read.TotalRecv = in.I64();
    record = read;
    return true;
}

// Ids of three characters or fewer give 0. substr(3, 8) takes at most eight characters from the
// fourth on: "ABC12345678X" gives 12345678 and "ABC12" gives 12, while "ABC1x" gives 0.
std::uint32_t SessionEndNoticeParam(std::string_view sessionId) {
    if (sessionId.size() <= 3) return 0;
    std::uint32_t value = 0;
    for (const char c : sessionId.substr(3, 8)) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

bool IsDefaultSessionId(std::string_view sessionId) { return sessionId == DefaultSessionID; }

// For example, window 1234 gives DefaultSessionID followed by "#1234".
std::string WindowRowKey(std::uint32_t clientWindow) {
    return std::string(DefaultSessionID) + "#" + std::to_string(clientWindow);
}

// Sessions that carry the default id are told apart by their client window, so two such sessions
// get separate rows.
std::string TrafficRowKey(const TSessionTraffic& record) {
    if (IsDefaultSessionId(record.SessionID.view())) return WindowRowKey(record.ClientWindow);
    return std::string(record.SessionID.view());
}
