#include "DebugLog.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kSwitchKey = "SoftWare\\Lindqvale\\Debug";

// Sets the machine's switch for one test and puts back what was there.
class DebugSwitchInRegistry : public testing::Test {
protected:
    void SetUp() override {
        keyExisted_ = RegistryKey::Open(HKEY_LOCAL_MACHINE, kSwitchKey).IsOpen();
        if (keyExisted_)
            savedValue_ = RegistryKey::Open(HKEY_LOCAL_MACHINE, kSwitchKey).ReadString("KelClient");
        key_ = RegistryKey::Create(HKEY_LOCAL_MACHINE, kSwitchKey);
        ASSERT_TRUE(key_.IsOpen());
        key_.DeleteValue("KelClient");

        dir_ = fs::temp_directory_path() /
               ("kel_debugswitch_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        savedPath_ = DebugLogPath();
        savedFlags_ = DebugFlags;
        SetDebugLogPath((dir_ / "KelClient.log").string());
    }
    void TearDown() override {
        SetDebugLogPath(savedPath_);
        DebugFlags = savedFlags_;
        fs::remove_all(dir_);
        if (savedValue_)
            key_.WriteString("KelClient", *savedValue_);
        else
            key_.DeleteValue("KelClient");
        key_ = RegistryKey();
        if (!keyExisted_) {
            EXPECT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kSwitchKey));
        }
    }

    static std::string Contents() {
        std::ifstream in(DebugLogPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    RegistryKey key_;
    bool keyExisted_ = false;
    std::optional<std::string> savedValue_;
    fs::path dir_;
    std::string savedPath_;
    DebugFlagSet savedFlags_{};
};

TEST_F(DebugSwitchInRegistry, SwitchChoosesCategoriesAndStartEmptiesTheLog) {
    ASSERT_TRUE(key_.WriteString("KelClient", "Main, sml"));
    std::ofstream(DebugLogPath(), std::ios::binary) << "old entry\r\n";

    LoadDebugSwitch();
    EXPECT_FALSE(fs::exists(DebugLogPath()));
    EXPECT_TRUE(DebugOn(DebugCategory::Main));
    EXPECT_TRUE(DebugOn(DebugCategory::Sml));
    EXPECT_FALSE(DebugOn(DebugCategory::Shell));

    WriteDebugLog(DebugCategory::Main, "connect");
    WriteDebugLog(DebugCategory::Shell, "not written");
    std::string log = Contents();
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

    ASSERT_TRUE(key_.WriteDword("KelClient", 1));
    EXPECT_EQ(ReadDebugSwitch(), "");

    WriteExceptionLog(DebugExceptionText::kControlChannelReceive, "E_FAIL");
    EXPECT_EQ(Contents().substr(20), "[TRdpClient.OnChannelReceivedData]Exception:E_FAIL\r\n");
}

}  // namespace
