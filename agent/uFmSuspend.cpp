/*
 * Implements the traffic bar's portable decisions: reading delivered records, session keys,
 * running totals, label text and screen placement. TSuspendTotals adds each accepted record's
 * deltas to two totals. Refresh reports what was added since the previous refresh by moving a
 * baseline up to each total, so each rate is the traffic of one refresh period.
 */
#include "uFmSuspend.h"

#include "ufmClt.h"

#include <cstring>

namespace {

constexpr std::int64_t kTotalLimit = std::int64_t{1} << 62;

// The difference as the 32-bit counter of the other side would give it.
std::int32_t Difference32(std::int64_t now, std::int64_t before) {
    // Unsigned subtraction wraps instead of overflowing, and only the low 32 bits are kept:
    // 5,000,000,000 bytes since 0 reads as 705,032,704.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) -
                                                                static_cast<std::uint64_t>(before)));
}

}  // namespace

std::optional<TSessionTraffic> TakeTrafficRecord(std::uintptr_t wParam, const void* data, std::size_t size) {
    TSessionTraffic record;
    // A wrong wParam or null data is rejected before any decoding.
    if (wParam != SessionTrafficWParam || !data || !DecodeSessionTraffic(data, size, record)) return std::nullopt;
    return record;
}

std::string SessionKey(std::string_view sessionId) {
    std::string key(sessionId);
    // The search resumes where the erase happened: "sid12sid3" becomes "123".
    for (std::size_t at = key.find("sid"); at != std::string::npos; at = key.find("sid", at)) key.erase(at, 3);
    return key;
}

bool SessionKeyUsable(std::string_view key) {
    const std::optional<std::int64_t> number = ParseInt64(key);
    return number && *number != 0;
}

std::string NoticeKey(std::int32_t lParam) {
    std::string digits = std::to_string(lParam);
    // Example: 42 gives "sid00000042"; a number of 8 digits or more is not padded.
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    return "sid" + digits;
}

RecordUse TSuspendTotals::Accept(const TSessionTraffic& record) {
    // Sessions opened from the agent's own connection files carry the
    // default id: their bytes count all the same, and their row is keyed by
    // their window.
    const bool byWindow = IsDefaultSessionId(record.SessionID.view());
    if (!byWindow && !SessionKeyUsable(SessionKey(record.SessionID.view()))) return RecordUse::Ignored;
    // A forged delta near the type's limit counts as reaching it, not as an overflow.
    auto add = [](std::int64_t& total, std::int64_t& before, std::int64_t delta) {
        // On overflow, or on reaching 2^62, the total restarts at this delta with its baseline at
        // 0, so the next Refresh reports just that delta.
        if (__builtin_add_overflow(total, delta, &total) || total >= kTotalLimit) {
            total = delta;
            before = 0;
        }
    };
    add(sent_, sentBefore_, record.SentDelta);
    add(received_, receivedBefore_, record.RecvDelta);
    const std::optional<std::int64_t> number = ParseInt64(record.SessionNumber.view());
    const bool rowKey = !byWindow || record.ClientWindow != 0;
    // Listing needs a positive session number and a row key, which is either a non-default session
    // id or a window for the default one.
    return number && *number > 0 && rowKey ? RecordUse::Listed : RecordUse::Counted;
}

TSuspendTotals::Rates TSuspendTotals::Refresh() {
    Rates rates;
    rates.sent = Difference32(sent_, sentBefore_);
    sentBefore_ = sent_;
    rates.received = Difference32(received_, receivedBefore_);
    receivedBefore_ = received_;
    return rates;
}

std::string RateText(std::int32_t bytesPerSecond) { return FormatTraffic(bytesPerSecond) + "B/s"; }

ScreenPoint BarPlace(int mainTop, int mainHeight, int screenWidth, int barWidth, int cyBorder, int cyEdge,
                     int cxHScroll) {
    // Example: a 1920 screen, a 121 bar, border 1, edge 2 and scroll bar 17 give x 1779, with y
    // just below the main window.
    return {screenWidth - barWidth - cyBorder - cyEdge - cxHScroll, mainTop + mainHeight};
}

ScreenPoint ListPlace(int screenWidth, int barLeft, int barTop, int barWidth, int barHeight, int listWidth) {
    // Example: a 121-wide bar at 1779 and a 300-wide list on a 1920 screen give 2079 > 1920, so
    // the list's left becomes 1600 and its right edge lines up with the bar's.
    const int left = screenWidth < listWidth + barLeft ? barLeft + barWidth - listWidth : barLeft;
    return {left, barTop + barHeight};
}
