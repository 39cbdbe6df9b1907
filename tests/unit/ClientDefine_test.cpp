/*
 * Checks the record types. String fields cut assigned text to a fixed capacity, copies share
 * nothing, and a fresh record starts with zeros, false, empty text and the logged-out, not-tested
 * states.
 */
#include "ClientDefine.h"

#include <gtest/gtest.h>

TEST(Records, StoreCutsToEachFieldsCapacity) {
    TKELFile kel;
    kel.FarmName = std::string(60, 'n');
    kel.App_ID = std::string(300, 'i');
    kel.SessionID = "SID000000001234";
    kel.ProxySet.ProxyUser = std::string(51, 'u');
    EXPECT_EQ(kel.FarmName.size(), 50u);
    EXPECT_EQ(kel.App_ID.size(), 255u);
    // SessionID keeps only its first 11 characters, so the trailing digits are dropped.
    EXPECT_EQ(kel.SessionID, "SID00000000");
    EXPECT_EQ(kel.ProxySet.ProxyUser.size(), 50u);
}

TEST(Records, CopiesAreIndependentValuesIncludingThePin) {
    TKELFile first;
    first.PIN = "1234";
    first.App_name = "Editor";
    // Changing the copy afterwards must leave the original's PIN and name as they were.
    TKELFile copy = first;
    EXPECT_EQ(copy.PIN, "1234");
    copy.PIN = "9999";
    copy.App_name = "Other";
    EXPECT_EQ(first.PIN, "1234");
    EXPECT_EQ(first.App_name, "Editor");
}

TEST(Records, ANewRecordIsZeroed) {
    TFarm farm;
    EXPECT_EQ(farm.AuthType, 0);
    EXPECT_EQ(farm.LoginState, LoginLoggedOut);
    EXPECT_EQ(farm.Status, FarmNotTested);
    EXPECT_FALSE(farm.AutoLogin);
    EXPECT_TRUE(farm.FarmHost.empty());
    TKELFile kel;
    EXPECT_EQ(kel.App_type_mode, 0);
    EXPECT_EQ(kel.SessionType, 0);
    EXPECT_FALSE(kel.ShareSession);
}
