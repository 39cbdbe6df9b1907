#include "EarlyStart.h"
#include "RdpControlVersion.h"
#include "UnitFinger.h"

#include <gtest/gtest.h>

// What the start work made beside the windows must be what the start-up would
// have read itself, before and after that work ends (no "KelClient.ini" in the
// test folder: the hard fingerprint is the chosen one).
TEST(EarlyStart, GivesWhatTheStartUpWouldReadItself) {
    const int version = GetRdpControlVersion();
    const std::string fingerprint = GetHardFingerprint();
    BeginEarlyStart();
    EXPECT_EQ(EarlyRdpControlVersion(), version);
    EXPECT_EQ(EarlyRdpControlVersion(), version);
    EXPECT_EQ(TakeEarlyHardFingerprint(), fingerprint);
    EXPECT_EQ(TakeEarlyHardFingerprint(), fingerprint);
    EndEarlyStart();
    EXPECT_EQ(EarlyRdpControlVersion(), version);
    EXPECT_EQ(TakeEarlyHardFingerprint(), fingerprint);
}
