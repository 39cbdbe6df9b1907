/*
 * Tests TLanguageStyle. It maps a language id to a name through Resource.ini, then reads that
 * name's section for a language file and an image folder relative to Resource.ini's folder. Before
 * each test the fixture writes a small set of such files into a scratch folder. The tests cover
 * fallback to the default language, empty answers when files are missing, line-break handling by
 * variant, font and charset defaults, image lookup, and rereading the language file. The last test
 * checks the shipped files.
 */
#include "IniFile.h"
#include "LanguageStyle.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// 1041 has a name but no section, so it resolves to Japanese with no files behind it.
const char* const kResourceIni =
    "[LanguageStyle]\r\n2052=Chinese\r\n1033=English\r\n1041=Japanese\r\n"
    "[DefaultLanguage]\r\nLG=English\r\n"
    "[Chinese]\r\nIniPath=Lang\\Chinese.ini\r\nImgPath=Lang\\Img\\\r\n"
    "[English]\r\nIniPath=Lang\\English.ini\r\nImgPath=Lang\\Img\\\r\n";

class LanguageStyleTest : public testing::Test {
protected:
    void SetUp() override {
        Write("Resource.ini", kResourceIni);
        Write("Lang/Chinese.ini", "[TEXT]\r\nHello=zh\r\n");
        Write("Lang/English.ini",
              "[font]\r\nName=Tahoma\r\nsize=11\r\n"
              "[TEXT]\r\nHello=en\r\nTwoLines=one#13#10two\r\nThreeLines=a#13#10b#13#10c\r\n"
              "[IMAGE]\r\nImg1=step.bmp\r\nImg2=missing.bmp\r\nImg3=\r\n");
        // Only the file's existence matters to GetImage, so two bytes are enough.
        Write("Lang/Img/step.bmp", "BM");
    }
    void Write(const std::string& relative, const std::string& text) const { scratch_.Write(relative, text); }
    // Appending an empty component adds the trailing separator, so file names can be concatenated
    // directly.
    std::string Folder() const { return (scratch_.path() / "").string(); }
    TLanguageStyle Make(int languageId, LanguageVariant variant = LanguageVariant::Agent) const {
        return TLanguageStyle(Folder() + "Resource.ini", languageId, variant);
    }

    ScratchFolder scratch_;
    // Declared after scratch_, so it binds to a member that has already been constructed.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(LanguageStyleTest, ChoosesTheLanguageByIdAndFallsBackToTheDefault) {
    struct Case {
        int id;
        const char* name;
        const char* text;
    } cases[] = {
        {2052, "Chinese", "zh"},
        {1033, "English", "en"},
        {1031, "English", "en"},  // no entry: [DefaultLanguage] LG
        {1041, "Japanese", ""},   // an entry without a section of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TLanguageStyle language = Make(c.id);
        EXPECT_EQ(language.GetLanguageName(), c.name);
        EXPECT_EQ(language.GetText("Hello"), c.text);
    }
    // The path is the folder of Resource.ini plus IniPath exactly as written, backslashes
    // included.
    EXPECT_EQ(Make(1033).LanguageFilePath(), Folder() + "Lang\\English.ini");
    EXPECT_TRUE(Make(1041).LanguageFilePath().empty());
}

TEST_F(LanguageStyleTest, MissingResourcesGiveEmptyAnswers) {
    // Unknown id with an empty default, and no "Resource.ini" at all.
    Write("Resource.ini", "[LanguageStyle]\r\n2052=Chinese\r\n[DefaultLanguage]\r\nLG=\r\n");
    fs::path missing = dir_ / "Elsewhere";
    for (const std::string& resources : {Folder() + "Resource.ini", (missing / "Resource.ini").string()}) {
        SCOPED_TRACE(resources);
        TLanguageStyle language(resources, 1033, LanguageVariant::Client);
        EXPECT_EQ(language.GetLanguageName(), "");
        EXPECT_FALSE(language.OpenLanguageFile());
        EXPECT_FALSE(language.LoadImgPath());
        EXPECT_EQ(language.GetText("Hello"), "");
        EXPECT_EQ(language.GetFont("Name"), "");
        // With no language file, FontSize falls back to 9 and Charset to 2052.
        EXPECT_EQ(language.FontSize(), 9);
        EXPECT_EQ(language.GetImage("Img1"), "");
        EXPECT_EQ(language.ReadValue("TEXT", "Hello", "fallback"), "fallback");
        EXPECT_EQ(language.Charset(), 2052);
    }
}

TEST_F(LanguageStyleTest, MissingLanguageFileGivesEmptyTexts) {
    fs::remove(dir_ / "Lang" / "English.ini");
    TLanguageStyle language = Make(1033);
    EXPECT_EQ(language.GetText("Hello"), "");
    EXPECT_EQ(language.GetFont("Name"), "");
    EXPECT_EQ(language.GetImage("Img1"), "");
}

