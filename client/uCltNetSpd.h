// KelClient's traffic meter: the bytes that the process sends and receives,
// counted by the socket hooks (uTransRateHookNew), turned once a second into
// the last second's bytes and the average rates, and reported to KelAgent's
// floating traffic bar as a TSessionTraffic record.
//
// The counting and the arithmetic are portable; TCltNetSpd, the Win32 edge
// that owns the timer, the hooks and the shared block, is at the end.
#pragma once

#include "ClientDefine.h"
#include "SessionTraffic.h"

#include <atomic>
#include <cstdint>

// One direction's bytes. The hooks add on whatever thread made the socket
// call while the meter's tick reads on the main thread, hence atomics
// (64-bit ones are lock-free on i686 too, through cmpxchg8b).
struct TrafficDirection {
    std::atomic<std::int64_t> total{0};
    // Tick count of the first byte counted after the total was 0: the
    // direction's average rate is taken from there.
    std::atomic<std::uint32_t> startTick{0};

    // Results below 1 are errors or a closed connection and count nothing.
    void Add(std::int64_t bytes, std::uint32_t nowTick) {
        if (bytes < 1) return;
        if (total.fetch_add(bytes, std::memory_order_relaxed) == 0) startTick.store(nowTick, std::memory_order_relaxed);
    }
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

struct TrafficCounters {
    TrafficDirection sent;
    TrafficDirection received;
};

// The counters that the process's socket hooks feed. Static: a hooked call
// still running while the meter goes away must find them in place.
TrafficCounters& ProcessTraffic();

// What one tick computed.
struct TrafficSample {
    std::int64_t sentDelta = 0;  // bytes of the last interval
    std::int64_t recvDelta = 0;
    std::int64_t sendRate = 0;  // average bytes per second since the start tick
    std::int64_t recvRate = 0;
    std::int64_t totalSent = 0;
    std::int64_t totalRecv = 0;
};

// A total is set back to 0 once it reaches this, and its averaging restarts.
inline constexpr std::int64_t TrafficTotalLimit = std::int64_t{1} << 62;

// total bytes over elapsedMs as bytes per second, rounded to the nearest
// integer with halves to even; 0 when no time has passed.
std::int64_t AverageRate(std::int64_t total, std::uint32_t elapsedMs);

// The arithmetic of the meter: snapshots between ticks over counters that
// are fed elsewhere.
class TrafficMeter {
public:
    // Both directions' averaging starts now; counting itself is up to the feeders.
    TrafficMeter(TrafficCounters& counters, std::uint32_t nowTick);

    // True once either direction has counted a byte: reports run from then on.
    bool Started();
    TrafficSample Tick(std::uint32_t nowTick);
    const TrafficSample& Last() const { return last_; }

private:
    // The interval's bytes; `snapshot` becomes the total it was taken from.
    static std::int64_t Step(TrafficDirection& direction, std::int64_t& snapshot, std::uint32_t nowTick);

    TrafficCounters& counters_;
    std::int64_t sentSnapshot_ = 0;
    std::int64_t receivedSnapshot_ = 0;
    TrafficSample last_;
    bool started_ = false;
};

// The record of one report: the connection record's names cut to their
// fields, the session number as unsigned decimal text.
TSessionTraffic MakeSessionTraffic(std::uint32_t clientWindow, const TKELFile& connection, const TrafficSample& sample);

// The shell's traffic event carries the last interval as unsigned 32-bit
// values; larger ones are held at the most it can say.
std::uint32_t ShellTrafficValue(std::int64_t delta);

#ifdef _WIN32
#include <windows.h>

#include "Controls.h"
#include "uShareMemCommon.h"

// One per KelClient process, owned by the main form from just before the
// connection until the form goes. Main thread only.
class TCltNetSpd {
public:
    // Installs the socket hooks; rdpControlVersion chooses the socket module
    // the control uses. connection must outlive the meter.
    TCltNetSpd(HWND clientWindow, int rdpControlVersion, const TKELFile& connection);
    // Removes the hooks and sends the bar the session-end notice.
    ~TCltNetSpd();
    TCltNetSpd(const TCltNetSpd&) = delete;
    TCltNetSpd& operator=(const TCltNetSpd&) = delete;

    // The last tick's interval, for the shell's traffic event.
    std::int64_t SendDelta() const { return meter_.Last().sentDelta; }
    std::int64_t RecvDelta() const { return meter_.Last().recvDelta; }

    void TimerTick();

private:
    void ReportToAgent(const TrafficSample& sample);

    HWND clientWindow_;
    const TKELFile& connection_;
    TrafficMeter meter_;
    TShareMem shareMem_;
    Timer timer_;
};

// The bar's window as published in the shared block, when it is really the
// traffic bar of the KelAgent.exe installed beside this program; nullptr
// otherwise (none published, gone, reused by another window or program).
HWND VerifiedTrafficBar(const TShareMem& shareMem);

// The window class every window of the form layer has, the bar's included.
inline constexpr char TrafficBarWindowClass[] = "KelWnd";
// How long a report or the end notice may wait for a busy bar.
inline constexpr UINT TrafficBarSendTimeoutMs = 500;
#endif
