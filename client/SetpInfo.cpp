/*
 * Advances the bar's animation one step per tick and stops it once the position passes the limit,
 * the step cannot move it forward, or the sum would overflow. Also tells the logon step apart by a
 * letter-case-blind compare. For example, position 90, step 5 and limit 100 tick to 95, 100 and
 * 105, and the next tick stops.
 */
#include "SetpInfo.h"

#include <algorithm>
#include <limits>

void StepProgress::Set(int position, int step, int limit) {
    position_ = position;
    step_ = step;
    limit_ = limit;
    running_ = true;
}

bool StepProgress::Tick() {
    if (!running_) return false;
    if (position_ > limit_) {
        running_ = false;
        return false;
    }
    // A step that cannot move the bar forward would keep the timer alive for
    // ever.
    if (step_ <= 0) {
        running_ = false;
        return false;
    }
    // Guards the addition. With step 10, any position above INT_MAX - 10 stops the animation
    // instead of wrapping.
    if (position_ > std::numeric_limits<int>::max() - step_) {
        running_ = false;
        return false;
    }
    position_ += step_;
    return true;
}

int StepProgress::BarPosition() const { return std::clamp(position_, 0, StepBarMaximum); }

bool IsCompactStep(std::string_view stepName) {
    constexpr std::string_view kLogon = "LOGON";
    if (stepName.size() != kLogon.size()) return false;
    for (std::size_t i = 0; i < kLogon.size(); ++i) {
        char c = stepName[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kLogon[i]) return false;
    }
    return true;
}
