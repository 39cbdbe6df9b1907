/*
 * Checks the session-traffic list helpers. FormatTraffic turns a byte count into a short text with
 * a K, M or G unit, and ParseInt64 reads a strict decimal number. TCltGrid keeps one row per
 * session key, filled from TSessionTraffic records through UpdateSession, RemoveSession and Sweep.
 * A change asked for while another runs is queued until that one ends, and the whole batch calls
 * onChanged once. The last tests pin the progress fraction of a byte cell, the column widths, and
 * the window message each list command sends.
 */
#include "ufmClt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Builds a record whose totals are ten times its deltas and whose server name follows the session
// number, so a test can predict every cell from the numbers it passes; for example, sent 1500 and
// received 20000 give totals 15000 and 200000.
TSessionTraffic Record(std::string_view sessionId, std::string_view sessionNumber, std::uint32_t window,
                       std::int64_t sent = 0, std::int64_t received = 0) {
    TSessionTraffic record{};
    record.ClientWindow = window;
    record.SessionNumber = sessionNumber;
    record.SessionID = sessionId;
    record.ServerName = "srv-" + std::string(sessionNumber);
    record.AppName = "app";
    record.SentDelta = sent;
    record.RecvDelta = received;
    record.TotalSent = sent * 10;
    record.TotalRecv = received * 10;
    return record;
}

}  // namespace

TEST(FormatTraffic, EachUnitAndPrecisionAtItsBoundaries) {
    constexpr std::int64_t G = std::int64_t{1} << 30;
    // Units are powers of 1024, and at most three digits show: below 1 the value gets three
    // decimals, below 10 two, below 100 one, otherwise none. For example, 1500 / 1024 = 1.4648
    // gives 1.46K and 200000 / 1024 = 195.3 gives 195K. Zero and negative values print the plain
    // number followed by K.
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0K"},
        {-5, "-5K"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808K"},
        {1, "0.001K"},
        {512, "0.500K"},
        {1023, "0.999K"},
        {1024, "1.00K"},
        {1500, "1.46K"},
        {10240, "10.0K"},
        {20000, "19.5K"},
        {102400, "100K"},
        {200000, "195K"},
        // Rounds up into the next thousand without changing unit.
        {1048575, "1024K"},
        {1048576, "1.00M"},
        {2000000, "1.91M"},
        {10485760, "10.0M"},
        {104857600, "100M"},
        {200000000, "191M"},
        {G, "1.00G"},
        {5000000000, "4.66G"},
        {10 * G, "10.0G"},
        {100 * G, "100G"},
        {std::numeric_limits<std::int64_t>::max(), "8589934592G"},
    };
    // The largest int64 is 2^63 - 1 bytes, just under 2^33 G = 8589934592 G, so it rounds up to
    // that whole number; a failing case prints the input value.
    for (const auto& c : cases) EXPECT_EQ(FormatTraffic(c.value), c.text) << c.value;
}

// Exact ties, where a C library's printf would round to even.
TEST(FormatTraffic, HalvesRoundAwayFromZero) {
    EXPECT_EQ(FormatTraffic(64), "0.063K");     // 0.0625
    EXPECT_EQ(FormatTraffic(1152), "1.13K");    // 1.125
    EXPECT_EQ(FormatTraffic(10496), "10.3K");   // 10.25
    EXPECT_EQ(FormatTraffic(107008), "105K");   // 104.5
    EXPECT_EQ(FormatTraffic(1179648), "1.13M");  // 1.125
}

