/*
 * Formats byte counts and parses integers for the traffic list, describes its columns, keeps its
 * rows and maps row commands to messages. FormatTraffic takes the first rule, from the largest
 * threshold down, that the value reaches, rounds the scaled value in integers and prints it
 * through FixedPoint. Every row change in TCltGrid goes through Guarded: a change asked for while
 * another runs is queued and run after it, and onChanged fires once for the whole batch. Rows are
 * found by their trimmed ColKey, numbered from 1, and renumbered after removals.
 */
#include "ufmClt.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// Every rule divides by a power of two and keeps a few decimals, so the
// shown digits are computed exactly in integers: printf would round a tie
// such as 1.125 to even in one C library and away from zero in another.
struct TrafficRule {
    std::uint64_t atLeast;
    int shift;     // divide by 2^shift
    int decimals;
    char unit;
};

constexpr std::uint64_t kGiga = std::uint64_t{1} << 30;
constexpr std::uint64_t kMega = std::uint64_t{1} << 20;
// Example: 1500 bytes takes the 1024 rule, so 150000 >> 10 is 146 with 496 left over, under the
// half of 512, giving "1.46K". A tie: 1152 gives 112 with exactly 512 left over, which rounds up
// to "1.13K".
constexpr TrafficRule kTrafficRules[] = {
    {100 * kGiga, 30, 0, 'G'}, {10 * kGiga, 30, 1, 'G'}, {kGiga, 30, 2, 'G'},
    {100 * kMega, 20, 0, 'M'}, {10 * kMega, 20, 1, 'M'}, {kMega, 20, 2, 'M'},
    {102400, 10, 0, 'K'},      {10240, 10, 1, 'K'},      {1024, 10, 2, 'K'},
    {1, 10, 3, 'K'},
};