TEST_F(LanguageStyleTest, AgentTurnsLineBreakCodesIntoCrLfAndClientKeepsThem) {
    TLanguageStyle agent = Make(1033, LanguageVariant::Agent);
    TLanguageStyle client = Make(1033, LanguageVariant::Client);
    // Agent turns every #13#10 into CR LF, not just the first; Client returns the text as stored.
    EXPECT_EQ(agent.GetText("TwoLines"), "one\r\ntwo");
    EXPECT_EQ(agent.GetText("ThreeLines"), "a\r\nb\r\nc");
    EXPECT_EQ(client.GetText("TwoLines"), "one#13#10two");
    EXPECT_EQ(agent.GetText("NoSuchKey"), "");
}

TEST_F(LanguageStyleTest, FileWithoutTextSectionStillGivesItsFont) {
    // Section names match regardless of case, so [FONT] answers lookups of font.
    Write("Lang/English.ini", "[FONT]\r\nName=Arial\r\nsize=big\r\ncharset=1028\r\n");
    TLanguageStyle language = Make(1033);
    EXPECT_EQ(language.GetText("Hello"), "");
    EXPECT_EQ(language.GetFont("Name"), "Arial");
    EXPECT_EQ(language.GetFont("size"), "big");
    // A size that is not a number gives 9, while GetFont still returns the raw text.
    EXPECT_EQ(language.FontSize(), 9);
    EXPECT_EQ(language.Charset(), 1028);
    EXPECT_EQ(language.ReadValue("font", "Name", "x"), "Arial");
    EXPECT_EQ(language.ReadValue("font", "Weight", "x"), "x");
}

TEST_F(LanguageStyleTest, FontSizeAndCharsetReadTheFile) {
    TLanguageStyle language = Make(1033);
    EXPECT_EQ(language.FontSize(), 11);
    EXPECT_EQ(language.Charset(), 2052);  // no charset: simplified Chinese
}

TEST_F(LanguageStyleTest, ImagesResolveOnlyToExistingFiles) {
    TLanguageStyle language = Make(1033, LanguageVariant::Client);
    // ImagePath is the relative ImgPath value; GetImage prefixes the Resource.ini folder and
    // returns empty unless the file exists.
    EXPECT_EQ(language.ImagePath(), "Lang\\Img\\");
    EXPECT_EQ(language.GetImage("Img1"), Folder() + "Lang\\Img\\step.bmp");
    EXPECT_EQ(language.GetImage("Img2"), "");  // named file does not exist
    EXPECT_EQ(language.GetImage("Img3"), "");  // empty value: the folder itself
    EXPECT_EQ(language.GetImage("Img9"), "");
}

TEST_F(LanguageStyleTest, LookupsReadTheLanguageFileAnewButKeepTheChosenLanguage) {
    TLanguageStyle language = Make(1033);
    // The language was resolved when the object was made, so the new default below does not change
    // it, but the edited text is read.
    Write("Lang/English.ini", "[TEXT]\r\nHello=edited\r\n");
    Write("Resource.ini", "[DefaultLanguage]\r\nLG=Chinese\r\n");
    EXPECT_EQ(language.GetText("Hello"), "edited");
    EXPECT_EQ(language.LanguageFilePath(), Folder() + "Lang\\English.ini");
}

// The shipped files: every language answers every key, and the Chinese file
// is GBK text.
TEST(LanguageDeployment, ShippedLanguagesAnswerTheSameKeys) {
    // The shipped resources sit two folders above the test data, under resources/deploy.
    const std::string deploy = KEL_TEST_DATA_DIR "/../../resources/deploy/";
    TLanguageStyle english(deploy + "Resource.ini", 1033, LanguageVariant::Agent);
    TLanguageStyle chinese(deploy + "Resource.ini", 2052, LanguageVariant::Agent);
    TLanguageStyle other(deploy + "Resource.ini", 1036, LanguageVariant::Client);

    EXPECT_EQ(english.GetText("ErrorCap"), "Error");
    EXPECT_EQ(other.GetText("ErrorCap"), "Error");
    EXPECT_EQ(chinese.GetText("ErrorCap"), "\xB4\xED\xCE\xF3");  // 错误
    EXPECT_EQ(chinese.Charset(), 2052);

    IniFile englishFile, chineseFile;
    ASSERT_TRUE(englishFile.LoadFromFile(english.ProgramFolder() + "Lang/English.ini"));
    ASSERT_TRUE(chineseFile.LoadFromFile(chinese.ProgramFolder() + "Lang/Chinese.ini"));
    // For TEXT and font, both files must list the same keys in the same order, and every key must
    // read as non-empty.
    for (const char* section : {"TEXT", "font"}) {
        auto keys = englishFile.ReadSection(section);
        EXPECT_FALSE(keys.empty()) << section;
        EXPECT_EQ(keys, chineseFile.ReadSection(section)) << section;
        for (const std::string& key : keys) {
            EXPECT_NE(english.ReadValue(section, key, ""), "") << key;
            EXPECT_NE(chinese.ReadValue(section, key, ""), "") << key;
        }
    }
}

}  // namespace