// Leading blanks, one sign and leading zeros are accepted, then only decimal digits up to the end.
// A trailing blank, a letter, a hex prefix, a doubled sign or 2^63 (one past the largest int64)
// gives no value.
TEST(ParseInt64, DecimalWithLeadingBlanksAndOneSignOnly) {
    EXPECT_EQ(ParseInt64("42"), 42);
    EXPECT_EQ(ParseInt64("  -7"), -7);
    EXPECT_EQ(ParseInt64("+8"), 8);
    EXPECT_EQ(ParseInt64("00012345"), 12345);
    EXPECT_EQ(ParseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    for (const char* bad : {"", " ", "12 ", "1x", "0x10", "9223372036854775808", "--1", "+-1"})
        EXPECT_FALSE(ParseInt64(bad).has_value()) << '"' << bad << '"';
}

TEST(TrafficGrid, ANewSessionGetsAFullRowAndLaterRecordsOnlyItsTraffic) {
    TCltGrid grid;
    int changes = 0;
    grid.onChanged = [&] { ++changes; };
    grid.UpdateSession(Record("sid00000001", "3", 0x1234, 1500, 20000));
    ASSERT_EQ(grid.RowCount(), 1);
    // The first record for a key fills every column: row number 1 and session 3, raw sent 1500 at
    // 1.46KB/s, raw received 20000 at 19.5KB/s, totals 15000 and 200000 as 14.6KByte and 195KByte,
    // and window 0x1234 as 4660.
    const TCltRow expected{"1", "3", "srv-3", "1500", "1.46KB/s", "20000", "19.5KB/s", "14.6KByte", "195KByte",
                           "4660", "sid00000001"};
    EXPECT_EQ(grid.Row(0), expected);

    // Same key: number, session, server and window stay as first received.
    TSessionTraffic later = Record("sid00000001", "9", 0x9999, 512, 0);
    // Only the traffic cells follow the later record: 512 shows as 0.500KB/s, and its total of
    // 5120 shows as 5.00KByte.
    later.ServerName = "other";
    grid.UpdateSession(later);
    ASSERT_EQ(grid.RowCount(), 1);
    const TCltRow refreshed{"1", "3", "srv-3", "512", "0.500KB/s", "0", "0KB/s", "5.00KByte", "0KByte",
                            "4660", "sid00000001"};
    EXPECT_EQ(grid.Row(0), refreshed);
    // Each UpdateSession call fires onChanged once, including one that only refreshed traffic.
    EXPECT_EQ(changes, 2);
}

TEST(TrafficGrid, KeysAreTrimmedButCaseSensitive) {
    TCltGrid grid;
    grid.UpdateSession(Record("sid00000001", "1", 1));
    grid.UpdateSession(Record("SID00000001", "2", 2));
    EXPECT_EQ(grid.RowCount(), 2);
    // Lookups trim blanks around the asked key but compare letters exactly, and a prefix of a key
    // finds nothing, which is -1.
    EXPECT_EQ(grid.FindSessionRow(" sid00000001 "), 0);
    EXPECT_EQ(grid.FindSessionRow("SID00000001"), 1);
    EXPECT_EQ(grid.FindSessionRow("sid0000000"), -1);
    EXPECT_FALSE(grid.HasSession("Sid00000001"));
}

TEST(TrafficGrid, RemovingAndSweepingRenumberTheRest) {
    TCltGrid grid;
    // Four rows keyed by session id, with windows 101 to 104, all carrying the same session
    // number.
    for (int i = 1; i <= 4; ++i) grid.UpdateSession(Record("sid0000000" + std::to_string(i), "1", 100 + i));
    grid.RemoveSession("sid00000002");
    grid.RemoveSession("sid00000009");  // no such row: nothing happens
    ASSERT_EQ(grid.RowCount(), 3);
    // Sweep keeps the rows for which the predicate returns true, so after window 102's removal the
    // row with window 103 goes too.
    grid.Sweep([](std::uint32_t window) { return window != 103; });
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Row(0)[ColKey], "sid00000001");
    EXPECT_EQ(grid.Row(1)[ColKey], "sid00000004");
    // The number column is each row's one-based position, recomputed after rows go, not the
    // record's session number.
    EXPECT_EQ(grid.Row(0)[ColNumber], "1");
    EXPECT_EQ(grid.Row(1)[ColNumber], "2");
}

// Sessions without a session id are told apart by their windows; the end
// notice of a window takes its row.
TEST(TrafficGrid, SessionsWithoutIdAreKeyedByTheirWindow) {
    TCltGrid grid;
    grid.UpdateSession(Record("SID00000000", "3", 100, 10));
    grid.UpdateSession(Record("SID00000000", "4", 200, 20));
    // This record has the same window as the first, so it refreshes that row: the raw sent cell
    // becomes 30 and the row count stays two.
    grid.UpdateSession(Record("SID00000000", "3", 100, 30));
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Row(0)[ColKey], WindowRowKey(100));
    EXPECT_EQ(grid.Row(0)[ColSentBar], "30");
    EXPECT_EQ(grid.Row(1)[ColKey], WindowRowKey(200));
    // Such a key is none that a record's session id can be.
    EXPECT_GT(WindowRowKey(0).size(), 11u);
    // Removing by the window key drops the first row; the remaining row renumbers to 1 but keeps
    // its session number 4.
    grid.RemoveSession(WindowRowKey(100));
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Row(0)[ColSession], "4");
    EXPECT_EQ(grid.Row(0)[ColNumber], "1");
}

// The window is judged once, when its row would be made.
TEST(TrafficGrid, ARowIsMadeOnlyForAWindowTheListTakes) {
    TCltGrid grid;
    int asked = 0;
    auto onlyOurs = [&](std::uint32_t window) {
        ++asked;
        return window == 5;
    };
    // Window 9 is refused, so no row is made and the record is dropped.
    grid.UpdateSession(Record("sid00000001", "1", 9), onlyOurs);
    EXPECT_EQ(grid.RowCount(), 0);
    grid.UpdateSession(Record("sid00000002", "2", 5, 7), onlyOurs);
    grid.UpdateSession(Record("sid00000002", "2", 5, 8), onlyOurs);
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Row(0)[ColSentBar], "8");
    // The predicate ran for window 9 and for the first window-5 record. The second window-5 record
    // found its row and was not judged again, which makes two calls.
    EXPECT_EQ(asked, 2);
}

