// The installed client version in the machine's registry; the test puts back
// whatever the prefix held.
#include "Registry.h"
#include "RegistryTrail.h"
#include "UnitVersion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The machine-wide key whose Version value GetInstalledClientVersion reads, as the tests below
// show.
constexpr const char* kKey = "Software\\Lindqvale\\KelClient";

class InstalledVersionTest : public testing::Test {
protected:
    // Saves whether the key existed and the raw bytes and type of Version, then deletes the whole
    // tree so each test starts without the key.
    InstalledVersionTest() {
        const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kKey);
        keyExisted_ = key.IsOpen();
        if (keyExisted_) {
            saved_ = key.ReadBinary("Version");
            savedType_ = key.ValueType("Version");
        }
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kKey);
    }
    // Removes whatever the test left and, if the key had existed, creates it again and writes the
    // saved bytes back with their saved type, so the value returns as it was.
    ~InstalledVersionTest() override {
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kKey);
        if (!keyExisted_) return;
        RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kKey);
        if (saved_ && savedType_)
            RegSetValueExA(key.Handle(), "Version", 0, *savedType_, saved_->data(), static_cast<DWORD>(saved_->size()));
    }
    static bool KeyExists() { return RegistryKey::Open(HKEY_LOCAL_MACHINE, kKey).IsOpen(); }

    RegistryTrail trail_{HKEY_LOCAL_MACHINE, kKey};
    bool keyExisted_ = false;
    std::optional<std::vector<unsigned char>> saved_;
    std::optional<DWORD> savedType_;
};

// Reading must not create the key.
TEST_F(InstalledVersionTest, MissingKeyGivesTheDefaultAndStaysMissing) {
    EXPECT_EQ(GetInstalledClientVersion(), "4.3.2.1");
    EXPECT_FALSE(KeyExists());
}

// Only a non-empty string value is taken; an empty string, a DWORD or no value at all gives the
// default.
TEST_F(InstalledVersionTest, ReadsTheStringValueOnly) {
    RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_TRUE(key.WriteString("Version", "4.3.10.0"));
    EXPECT_EQ(GetInstalledClientVersion(), "4.3.10.0");
    ASSERT_TRUE(key.WriteString("Version", ""));
    EXPECT_EQ(GetInstalledClientVersion(), "4.3.2.1");
    ASSERT_TRUE(key.WriteDword("Version", 5));
    EXPECT_EQ(GetInstalledClientVersion(), "4.3.2.1");
    ASSERT_TRUE(key.DeleteValue("Version"));
    EXPECT_EQ(GetInstalledClientVersion(), "4.3.2.1");
}

}  // namespace
