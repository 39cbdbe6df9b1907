/*
 * Tests that LoadFixedValues fills the process-wide values from the [Cipher] section of the
 * program folder's ini file, and that a bad or missing source gives the built-in values. The
 * fixture keeps the file's bytes and the current values before each test, and TearDown puts both
 * back, deleting the file if there was none. Each test first sets the values to {1, 2, 3}, so a
 * load that changed nothing would fail every check.
 */
#include "FixedValues.h"
#include "IniFile.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>

namespace {

// Puts a "KelClient.ini" beside the test program and puts back whatever was
// there before, together with the process-wide values.
class LoadFixedValuesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ProgramFolder().empty());
        std::ifstream existing(path_, std::ios::binary);
        if (existing) {
            std::ostringstream text;
            text << existing.rdbuf();
            previous_ = text.str();
            hadFile_ = true;
        }
    }
    void TearDown() override {
        SetFixedValues(savedValues_);
        if (hadFile_) {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << previous_;
        } else {
            DeleteFileA(path_.c_str());
        }
    }
    void WriteIni(const std::string& text) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }

    const std::string path_ = ProgramFolder() + "KelClient.ini";

private:
    // A member initializer runs when gtest constructs the fixture, before SetUp and before any
    // test changes the values.
    FixedValues savedValues_ = CurrentFixedValues();
    std::string previous_;
    bool hadFile_ = false;
};

}  // namespace

TEST_F(LoadFixedValuesTest, ReadsTheCipherSectionOfTheProgramFoldersIni) {
    // Color sits in another section and must be ignored; Addend=bad is not a number, so that key
    // alone falls back to the built-in value.
    WriteIni("[Local Property]\r\nColor=1\r\n[Cipher]\r\nFieldKey=4660\r\nMultiplier=7\r\nAddend=bad\r\n");
    SetFixedValues({1, 2, 3});
    LoadFixedValues();
    EXPECT_EQ(CurrentFixedValues().FieldKey, 4660);
    EXPECT_EQ(CurrentFixedValues().Multiplier, 7);
    EXPECT_EQ(CurrentFixedValues().Addend, BuiltInCipherAddend);
}

TEST_F(LoadFixedValuesTest, MissingFileGivesTheBuiltInValues) {
    DeleteFileA(path_.c_str());
    SetFixedValues({1, 2, 3});
    LoadFixedValues();
    EXPECT_EQ(CurrentFixedValues().FieldKey, BuiltInFieldKey);
    EXPECT_EQ(CurrentFixedValues().Multiplier, BuiltInCipherMultiplier);
    EXPECT_EQ(CurrentFixedValues().Addend, BuiltInCipherAddend);
}