// Prints scaled / 10^decimals with the fraction zero-padded to the width: 5 with 2 decimals is
// "0.05", 146 with 2 is "1.46".
std::string FixedPoint(std::uint64_t scaled, int decimals) {
    std::uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    std::string text = std::to_string(scaled / unit);
    if (decimals > 0) {
        std::string fraction = std::to_string(scaled % unit);
        text += '.' + std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    return text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string FormatTraffic(std::int64_t value) {
    // Zero and negatives skip the rules: 0 gives "0K" and -5 gives "-5K".
    if (value < 1) return std::to_string(value) + "K";
    const auto x = static_cast<std::uint64_t>(value);
    for (const TrafficRule& rule : kTrafficRules) {
        if (x < rule.atLeast) continue;
        // Rules with decimals apply below 100 G, so x * 1000 cannot overflow.
        std::uint64_t scaled = x;
        for (int i = 0; i < rule.decimals; ++i) scaled *= 10;
        const std::uint64_t half = std::uint64_t{1} << (rule.shift - 1);
        // Adds one when the bits shifted out are at least half of 2^shift; values here are
        // positive, so ties go up.
        const std::uint64_t rounded = (scaled >> rule.shift) + ((scaled & ((half << 1) - 1)) >= half ? 1 : 0);
        return FixedPoint(rounded, rule.decimals) + rule.unit;
    }
    return "0K";  // not reached: every value from 1 up matches the last rule
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // from_chars accepts a minus but not a plus, so a plus is removed here; "+-5" is refused so
    // that it does not read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // Out-of-range text and anything after the digits, trailing blanks included, give nullopt: "42
    // " fails, while " +42" gives 42.
    if (error != std::errc() || last != end) return std::nullopt;
    return value;
}

// Entries follow the CltColumn order as width, centred, progress; the two zero widths are the
// hidden window and key columns, and the progress ones are the two bar columns.
const std::array<CltColumnLook, CltColumnCount>& CltColumns() {
    // The session column is wider than the row numbers': its title must fit
    // in the list's font; the two progress bars give up the pixels.
    static const std::array<CltColumnLook, CltColumnCount> columns{{
        {36, true, false},
        {48, true, false},
        {80, true, false},
        {74, false, true},
        {60, false, false},
        {74, false, true},
        {60, false, false},
        {75, false, false},
        {75, false, false},
        {0, false, false},
        {0, false, false},
    }};
    return columns;
}

// A cell that is not a number, or is zero or less, is empty; 2500 gives 0.25, and 10000 or more is
// full.
double CltProgressFraction(std::string_view cell) {
    const std::int64_t value = ParseInt64(cell).value_or(0);
    if (value <= 0) return 0.0;
    if (value >= CltProgressMax) return 1.0;
    return static_cast<double>(value) / CltProgressMax;
}

// ---- rows ----

void TCltGrid::Guarded(std::function<void()> change) {
    // A change asked for while one runs is queued and returns at once; the running call below
    // executes it.
    if (busy_) {
        waiting_.push_back(std::move(change));
        return;
    }
    struct Hold {
        bool& busy;
        explicit Hold(bool& b) : busy(b) { busy = true; }
        ~Hold() { busy = false; }
    };
    {
        Hold hold(busy_);
        change();
        // Changes that came in while this one ran, in their order.
        while (!waiting_.empty()) {
            std::function<void()> next = std::move(waiting_.front());
            waiting_.pop_front();
            next();
        }
    }
    // Called once per batch, after busy_ is cleared, so onChanged may read the rows and ask for
    // further changes.
    if (onChanged) onChanged();
}

// The bar columns keep the raw count for CltProgressFraction; the rate and total columns hold it
// formatted, so 1500 shows as "1.46KB/s".
void TCltGrid::UpdateSessionRow(TCltRow& row, const TSessionTraffic& record) {
    row[ColSentBar] = std::to_string(record.SentDelta);
    row[ColSentRate] = FormatTraffic(record.SentDelta) + "B/s";
    row[ColRecvBar] = std::to_string(record.RecvDelta);
    row[ColRecvRate] = FormatTraffic(record.RecvDelta) + "B/s";
    row[ColTotalSent] = FormatTraffic(record.TotalSent) + "Byte";
    row[ColTotalRecv] = FormatTraffic(record.TotalRecv) + "Byte";
}

void TCltGrid::UpdateSession(const TSessionTraffic& record, std::function<bool(std::uint32_t window)> acceptWindow) {
    // The record and the filter are captured by value because the change may run later from the
    // queue.
    Guarded([this, record, acceptWindow = std::move(acceptWindow)] {
        const std::string key = TrafficRowKey(record);
        const int found = FindSessionRow(key);
        if (found >= 0) {
            UpdateSessionRow(rows_[static_cast<std::size_t>(found)], record);
            return;
        }
        // The filter is asked only about new rows; an existing row is refreshed regardless, and an
        // empty filter accepts every window.
        if (acceptWindow && !acceptWindow(record.ClientWindow)) return;
        TCltRow row;
        row[ColNumber] = std::to_string(rows_.size() + 1);
        row[ColSession] = record.SessionNumber.str();
        row[ColServer] = record.ServerName.str();
        UpdateSessionRow(row, record);
        row[ColClientWindow] = std::to_string(record.ClientWindow);
        row[ColKey] = key;
        rows_.push_back(std::move(row));
    });
}

int TCltGrid::FindSessionRow(std::string_view key) const {
    const std::string_view wanted = Trimmed(key);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (Trimmed(rows_[i][ColKey]) == wanted) return static_cast<int>(i);
    return -1;
}

void TCltGrid::RemoveSession(std::string_view key) {
    Guarded([this, key = std::string(key)] {
        const int row = FindSessionRow(key);
        // An unknown key changes nothing, though Guarded still calls onChanged.
        if (row < 0) return;
        rows_.erase(rows_.begin() + row);
        RenumberRows();
    });
}

void TCltGrid::Sweep(const std::function<bool(std::uint32_t window)>& alive) {
    Guarded([this, alive] {
        std::erase_if(rows_, [&](const TCltRow& row) {
            const std::optional<std::int64_t> window = ParseInt64(row[ColClientWindow]);
            // A window cell that is not a number is offered to alive as 0; larger numbers keep
            // only their low 32 bits.
            return !alive(window ? static_cast<std::uint32_t>(*window) : 0);
        });
        RenumberRows();
    });
}

void TCltGrid::RenumberRows() {
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i][ColNumber] = std::to_string(i + 1);
}

std::uint32_t TCltGrid::ClientWindowOf(int row) const {
    if (row < 0 || row >= RowCount()) return 0;
    return static_cast<std::uint32_t>(ParseInt64(Row(row)[ColClientWindow]).value_or(0));
}

// ---- commands ----

CltCommandMessage CommandMessage(CltCommand command) {
    constexpr std::uint32_t kClose = 0x0010;  // WM_CLOSE
    switch (command) {
    // Only Show is posted without raising the window first.
    case CltCommand::Show: return {0x1853, false};
    case CltCommand::Disconnect: return {0x1852, true};
    case CltCommand::Logoff: return {0x1851, true};
    case CltCommand::Close: return {kClose, true};
    }
    // A value outside the enum gives message 0 without raising.
    return {0, false};
}

// Needs at least one row and a selection inside them; -1, meaning no selection, disables the
// items.
bool CltCommandsEnabled(int rowCount, int selectedRow) { return rowCount > 0 && selectedRow >= 0 && selectedRow < rowCount; }
