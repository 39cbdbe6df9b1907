/*
 * Tests the fixed 187-byte session traffic record: `EncodeSessionTraffic` writes each field at a
 * set offset, integers little-endian and strings as a length byte followed by a fixed-size field.
 * `DecodeSessionTraffic` reads that layout back, accepts only the exact size and never lets a
 * length byte reach past its own field. The struct's in-memory bytes must equal the encoded bytes.
 * `SessionEndNoticeParam` turns a session id into the number carried by a session-end notice.
 */
#include "SessionTraffic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each value tests an edge: a ten-digit session number, a server name longer than its 40-byte
// field, negative deltas and rates, and a total with a different value in every byte.
TSessionTraffic Sample() {
    TSessionTraffic record;
    record.ClientWindow = 0x8001'02A4u;
    record.SessionNumber = "4294967295";
    record.SessionID = "SID00012345";
    record.ServerName = std::string(45, 'S');
    record.AppName = "Notepad";
    record.SentDelta = -2;
    record.RecvDelta = 0x0102'0304;
    record.SendRate = 2000;
    record.RecvRate = -1;
    record.TotalSent = 0x0011'2233'4455'6677;
    record.TotalRecv = 1;
    return record;
}

// Rebuilds an integer from `count` bytes starting at `at`, byte i shifted left by 8*i. For
// example, bytes 0xFE, 0xFF after it give 0xFFFE.
std::uint64_t LittleEndian(const SessionTrafficBytes& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

}  // namespace

TEST(SessionTraffic, EncodesEveryFieldAtItsOffsetLittleEndian) {
    const SessionTrafficBytes bytes = EncodeSessionTraffic(Sample());
    // Layout traced by the offsets below: window at 0, then length byte and text for SessionNumber
    // (4/5), SessionID (45/46, 11 bytes), ServerName (57/58) and AppName (98/99, 40 bytes each),
    // then six 8-byte integers from 139 to 186.
    EXPECT_EQ(LittleEndian(bytes, 0, 4), 0x8001'02A4u);
    EXPECT_EQ(bytes[4], 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[5]), 10), "4294967295");
    EXPECT_EQ(bytes[45], 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[46]), 11), "SID00012345");
    EXPECT_EQ(bytes[57], 40) << "a longer server name is cut to the field";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[58]), 40), std::string(40, 'S'));
    EXPECT_EQ(bytes[98], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[99]), 7), "Notepad");
    // A delta of -2 is stored as its two's-complement bit pattern.
    EXPECT_EQ(LittleEndian(bytes, 139, 8), 0xFFFF'FFFF'FFFF'FFFEu);
    EXPECT_EQ(LittleEndian(bytes, 147, 8), 0x0102'0304u);
    EXPECT_EQ(LittleEndian(bytes, 155, 8), 2000u);
    EXPECT_EQ(LittleEndian(bytes, 163, 8), ~0ull);
    EXPECT_EQ(LittleEndian(bytes, 171, 8), 0x0011'2233'4455'6677u);
    EXPECT_EQ(LittleEndian(bytes, 179, 8), 1u);
}

TEST(SessionTraffic, NativeLayoutMatchesTheWireBytes) {
    // The receiving program may read the record by copying it; that only
    // works while the struct's own bytes are the wire bytes.
    const TSessionTraffic record = Sample();
    const SessionTrafficBytes bytes = EncodeSessionTraffic(record);
    // This compares all 187 bytes, so the struct must have no padding and must store its strings
    // exactly as the wire does.
    EXPECT_EQ(std::memcmp(&record, bytes.data(), bytes.size()), 0);
}

TEST(SessionTraffic, DecodeRoundTripsAndRefusesOtherSizes) {
    const SessionTrafficBytes bytes = EncodeSessionTraffic(Sample());
    TSessionTraffic read;
    ASSERT_TRUE(DecodeSessionTraffic(bytes.data(), bytes.size(), read));
    EXPECT_EQ(EncodeSessionTraffic(read), bytes);

    TSessionTraffic untouched;
    untouched.TotalSent = 77;
    // The sizes are empty and one byte either side of the record size; each must be refused.
    for (const std::size_t size : {std::size_t{0}, std::size_t{186}, std::size_t{188}})
        EXPECT_FALSE(DecodeSessionTraffic(bytes.data(), size, untouched)) << size;
    EXPECT_FALSE(DecodeSessionTraffic(nullptr, SessionTrafficSize, untouched));
    // A refused decode must leave the output record as it was.
    EXPECT_EQ(std::int64_t{untouched.TotalSent}, 77);
}

TEST(SessionTraffic, ForgedLengthBytesAreCutToTheirFields) {
    SessionTrafficBytes bytes = EncodeSessionTraffic(Sample());
    // Length bytes larger than their fields are clamped on decode: SessionID stops at its 11 bytes
    // and AppName at its 40, and the integers after them still read correctly.
    bytes[45] = 255;  // SessionID claims to run into ServerName and beyond
    bytes[98] = 200;  // AppName claims to run past the record
    TSessionTraffic read;
    ASSERT_TRUE(DecodeSessionTraffic(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.SessionID.view(), "SID00012345");
    EXPECT_EQ(read.AppName.size(), 40u);
    EXPECT_EQ(read.AppName.view().substr(0, 7), "Notepad");
    EXPECT_EQ(std::int64_t{read.TotalSent}, 0x0011'2233'4455'6677);
}

TEST(SessionTraffic, EndNoticeParamIsTheNumberAfterThePrefix) {
    const struct {
        const char* sessionId;
        std::uint32_t param;
    } cases[] = {
        {"SID00000000", 0},  {"SID00012345", 12345},   {"SID00000042", 42}, {"SID99999999", 99999999},
        {"SID0001234X", 0},  {"SIDabcdefgh", 0},       {"SID", 0},          {"", 0},
        {"SID42", 42},       {"XYZ000000071", 7},      {"SID-0000001", 0},  {"SID 0000001", 0},
    };
    // Only the eight characters after the first three are read, and the first three are not
    // checked. A non-digit among them gives 0, so "XYZ000000071" yields 7 and "SID0001234X" yields
    // 0.
    for (const auto& c : cases) EXPECT_EQ(SessionEndNoticeParam(c.sessionId), c.param) << c.sessionId;
}
