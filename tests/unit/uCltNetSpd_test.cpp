/*
 * Tests for the traffic meter, where network hooks feed byte counts through Add(bytes, tick) and a
 * meter turns them into samples. Add counts only positive results, and the first byte sets the
 * start tick that averaging runs from. Each Tick returns the bytes since the previous tick, the
 * running totals, and rates that AverageRate works out over the time since that first byte. A
 * sample then becomes a fixed-width session record and 32-bit shell values.
 */
#include "uCltNetSpd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// AverageRate gives total * 1000 / elapsedMs, rounded half to even. For example, 3000 bytes over
// 1500 ms gives 2000 per second, and 5 bytes over 2000 ms gives 2.5, which becomes 2. Zero elapsed
// time gives 0.
TEST(TrafficMeter, AverageRateRoundsHalvesToEvenAndNeverOverflows) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t total;
        std::uint32_t elapsedMs;
        std::int64_t rate;
    } cases[] = {
        {3000, 1500, 2000},  // the plain case
        {1000, 0, 0},        // no time has passed
        {0, 1000, 0},
        {1, 2000, 0},  // 0.5 goes to even 0
        {3, 2000, 2},  // 1.5 goes to even 2
        {5, 2000, 2},  // 2.5 goes to even 2
        {7, 2000, 4},  // 3.5 goes to even 4
        {2, 3000, 1},  // 0.67
        {1, 3000, 0},  // 0.33
        {std::int64_t{1} << 40, 0xFFFFFFFFu, 256000},  // the longest elapsed time
        {TrafficTotalLimit - 1, 1, most},  // the product passes 64 bits: held at the most
        {TrafficTotalLimit - 1, 1000, TrafficTotalLimit - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(AverageRate(c.total, c.elapsedMs), c.rate) << c.total << "/" << c.elapsedMs;
}

// Results of 0 or -1 leave the total at 0 and the start tick at the meter's construction tick of
// 1000. The first positive Add moves the start tick to its own tick, and later adds do not move it
// again.
TEST(TrafficMeter, CountsOnlyPositiveResultsAndStartsOnTheFirstByte) {
    TrafficCounters counters;
    TrafficMeter meter(counters, 1000);
    counters.sent.Add(0, 1100);
    counters.sent.Add(-1, 1200);  // SOCKET_ERROR
    counters.received.Add(0, 1300);
    EXPECT_FALSE(meter.Started()) << "errors and closed connections start no reports";
    EXPECT_EQ(counters.sent.total.load(), 0);
    EXPECT_EQ(counters.sent.startTick.load(), 1000u);

    counters.received.Add(3000, 2000);
    counters.received.Add(1000, 2600);
    EXPECT_TRUE(meter.Started());
    EXPECT_EQ(counters.received.startTick.load(), 2000u) << "averaging starts at the first byte";
    EXPECT_EQ(counters.sent.startTick.load(), 1000u);
}

TEST(TrafficMeter, TicksReportDeltasTotalsAndRatesOverTheGrowingTime) {
    TrafficCounters counters;
    TrafficMeter meter(counters, 500);
    counters.sent.Add(1000, 1000);
    counters.sent.Add(2000, 1200);
    counters.received.Add(600, 1000);

    // Sent: 3000 bytes over 2500 - 1000 = 1500 ms gives 2000 per second. Received: 600 * 1000 /
    // 1500 = 400.
    TrafficSample s = meter.Tick(2500);  // 1500 ms after the first byte
    EXPECT_EQ(s.sentDelta, 3000);
    EXPECT_EQ(s.recvDelta, 600);
    EXPECT_EQ(s.totalSent, 3000);
    EXPECT_EQ(s.totalRecv, 600);
    EXPECT_EQ(s.sendRate, 2000);
    EXPECT_EQ(s.recvRate, 400);

    // A second without traffic: deltas 0, totals kept, rates over the longer time.
    s = meter.Tick(3500);
    EXPECT_EQ(s.sentDelta, 0);
    EXPECT_EQ(s.recvDelta, 0);
    EXPECT_EQ(s.totalSent, 3000);
    // 3000 bytes over 2500 ms gives 1200 per second, and 600 bytes over 2500 ms gives 240.
    EXPECT_EQ(s.sendRate, 1200);
    EXPECT_EQ(s.recvRate, 240);
    EXPECT_EQ(meter.Last().totalRecv, 600);

    counters.sent.Add(500, 3600);
    s = meter.Tick(4500);
    EXPECT_EQ(s.sentDelta, 500);
    EXPECT_EQ(s.totalSent, 3500);
}

TEST(TrafficMeter, RatesSurviveTheTickCountWrapping) {
    TrafficCounters counters;
    // 0xFFFFFC18 is 1000 ms short of the 32-bit wrap. Unsigned subtraction makes Tick(1000) see
    // 2000 ms, so the rate is 4000 * 1000 / 2000 = 2000.
    TrafficMeter meter(counters, 0xFFFFFC18u);
    counters.sent.Add(4000, 0xFFFFFC18u);  // 1000 ms before the wrap
    EXPECT_EQ(meter.Tick(1000).sendRate, 2000);
}

// When the total reaches TrafficTotalLimit it is set back to 0, its rate becomes 0, and the next
// positive Add restarts averaging. Here that is 300 bytes over 2700 - 2400 = 300 ms, giving 1000
// per second.
TEST(TrafficMeter, ATotalAtTheLimitStartsOverWithItsAveraging) {
    TrafficCounters counters;
    TrafficMeter meter(counters, 0);
    counters.sent.Add(TrafficTotalLimit - 10, 100);
    meter.Tick(1100);
    counters.sent.Add(10, 1500);
    TrafficSample s = meter.Tick(2100);
    EXPECT_EQ(s.sentDelta, 10);
    EXPECT_EQ(s.totalSent, 0) << "set back once the limit is reached";
    EXPECT_EQ(s.sendRate, 0);

    counters.sent.Add(300, 2400);
    EXPECT_EQ(counters.sent.startTick.load(), 2400u) << "the next byte restarts the averaging";
    s = meter.Tick(2700);
    EXPECT_EQ(s.sentDelta, 300);
    EXPECT_EQ(s.totalSent, 300);
    EXPECT_EQ(s.sendRate, 1000);
}

// Four feeders each add 50000 * 3 sent bytes and 50000 received bytes, for 600000 and 200000 in
// all. Every delta taken during the feeding, plus the final one, must add up to those totals
// exactly.
TEST(TrafficMeter, ConcurrentFeedersLoseNoBytes) {
    // The hooks run on the control's network threads while the main thread ticks.
    TrafficCounters counters;
    TrafficMeter meter(counters, 0);
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t)
        feeders.emplace_back([&counters] {
            for (int i = 0; i < 50000; ++i) {
                counters.sent.Add(3, 10);
                counters.received.Add(1, 10);
            }
        });
    std::int64_t sent = 0, received = 0;
    for (int i = 0; i < 100; ++i) {
        const TrafficSample s = meter.Tick(20 + i);
        sent += s.sentDelta;
        received += s.recvDelta;
    }
    for (auto& feeder : feeders) feeder.join();
    const TrafficSample s = meter.Tick(1000);
    EXPECT_EQ(sent + s.sentDelta, 600000);
    EXPECT_EQ(received + s.recvDelta, 200000);
    EXPECT_EQ(s.totalSent, 600000);
}