TEST(TrafficGrid, ClientWindowIsTheLow32BitsOfTheColumn) {
    TCltGrid grid;
    grid.UpdateSession(Record("sid00000001", "1", 0xFFFFFFF0u));
    // The window shows as an unsigned decimal, so 0xFFFFFFF0 is 4294967280 rather than a negative
    // number.
    EXPECT_EQ(grid.Row(0)[ColClientWindow], "4294967280");
    EXPECT_EQ(grid.ClientWindowOf(0), 0xFFFFFFF0u);
    // A row index past the end or below zero gives 0 rather than failing.
    EXPECT_EQ(grid.ClientWindowOf(1), 0u);
    EXPECT_EQ(grid.ClientWindowOf(-1), 0u);
}

// A change asked for inside another (a message handled while the grid
// changes) runs after it, in order, and never finds the rows half-changed.
TEST(TrafficGrid, AChangeFromInsideAnotherWaitsForIt) {
    TCltGrid grid;
    grid.UpdateSession(Record("sid00000001", "1", 1));
    grid.UpdateSession(Record("sid00000002", "2", 2));
    int changes = 0;
    grid.onChanged = [&] {
        ++changes;
        EXPECT_FALSE(grid.Busy());
    };
    int visited = 0;
    grid.Sweep([&](std::uint32_t window) {
        EXPECT_TRUE(grid.Busy());
        ++visited;
        grid.UpdateSession(Record("sid00000003", "3", 3));
        grid.RemoveSession("sid00000001");
        EXPECT_EQ(grid.RowCount(), 2);  // not yet
        return window != 2;
    });
    // Trace: the sweep sees windows 1 and 2 and drops window 2. The queued requests then run in
    // order: adding sid00000003 and removing sid00000001, then the repeats, which refresh that
    // same row and find nothing more to remove. One row is left, numbered 1.
    EXPECT_EQ(visited, 2);
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Row(0)[ColKey], "sid00000003");
    EXPECT_EQ(grid.Row(0)[ColNumber], "1");
    // The sweep and all its queued changes fire onChanged once, after Busy has cleared.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(grid.Busy());
}

TEST(TrafficGrid, ProgressCellsFillUpToTenThousandBytes) {
    EXPECT_DOUBLE_EQ(CltProgressFraction("0"), 0.0);
    EXPECT_DOUBLE_EQ(CltProgressFraction("-20"), 0.0);
    // The fraction is the parsed byte count over 10000, clamped to 0..1: 2500 gives 0.25, and text
    // that does not parse counts as 0.
    EXPECT_DOUBLE_EQ(CltProgressFraction("2500"), 0.25);
    EXPECT_DOUBLE_EQ(CltProgressFraction("10000"), 1.0);
    EXPECT_DOUBLE_EQ(CltProgressFraction("900000"), 1.0);
    EXPECT_DOUBLE_EQ(CltProgressFraction("garbage"), 0.0);
    int visibleWidth = 0;
    for (const CltColumnLook& look : CltColumns()) visibleWidth += look.width;
    EXPECT_LE(visibleWidth, 583);  // the list's client width: no horizontal scroll bar
}

TEST(TrafficCommands, MessagesAndWhichBringTheWindowUpFirst) {
    const struct {
        CltCommand command;
        std::uint32_t message;
        bool bringToTop;
    } cases[] = {
        {CltCommand::Show, 0x1853, false},
        {CltCommand::Disconnect, 0x1852, true},
        {CltCommand::Logoff, 0x1851, true},
        {CltCommand::Close, 0x0010, true},
    };
    // Each command maps to a fixed message, and every command but Show also brings the window to
    // the front first.
    for (const auto& c : cases) {
        EXPECT_EQ(CommandMessage(c.command).message, c.message);
        EXPECT_EQ(CommandMessage(c.command).bringToTop, c.bringToTop);
    }
    // The commands are enabled only when the selected index lies inside the row count: index 1 of
    // 2 rows is enabled, -1 and 2 are not, and nothing is enabled with no rows.
    EXPECT_TRUE(CltCommandsEnabled(2, 1));
    EXPECT_FALSE(CltCommandsEnabled(2, -1));
    EXPECT_FALSE(CltCommandsEnabled(0, 0));
    EXPECT_FALSE(CltCommandsEnabled(2, 2));
}
