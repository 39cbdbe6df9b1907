#include "DebugLog.h"
#include "DebugLogRedirect.h"
#include "DebugSwitch.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The machine's switch and the log file, both put back after each test.
class DebugSwitchInRegistry : public testing::Test {
protected:
    DebugSwitch switch_;
    DebugLogRedirect log_;
};

TEST_F(DebugSwitchInRegistry, SwitchChoosesCategoriesAndStartEmptiesTheLog) {
    ASSERT_TRUE(switch_.Set("Main, sml"));
    std::ofstream(DebugLogPath(), std::ios::binary) << "old entry\r\n";

    LoadDebugSwitch();
    EXPECT_FALSE(fs::exists(DebugLogPath()));
    EXPECT_TRUE(DebugOn(DebugCategory::Main));
    EXPECT_TRUE(DebugOn(DebugCategory::Sml));
    EXPECT_FALSE(DebugOn(DebugCategory::Shell));

    WriteDebugLog(DebugCategory::Main, "connect");
    WriteDebugLog(DebugCategory::Shell, "not written");
    std::string log = DebugLogRedirect::Contents();
    ASSERT_EQ(log.size(), 20u + 7u + 2u) << log;
    EXPECT_EQ(log.substr(20), "connect\r\n");
}

TEST_F(DebugSwitchInRegistry, MissingOrNonTextSwitchLeavesEverythingOffButExceptionsLogged) {
    std::ofstream(DebugLogPath(), std::ios::binary) << "old entry\r\n";
    LoadDebugSwitch();
    EXPECT_EQ(ReadDebugSwitch(), "");
    EXPECT_FALSE(fs::exists(DebugLogPath()));
    for (int i = 0; i < kDebugCategoryCount; ++i)
        EXPECT_FALSE(DebugFlags[i]) << kDebugCategoryNames[i];

    ASSERT_TRUE(RegistryKey::Open(HKEY_LOCAL_MACHINE, DebugSwitch::kKey, KEY_WRITE).WriteDword("KelClient", 1));
    EXPECT_EQ(ReadDebugSwitch(), "");

    WriteExceptionLog(DebugExceptionText::kControlChannelReceive, "E_FAIL");
    EXPECT_EQ(DebugLogRedirect::Contents().substr(20), "[TRdpClient.OnChannelReceivedData]Exception:E_FAIL\r\n");
}

}  // namespace
