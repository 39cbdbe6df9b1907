/*
 * Tests RegistryKey on HKCU keys that belong to one test each: Create and Open, typed writes and
 * reads, enumeration of subkeys and values, DeleteTree, and handing over the handle by move; one
 * more test checks ProgramFolder. SetUp clears the test's key beforehand and TearDown requires
 * that DeleteTree removes it. Reads of a missing value, of a value of the wrong kind or through an
 * unopened key give std::nullopt, false or an empty list rather than failing.
 */
#include "ProgramFolder.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class RegistryTest : public testing::Test {
protected:
    // The shared parent goes only once no other test's key is left under it.
    static void TearDownTestSuite() { RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\KelTest"); }

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process ID in the key name keeps simultaneous runs of the same test from sharing a
        // key.
        path_ = "Software\\KelTest\\" + std::string(info->name()) + "_" + std::to_string(GetCurrentProcessId());
        // Clears anything an earlier run left behind; the result is not checked because the key is
        // usually absent.
        RegistryKey::DeleteTree(HKEY_CURRENT_USER, path_);
    }
    void TearDown() override {
        EXPECT_TRUE(RegistryKey::DeleteTree(HKEY_CURRENT_USER, path_));
        EXPECT_FALSE(RegistryKey::Open(HKEY_CURRENT_USER, path_).IsOpen());
    }

    std::string path_;
};

TEST_F(RegistryTest, WritesAndReadsEachKindOfValue) {
    // Create makes the intermediate keys Deep and Er as well.
    RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, path_ + "\\Deep\\Er");
    ASSERT_TRUE(key.IsOpen());
    const std::vector<unsigned char> bytes{0x00, 0xff, 0x10, 0x00};
    ASSERT_TRUE(key.WriteString("Version", "4.3.2.1"));
    ASSERT_TRUE(key.WriteString("Empty", ""));
    // An empty name writes the key's default value.
    ASSERT_TRUE(key.WriteString("", "default value"));
    // Bytes above 0x7F must be stored and read back unchanged.
    ASSERT_TRUE(key.WriteString("Ansi", "\xc4\xe3\xba\xc3"));
    ASSERT_TRUE(key.WriteDword("ProxyEnable", 0xdeadbeef));
    ASSERT_TRUE(key.WriteBinary("Blob", bytes));
    ASSERT_TRUE(key.WriteBinary("NoBytes", {}));

    // Opened with a differently cased path, and read with "version": key and value names match
    // case-insensitively.
    RegistryKey reader = RegistryKey::Open(HKEY_CURRENT_USER, path_ + "\\deep\\er");
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.ReadString("version"), "4.3.2.1");
    EXPECT_EQ(reader.ReadString("Empty"), "");
    EXPECT_EQ(reader.ReadString(""), "default value");
    EXPECT_EQ(reader.ReadString("Ansi"), "\xc4\xe3\xba\xc3");
    EXPECT_EQ(reader.ReadDword("ProxyEnable"), 0xdeadbeefu);
    EXPECT_EQ(reader.ReadBinary("Blob"), bytes);
    // A zero-length binary value reads as an empty vector, not as std::nullopt, and it still
    // counts as existing.
    EXPECT_EQ(reader.ReadBinary("NoBytes"), std::vector<unsigned char>{});

    EXPECT_EQ(reader.ValueType("Version"), DWORD{REG_SZ});
    EXPECT_EQ(reader.ValueType("ProxyEnable"), DWORD{REG_DWORD});
    EXPECT_EQ(reader.ValueType("Blob"), DWORD{REG_BINARY});
    EXPECT_TRUE(reader.ValueExists("NoBytes"));
    // A read of the wrong kind gives nothing rather than reinterpreted bytes.
    EXPECT_EQ(reader.ReadDword("Version"), std::nullopt);
    EXPECT_EQ(reader.ReadString("ProxyEnable"), std::nullopt);
    EXPECT_EQ(reader.ReadDword("Blob"), std::nullopt);
    // A key opened for reading refuses writes.
    EXPECT_FALSE(reader.WriteString("Version", "x"));
    // The refused write has left the value as it was.
    EXPECT_EQ(reader.ReadString("Version"), "4.3.2.1");
}

