#include <gtest/gtest.h>

#include <vector>

#include "iKeyCheck.h"

namespace {

using Change = TKeyWatchState::Change;

struct WatchCase {
    const char* name;
    bool presentAtStart;
    std::vector<Change> changes;
    std::vector<int> sent;  // wParam of every notification
};

std::vector<int> Notifications(TKeyWatchState& state, const std::vector<Change>& changes) {
    std::vector<int> sent;
    for (Change c : changes) {
        if (int wParam = state.OnChange(c)) sent.push_back(wParam);
    }
    return sent;
}

TEST(KeyWatchState, NotifiesOnlyTheFirstChangeOfATokenPresentAtStart) {
    const WatchCase cases[] = {
        {"removed", true, {TKeyWatchState::Removed}, {2}},
        {"inserted", true, {TKeyWatchState::Inserted}, {1}},
        {"remove reinsert remove", true,
         {TKeyWatchState::Removed, TKeyWatchState::Inserted, TKeyWatchState::Removed}, {2}},
        {"absent at start", false, {TKeyWatchState::Inserted, TKeyWatchState::Removed}, {}},
        {"no change", true, {}, {}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKeyWatchState state;
        state.Arm();
        if (!c.presentAtStart) state.Disarm();
        EXPECT_EQ(Notifications(state, c.changes), c.sent);
        EXPECT_EQ(state.Reported(), !c.presentAtStart || !c.changes.empty());
    }
}

TEST(KeyWatchState, IsSilentUntilArmedAndArmsAgainForANewWatch) {
    TKeyWatchState state;
    EXPECT_EQ(state.OnChange(TKeyWatchState::Removed), 0);
    state.Arm();
    EXPECT_EQ(state.OnChange(TKeyWatchState::Removed), 2);
    state.Arm();
    EXPECT_EQ(state.OnChange(TKeyWatchState::Inserted), 1);
}

}  // namespace
