/*
 * Tests the traffic bar's logic without windows. `TakeTrafficRecord` filters incoming copy-data
 * deliveries. `SessionKey` and `NoticeKey` build the list's row keys. `TSuspendTotals` sorts each
 * record into Ignored, Counted or Listed and sums the deltas until the next `Refresh`. `RateText`
 * formats those sums. `BarPlace` and `ListPlace` compute where the bar and its list go on screen.
 */
#include "uFmSuspend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// A nonzero window is set so that records carrying the default id can be listed by window.
TSessionTraffic Record(std::string_view sessionId, std::string_view sessionNumber, std::int64_t sent,
                       std::int64_t received) {
    TSessionTraffic record{};
    record.ClientWindow = 77;
    record.SessionID = sessionId;
    record.SessionNumber = sessionNumber;
    record.SentDelta = sent;
    record.RecvDelta = received;
    return record;
}

// `Refresh` resets the period, so every call consumes the bytes sent since the previous one.
std::string SentLabel(TSuspendTotals& totals) { return RateText(totals.Refresh().sent); }

}  // namespace

TEST(TrafficBarRecords, OnlyWParamOneWithExactlyARecordIsRead) {
    const TSessionTraffic record = Record("sid00000001", "1", 10, 20);
    std::vector<unsigned char> bytes(SessionTrafficSize + 1, 0);
    std::memcpy(bytes.data(), &record, SessionTrafficSize);
    // A record is taken only when wParam is 1 and the size equals the record size exactly; the
    // buffer is one byte longer so the oversize case reads no further than valid memory.
    const std::optional<TSessionTraffic> taken = TakeTrafficRecord(1, bytes.data(), SessionTrafficSize);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(std::int64_t{taken->SentDelta}, 10);
    EXPECT_FALSE(TakeTrafficRecord(0, bytes.data(), SessionTrafficSize));
    EXPECT_FALSE(TakeTrafficRecord(2, bytes.data(), SessionTrafficSize));
    EXPECT_FALSE(TakeTrafficRecord(1, nullptr, SessionTrafficSize));
    EXPECT_FALSE(TakeTrafficRecord(1, bytes.data(), SessionTrafficSize - 1));
    EXPECT_FALSE(TakeTrafficRecord(1, bytes.data(), SessionTrafficSize + 1));
    EXPECT_FALSE(TakeTrafficRecord(1, bytes.data(), 0));
}

TEST(TrafficBarRecords, SessionKeysAndNoticeKeys) {
    EXPECT_EQ(SessionKey("sid00012345"), "00012345");
    EXPECT_EQ(SessionKey("SID00012345"), "SID00012345");
    EXPECT_EQ(SessionKey("1sid2sid3"), "123");
    // Every lower-case "sid" is removed in a single pass, so removing one occurrence can create
    // another that stays.
    EXPECT_EQ(SessionKey("ssidid"), "sid");  // one pass, as a replace-all does
    const struct {
        const char* sessionId;
        bool usable;
    } keys[] = {{"sid00012345", true}, {"sid00000000", false}, {"SID00000000", false}, {"SID00012345", false},
                {"sidabc", false},     {"", false},            {"sid-0000001", true}, {"12", true}};
    // The cases show a key passes when it reads as a number other than zero, a sign allowed; an
    // empty key or one with letters fails.
    for (const auto& k : keys) EXPECT_EQ(SessionKeyUsable(SessionKey(k.sessionId)), k.usable) << k.sessionId;

    EXPECT_EQ(NoticeKey(42), "sid00000042");
    EXPECT_EQ(NoticeKey(12345), "sid00012345");
    EXPECT_EQ(NoticeKey(0), "sid00000000");
    // The number is padded to eight digits but never cut, so nine digits give a longer key.
    EXPECT_EQ(NoticeKey(123456789), "sid123456789");
}

TEST(TrafficBarTotals, TheLabelsShowTheBytesReportedSinceTheLastRefresh) {
    TSuspendTotals totals;
    EXPECT_EQ(SentLabel(totals), "0KB/s");
    EXPECT_EQ(totals.Accept(Record("sid00000001", "1", 1000, 0)), RecordUse::Listed);
    EXPECT_EQ(totals.Accept(Record("sid00000002", "2", 500, 0)), RecordUse::Listed);
    // 1000 + 500 = 1500 bytes, and 1500 / 1024 ≈ 1.46, shown to three significant digits.
    EXPECT_EQ(SentLabel(totals), "1.46KB/s");
    EXPECT_EQ(SentLabel(totals), "0KB/s");  // a second without records
    totals.Accept(Record("sid00000001", "1", 512, 2048));
    const TSuspendTotals::Rates rates = totals.Refresh();
    EXPECT_EQ(RateText(rates.sent), "0.500KB/s");
    // 512 / 1024 = 0.500 and 2048 / 1024 = 2.00.
    EXPECT_EQ(RateText(rates.received), "2.00KB/s");
}

