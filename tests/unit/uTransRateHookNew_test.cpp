/*
 * Tests for the table of sockets that the traffic hooks leave uncounted. A TrafficExcludedSocket
 * adds its socket while it lives. Socket 0 and the all-ones value are refused. Once the table is
 * full, further exclusions fail and are not recorded, until IncludeSocketInTraffic frees a slot
 * for reuse.
 */
#include "uTransRateHookNew.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TrafficExclusion, ExcludesUntilIncludedAndReportsAFullTable) {
    EXPECT_FALSE(IsSocketExcludedFromTraffic(100));
    {
        TrafficExcludedSocket relay(100);
        EXPECT_TRUE(IsSocketExcludedFromTraffic(100));
        EXPECT_FALSE(IsSocketExcludedFromTraffic(104));
    }
    EXPECT_FALSE(IsSocketExcludedFromTraffic(100)) << "a closed socket's number may come back for the control";

    EXPECT_FALSE(ExcludeSocketFromTraffic(0));
    EXPECT_FALSE(ExcludeSocketFromTraffic(~std::uintptr_t{0}));

    std::vector<std::uintptr_t> sockets;
    // Filling exactly ExcludedSocketCapacity slots, from 1000 upward, makes socket 5000 the first
    // one refused.
    for (std::uintptr_t s = 1000; s < 1000 + ExcludedSocketCapacity; ++s) {
        ASSERT_TRUE(ExcludeSocketFromTraffic(s));
        sockets.push_back(s);
    }
    EXPECT_FALSE(ExcludeSocketFromTraffic(5000)) << "full";
    EXPECT_FALSE(IsSocketExcludedFromTraffic(5000));
    IncludeSocketInTraffic(1010);
    EXPECT_TRUE(ExcludeSocketFromTraffic(5000)) << "a freed slot is used again";
    EXPECT_TRUE(IsSocketExcludedFromTraffic(5000));
    EXPECT_TRUE(IsSocketExcludedFromTraffic(1000 + ExcludedSocketCapacity - 1));
    for (std::uintptr_t s : sockets) IncludeSocketInTraffic(s);
    IncludeSocketInTraffic(5000);
    EXPECT_FALSE(IsSocketExcludedFromTraffic(5000));
    EXPECT_FALSE(IsSocketExcludedFromTraffic(1000));
}
