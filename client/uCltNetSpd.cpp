/*
 * Keeps the process-wide byte counters and turns them, tick by tick, into interval deltas and
 * average rates. Each Tick runs Step for both directions, which also resets a total that has
 * reached the limit, and keeps the sample for Last.
 */
#include "uCltNetSpd.h"

#include <limits>
#include <string>

TrafficCounters& ProcessTraffic() {
    static TrafficCounters counters;
    return counters;
}

std::int64_t AverageRate(std::int64_t total, std::uint32_t elapsedMs) {
    if (elapsedMs == 0 || total <= 0) return 0;
    // total * 1000 / elapsed without the 64-bit overflow of the product:
    // whole milliseconds' worth first, then the remainder's share.
    const std::uint64_t elapsed = elapsedMs;
    const std::uint64_t quotient = static_cast<std::uint64_t>(total) / elapsed;
    const std::uint64_t remainder = static_cast<std::uint64_t>(total) % elapsed;
    constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Past this, quotient * 1000 alone would exceed the int64 maximum, so the rate is held there.
    if (quotient > most / 1000) return std::numeric_limits<std::int64_t>::max();
    const std::uint64_t scaled = remainder * 1000;  // below 2^42
    std::uint64_t rate = quotient * 1000 + scaled / elapsed;
    const std::uint64_t fraction = scaled % elapsed;  // over elapsed
    // Rounds half to even: 7 bytes over 2000 ms give rate 3 and fraction 1000, a tie with an odd
    // rate, so 4; 5 bytes give a tie at 2, which stays.
    if (2 * fraction > elapsed || (2 * fraction == elapsed && rate % 2 == 1)) ++rate;
    return rate > most ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rate);
}

TrafficMeter::TrafficMeter(TrafficCounters& counters, std::uint32_t nowTick) : counters_(counters) {
    counters_.sent.startTick.store(nowTick);
    counters_.received.startTick.store(nowTick);
    // Bytes counted before the meter existed stay out of the first delta.
    sentSnapshot_ = counters_.sent.total.load();
    receivedSnapshot_ = counters_.received.total.load();
}

bool TrafficMeter::Started() {
    // Sticky: once true, the totals are not read here again.
    if (!started_)
        started_ = counters_.sent.total.load(std::memory_order_relaxed) != 0 ||
                   counters_.received.total.load(std::memory_order_relaxed) != 0;
    return started_;
}

std::int64_t TrafficMeter::Step(TrafficDirection& direction, std::int64_t& snapshot, std::uint32_t nowTick) {
    std::int64_t total = direction.total.load();
    const std::int64_t delta = total - snapshot;
    if (total >= TrafficTotalLimit) {
        // Bytes that a hook adds meanwhile stay in the total: they belong
        // to the next interval.
        const std::int64_t left = direction.total.fetch_sub(total) - total;
        if (left > 0) direction.startTick.store(nowTick);
        total = 0;
    }
    // The snapshot becomes 0, not left, so the leftover bytes show in the next delta.
    snapshot = total;
    return delta;
}

TrafficSample TrafficMeter::Tick(std::uint32_t nowTick) {
    TrafficSample sample;
    sample.sentDelta = Step(counters_.sent, sentSnapshot_, nowTick);
    sample.recvDelta = Step(counters_.received, receivedSnapshot_, nowTick);
    // Rates use the snapshots, so they match the reported totals; just after a reset both are 0.
    sample.totalSent = sentSnapshot_;
    sample.totalRecv = receivedSnapshot_;
    // Tick counts wrap after 49 days; the unsigned difference stays right.
    sample.sendRate = AverageRate(sample.totalSent, nowTick - counters_.sent.startTick.load());
    sample.recvRate = AverageRate(sample.totalRecv, nowTick - counters_.received.startTick.load());
    last_ = sample;
    return sample;
}

TSessionTraffic MakeSessionTraffic(std::uint32_t clientWindow, const TKELFile& connection,
                                   const TrafficSample& sample) {
    TSessionTraffic record;
    record.ClientWindow = clientWindow;
    // A session number of -1 is written as 4294967295.
    record.SessionNumber = std::to_string(static_cast<std::uint32_t>(connection.SessionNumber));
    record.SessionID = connection.SessionID.view();
    record.ServerName = connection.Server_Name.view();
    record.AppName = connection.App_name.view();
    record.SentDelta = sample.sentDelta;
    record.RecvDelta = sample.recvDelta;
    record.SendRate = sample.sendRate;
    record.RecvRate = sample.recvRate;
    record.TotalSent = sample.totalSent;
    record.TotalRecv = sample.totalRecv;
    return record;
}

std::uint32_t ShellTrafficValue(std::int64_t delta) {
    if (delta <= 0) return 0;
    // 5000000000 is sent as 4294967295.
    return delta > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(delta);
}