// Farm-supplied ids count when they are lower-case "sid" and a number;
// sessions of the agent's own connection files carry the default id and
// count too, their row keyed by their window.
TEST(TrafficBarTotals, WhichRecordsCountAndWhichAreListed) {
    const struct {
        const char* id;
        const char* number;
        std::uint32_t window;
        RecordUse use;
    } cases[] = {
        {"sid00000007", "5", 77, RecordUse::Listed},
        {"SID00000000", "5", 77, RecordUse::Listed},
        {"SID00000000", "5", 0, RecordUse::Counted},  // nothing to key its row by
        {"SID00000000", "0", 77, RecordUse::Counted},
        {"sid00000000", "5", 77, RecordUse::Ignored},
        {"SID00012345", "5", 77, RecordUse::Ignored},
        {"SID0000000", "5", 77, RecordUse::Ignored},
        {"", "5", 77, RecordUse::Ignored},
        {"sid00000007", "0", 77, RecordUse::Counted},
        {"sid00000007", "", 77, RecordUse::Counted},
        {"sid00000007", "x", 77, RecordUse::Counted},
        {"sid00000007", "-1", 77, RecordUse::Counted},
    };
    TSuspendTotals totals;
    std::int32_t counted = 0;
    for (const auto& c : cases) {
        TSessionTraffic record = Record(c.id, c.number, 100, 0);
        record.ClientWindow = c.window;
        EXPECT_EQ(totals.Accept(record), c.use) << c.id << " " << c.number << " " << c.window;
        // Only Ignored records leave the sums untouched; Counted and Listed both add their delta.
        if (c.use != RecordUse::Ignored) counted += 100;
    }
    EXPECT_EQ(totals.Refresh().sent, counted);
}

TEST(TrafficBarTotals, ATotalReachingTwoToThe62RestartsFromThatRecord) {
    TSuspendTotals totals;
    const std::int64_t limit = std::int64_t{1} << 62;
    totals.Accept(Record("sid00000001", "1", limit - 10, 0));
    totals.Refresh();
    // 2^62 − 10 + 25 reaches 2^62, so the total restarts at this record's 25, and the period's sum
    // is also 25.
    totals.Accept(Record("sid00000001", "1", 25, 0));
    EXPECT_EQ(totals.TotalSent(), 25);
    EXPECT_EQ(totals.Refresh().sent, 25);
    // A forged delta cannot overflow the sum: it restarts it.
    totals.Accept(Record("sid00000001", "1", std::numeric_limits<std::int64_t>::max(), 0));
    EXPECT_EQ(totals.TotalSent(), std::numeric_limits<std::int64_t>::max());
    totals.Accept(Record("sid00000001", "1", 7, 0));
    // 25 plus the maximum value would overflow, so the total restarts at the maximum; adding 7 to
    // that restarts it again at 7.
    EXPECT_EQ(totals.TotalSent(), 7);
}

TEST(TrafficBarPlaces, TheBarUnderTheMainWindowAndTheListUnderTheBar) {
    // The bar's top is mainTop + mainHeight = 373, and its left is the screen width minus the bar
    // width and the three further offsets: 1024 − 121 − 1 − 2 − 17 = 883.
    EXPECT_EQ(BarPlace(11, 362, 1024, 121, 1, 2, 17), (ScreenPoint{1024 - 121 - 1 - 2 - 17, 373}));
    // Room to the right: left edges aligned.
    EXPECT_EQ(ListPlace(1024, 100, 373, 121, 32, 585), (ScreenPoint{100, 405}));
    // The list's top is the bar's top plus the bar's height (32). 439 + 585 = 1024 still fits the
    // screen, so the left edges stay aligned.
    EXPECT_EQ(ListPlace(1024, 439, 373, 121, 32, 585), (ScreenPoint{439, 405}));
    // It would leave the screen: right edges aligned.
    EXPECT_EQ(ListPlace(1024, 440, 373, 121, 32, 585), (ScreenPoint{440 + 121 - 585, 405}));
    // 883 + 121 − 585 = 419, and 10 + 32 = 42.
    EXPECT_EQ(ListPlace(1024, 883, 10, 121, 32, 585), (ScreenPoint{419, 42}));
}