TEST_F(RegistryTest, MissingValuesAndKeys) {
    RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, path_);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_FALSE(key.ValueExists("none"));
    EXPECT_EQ(key.ValueType("none"), std::nullopt);
    EXPECT_EQ(key.ReadString("none"), std::nullopt);
    EXPECT_EQ(key.ReadDword("none"), std::nullopt);
    EXPECT_EQ(key.ReadBinary("none"), std::nullopt);
    // Deleting a value that does not exist reports success.
    EXPECT_TRUE(key.DeleteValue("none"));

    ASSERT_TRUE(key.WriteDword("x", 1));
    EXPECT_TRUE(key.DeleteValue("X"));
    EXPECT_FALSE(key.ValueExists("x"));

    // An unopened key answers every call with false, std::nullopt or an empty list.
    RegistryKey missing = RegistryKey::Open(HKEY_CURRENT_USER, path_ + "\\Absent");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.ValueExists("x"));
    EXPECT_EQ(missing.ReadString("x"), std::nullopt);
    EXPECT_FALSE(missing.WriteDword("x", 1));
    EXPECT_TRUE(missing.SubKeyNames().empty());
    // DeleteTree of an absent key succeeds, but an empty path is refused.
    EXPECT_TRUE(RegistryKey::DeleteTree(HKEY_CURRENT_USER, path_ + "\\Absent"));
    EXPECT_FALSE(RegistryKey::DeleteTree(HKEY_CURRENT_USER, ""));
}

TEST_F(RegistryTest, StringStoredWithoutTerminatorStillEnds) {
    RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, path_);
    ASSERT_TRUE(key.IsOpen());
    // Other writers may leave out the terminator or pad with zeros.
    ASSERT_EQ(RegSetValueExA(key.Handle(), "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
    // Nine bytes: "%T%", two NULs and "junk". Reading stops at the first NUL, and "%T%" comes back
    // unexpanded even though the type is REG_EXPAND_SZ.
    ASSERT_EQ(RegSetValueExA(key.Handle(), "Padded", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%T%\0\0junk"), 9),
              ERROR_SUCCESS);
    EXPECT_EQ(key.ReadString("Bare"), "abc");
    EXPECT_EQ(key.ReadString("Padded"), "%T%");
    EXPECT_EQ(key.ValueType("Padded"), DWORD{REG_EXPAND_SZ});
}

TEST_F(RegistryTest, SubKeyNamesAndDeleteTree) {
    for (const char* name : {"Velm_KEL", "shell", "DefaultIcon"}) {
        // Each subkey gets a child of its own, so DeleteTree must remove nested keys too.
        ASSERT_TRUE(RegistryKey::Create(HKEY_CURRENT_USER, path_ + "\\" + name + "\\inner").IsOpen());
    }
    RegistryKey key = RegistryKey::Open(HKEY_CURRENT_USER, path_);
    ASSERT_TRUE(key.IsOpen());
    std::vector<std::string> names = key.SubKeyNames();
    // Sorted byte by byte, upper case comes before lower, so "shell" ends up last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DefaultIcon", "Velm_KEL", "shell"}));

    EXPECT_TRUE(RegistryKey::DeleteTree(HKEY_CURRENT_USER, path_ + "\\shell"));
    EXPECT_FALSE(RegistryKey::Open(HKEY_CURRENT_USER, path_ + "\\shell").IsOpen());
    // The handle opened before the delete sees the remaining two subkeys.
    EXPECT_EQ(key.SubKeyNames().size(), 2u);
}

TEST_F(RegistryTest, ValueNamesIncludeTheDefaultValue) {
    RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, path_);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.ValueNames().empty());
    // A 300-character name checks that enumeration copes with value names of that length.
    const std::string longName(300, 'n');
    for (const std::string& name : {std::string(), std::string("OpenAs"), std::string(".txt"), longName})
        ASSERT_TRUE(key.WriteString(name, "x"));
    std::vector<std::string> names = key.ValueNames();
    std::sort(names.begin(), names.end());
    // The default value is listed as "", which sorts first, and ".txt" sorts before "OpenAs".
    EXPECT_EQ(names, (std::vector<std::string>{"", ".txt", "OpenAs", longName}));
    EXPECT_TRUE(RegistryKey().ValueNames().empty());
}

TEST_F(RegistryTest, MoveHandsOverTheHandle) {
    RegistryKey a = RegistryKey::Create(HKEY_CURRENT_USER, path_);
    ASSERT_TRUE(a.IsOpen());
    HKEY handle = a.Handle();
    RegistryKey b(std::move(a));
    // The moved-from key is closed and no longer holds the handle.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Handle(), handle);
    RegistryKey c = RegistryKey::Open(HKEY_CURRENT_USER, path_);
    // Move assignment replaces c's own open handle with b's.
    c = std::move(b);
    EXPECT_EQ(c.Handle(), handle);
    // The handed-over handle came from Create, so it still accepts writes.
    EXPECT_TRUE(c.WriteDword("still", 1));
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    // The folder ends in a backslash, so appending the executable's name gives a path that exists.
    EXPECT_NE(GetFileAttributesA((folder + "kel_unit_tests.exe").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