TEST(TrafficMeter, RecordCarriesTheConnectionsNamesCutToTheirFields) {
    TKELFile connection;
    connection.SessionNumber = -1;  // the shell's number is unsigned
    connection.SessionID = "SID00000042";
    connection.Server_Name = std::string(50, 'S');
    connection.App_name = std::string(45, 'A');
    TrafficSample sample;
    sample.sentDelta = 1;
    sample.recvDelta = 2;
    sample.sendRate = 3;
    sample.recvRate = 4;
    sample.totalSent = std::int64_t{1} << 40;
    sample.totalRecv = 6;
    // The record keeps the window value, prints SessionNumber -1 as the unsigned 4294967295, and
    // cuts both names to 40 characters. SessionEndNoticeParam reads 42 from the digits of
    // "SID00000042".
    const TSessionTraffic r = MakeSessionTraffic(0xABCD, connection, sample);
    EXPECT_EQ(r.ClientWindow, 0xABCDu);
    EXPECT_EQ(r.SessionNumber.view(), "4294967295");
    EXPECT_EQ(r.SessionID.view(), "SID00000042");
    EXPECT_EQ(r.ServerName.view(), std::string(40, 'S'));
    EXPECT_EQ(r.AppName.view(), std::string(40, 'A'));
    EXPECT_EQ(std::int64_t{r.SentDelta}, 1);
    EXPECT_EQ(std::int64_t{r.RecvRate}, 4);
    EXPECT_EQ(std::int64_t{r.TotalSent}, std::int64_t{1} << 40);
    EXPECT_EQ(SessionEndNoticeParam(r.SessionID.view()), 42u);
}

// Negative values become 0, and anything above 32 bits is held at 0xFFFFFFFF.
TEST(TrafficMeter, ShellTrafficValuesAreHeldToThirtyTwoBits) {
    EXPECT_EQ(ShellTrafficValue(0), 0u);
    EXPECT_EQ(ShellTrafficValue(-5), 0u);
    EXPECT_EQ(ShellTrafficValue(123456), 123456u);
    EXPECT_EQ(ShellTrafficValue(std::int64_t{1} << 33), 0xFFFFFFFFu);
}
