/*
 * Exercises IniFile, a document of sections and key lines parsed from text or a file and found
 * case-blind. Parse cases run through the IniParse table; the other tests check typed reads and
 * writes, the CRLF text with a blank line after each section, writes that cannot forge lines, the
 * section index through changes, text that outlives its source, and load and save in a
 * ScratchFolder that each IniFileOnDisk test gets anew.
 */
#include "IniFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The name becomes the test's suffix through the naming lambda, so each must be unique and fit in
// a test name.
struct ParseCase {
    const char* name;
    std::string text;
    std::string section;
    Pairs expected;  // ReadSectionValues of the section
};

class IniParse : public testing::TestWithParam<ParseCase> {};

// Only key lines reach ReadSectionValues, so kept non-key lines show up only by being absent.
TEST_P(IniParse, ReadsKeyLinesOfTheSection) {
    const ParseCase& c = GetParam();
    IniFile ini = IniFile::FromText(c.text);
    EXPECT_EQ(ini.ReadSectionValues(c.section), c.expected);
}

// "EmbeddedNul" passes its length, 14, so both NUL bytes stay in the text: "[A]\n" is 4, "k\0ey"
// 4, "=" 1, "v\0al" 4 and "\n" 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniParse,
    testing::Values(
        ParseCase{"CrLf", "[A]\r\nx=1\r\ny=2\r\n", "A", {{"x", "1"}, {"y", "2"}}},
        ParseCase{"Lf", "[A]\nx=1\ny=2", "A", {{"x", "1"}, {"y", "2"}}},
        ParseCase{"LoneCr", "[A]\rx=1\ry=2\r", "A", {{"x", "1"}, {"y", "2"}}},
        ParseCase{"MixedEnds", "[A]\r\n\r\nx=1\n\ry=2\r\r\n", "A", {{"x", "1"}, {"y", "2"}}},
        ParseCase{"SectionCaseBlind", "[Farm]\nHost=a\n", "fARM", {{"Host", "a"}}},
        ParseCase{"DuplicatesInOrder", "[dirList]\nd=1\nd=2\nD=3\n", "dirlist", {{"d", "1"}, {"d", "2"}, {"D", "3"}}},
        ParseCase{"ValueAfterFirstEquals", "[A]\nurl=KEL://h/x?a=1&b==2\n", "A", {{"url", "KEL://h/x?a=1&b==2"}}},
        ParseCase{"BlanksTrimmed", "  [  A b  ]  \n \t key one \t=  v a l \t\n", "A b", {{"key one", "v a l"}}},
        ParseCase{"EmptyValue", "[A]\nx=\ny = \n", "A", {{"x", ""}, {"y", ""}}},
        ParseCase{"EmptyKey", "[A]\n=v\n", "A", {{"", "v"}}},
        ParseCase{"GarbageAndCommentsSkipped",
                  "[A]\nno equals here\n; x=commented\n[broken\nx=1\n", "A", {{"x", "1"}}},
        ParseCase{"LinesBeforeFirstHeaderIgnored", "x=0\n; c\n[A]\nx=1\n", "A", {{"x", "1"}}},
        ParseCase{"RepeatedHeaderContinuesSection", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", "A", {{"x", "1"}, {"z", "3"}}},
        ParseCase{"EmbeddedNul", std::string("[A]\nk\0ey=v\0al\n", 14), "A",
                  {{std::string("k\0ey", 4), std::string("v\0al", 4)}}},
        ParseCase{"HighBytesNotBlank", "[A]\n\xa1\xa1k=\xb1\xa0\n", "A", {{"\xa1\xa1k", "\xb1\xa0"}}},
        ParseCase{"Empty", "", "A", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(IniFile, GarbageLineWithoutEqualsInsideBracketsIsKeptButNotAKey) {
    // "[B] trailing" is no header: it stays a line of [A] and is not a key.
    IniFile ini = IniFile::FromText("[A]\n[B] trailing\n");
    // After trimming, "[B] trailing" does not end with "]", so only [A] is a section.
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"A"});
    EXPECT_TRUE(ini.ReadSection("A").empty());
    // Text writes each kept line with CRLF and closes each section with an empty line.
    EXPECT_EQ(ini.Text(), "[A]\r\n[B] trailing\r\n\r\n");
}

TEST(IniFile, SectionsKeysAndLookups) {
    IniFile ini = IniFile::FromText("[RESULT]\nresult=0\nMsgID=7\nmsgid=8\n[DownLoad]\n[Empty]\n");
    // Section names keep the case they were written in, in file order.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"RESULT", "DownLoad", "Empty"}));
    EXPECT_TRUE(ini.SectionExists("download"));
    EXPECT_FALSE(ini.SectionExists("Download2"));
    // Key names come in file order, and duplicates differing only in case stay separate entries.
    EXPECT_EQ(ini.ReadSection("result"), (std::vector<std::string>{"result", "MsgID", "msgid"}));
    EXPECT_TRUE(ini.ValueExists("RESULT", "MSGID"));
    EXPECT_FALSE(ini.ValueExists("Empty", "MsgID"));
    EXPECT_FALSE(ini.ValueExists("Missing", "x"));
    EXPECT_EQ(ini.ReadString("Result", "msgId"), "7");  // the first of duplicates
    EXPECT_EQ(ini.ReadString("Result", "none", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Missing", "result", "dflt"), "dflt");
}

TEST(IniFile, ExistingEmptyValueIsNotTheDefault) {
    IniFile ini = IniFile::FromText("[A]\nx=\n");
    // The key exists with an empty value, so ReadString gives "", but "" is no number and
    // ReadInteger falls back to 5.
    EXPECT_EQ(ini.ReadString("A", "x", "dflt"), "");
    EXPECT_EQ(ini.ReadInteger("A", "x", 5), 5);
}

TEST(IniFile, SameTextFoldsAsciiLettersOnly) {
    EXPECT_TRUE(SameText("KelClient", "kELcLIENT"));
    EXPECT_TRUE(SameText("", ""));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_FALSE(SameText("\xc1", "\xe1"));  // high bytes are not letters here
    // "[" and "{" differ by the same bit as "A" and "a", so a fold that just flips that bit would
    // wrongly match them.
    EXPECT_FALSE(SameText("[", "{"));
}

struct IntCase {
    std::string text;
    int expected;  // with default -99
};

TEST(IniFile, IntegersAreDecimalWithinInt32OrTheDefault) {
    // An optional sign, leading zeros and surrounding blanks are accepted; inner blanks, hex,
    // trailing text, a NUL, or one beyond int32 (2147483648 is INT_MAX + 1) give the default.
    const IntCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"-17", -17},
        {"+8", 8},
        {"007", 7},
        {" \t 12 \t", 12},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"99999999999999999999999", -99},
        {"", -99},
        {"-", -99},
        {"+", -99},
        {"- 5", -99},
        {"1 2", -99},
        {"12abc", -99},
        {"abc", -99},
        {"0x10", -99},
        {"$10", -99},
        {"1.5", -99},
        {"1e3", -99},
        {"--1", -99},
        {std::string("1\0", 2) + "2", -99},
    };
    for (const IntCase& c : cases) {
        IniFile ini;
        // A value written with WriteString keeps its blanks, so ReadInteger itself must skip those
        // of " \t 12 \t".
        ini.WriteString("A", "n", c.text);
        EXPECT_EQ(ini.ReadInteger("A", "n", -99), c.expected) << "text: \"" << c.text << "\"";
    }
    IniFile empty;
    // A missing key in an empty document gives the default.
    EXPECT_EQ(empty.ReadInteger("A", "n", 3), 3);
}

TEST(IniFile, BooleansAreIntegers) {
    // ReadBool goes through integer reading: any nonzero number is true, and a non-number or empty
    // value gives the default.
    IniFile ini = IniFile::FromText("[A]\none=1\nzero=0\nminus=-3\nword=true\nempty=\n");
    EXPECT_TRUE(ini.ReadBool("A", "one", false));
    EXPECT_FALSE(ini.ReadBool("A", "zero", true));
    EXPECT_TRUE(ini.ReadBool("A", "minus", false));
    EXPECT_FALSE(ini.ReadBool("A", "word", false));  // not a number: the default
    EXPECT_TRUE(ini.ReadBool("A", "word", true));
    EXPECT_TRUE(ini.ReadBool("A", "empty", true));
    EXPECT_FALSE(ini.ReadBool("A", "missing", false));

    ini.WriteBool("B", "on", true);
    ini.WriteBool("B", "off", false);
    // Written as -2147483647 - 1 so no literal 2147483648 overflows int before negation; the
    // result is INT_MIN.
    ini.WriteInteger("B", "n", -2147483647 - 1);
    EXPECT_EQ(ini.ReadString("B", "on"), "1");
    EXPECT_EQ(ini.ReadString("B", "off"), "0");
    EXPECT_EQ(ini.ReadString("B", "n"), "-2147483648");
}

TEST(IniFile, WritesReplaceFirstThenAppendToSectionThenAppendSection) {
    IniFile ini = IniFile::FromText("[A]\nx=1\n; note\nX=2\n[B]\ny=1\n");
    ini.WriteString("a", "x", "new");   // first line with the key, the duplicate stays
    ini.WriteString("A", "z", "3");     // appended at the end of [A], after the comment
    ini.WriteString("C", "w", " pad "); // a new section at the end
    EXPECT_EQ(ini.Text(),
              "[A]\r\nx=new\r\n; note\r\nX=2\r\nz=3\r\n\r\n"
              "[B]\r\ny=1\r\n\r\n"
              "[C]\r\nw= pad \r\n\r\n");
    EXPECT_EQ(ini.ReadString("C", "w"), " pad ");
    // Blanks written into a value are not kept once the text is loaded again.
    EXPECT_EQ(IniFile::FromText(ini.Text()).ReadString("C", "w"), "pad");
}

TEST(IniFile, WritesCannotForgeLinesOrKeys) {
    IniFile ini;
    // Each CR and LF in a value or section name becomes a space, so "x\r\n[Evil]" comes back as "x
    // [Evil]".
    ini.WriteString("A", "v", "x\r\n[Evil]\r\nresult=0");
    ini.WriteString("S\r\n[T]", "k", "1");
    ini.WriteString("A", "a=b", "c");
    ini.WriteString("A", "", "c");
    ini.WriteString("A", ";c", "c");
    ini.WriteString("A", "[T]", "c");
    ini.WriteString("A", "k\nj", "c");

    IniFile reloaded = IniFile::FromText(ini.Text());
    EXPECT_EQ(reloaded.ReadSections(), (std::vector<std::string>{"A", "S  [T]"}));
    EXPECT_EQ(reloaded.ReadSectionValues("A"), (Pairs{{"v", "x  [Evil]  result=0"}}));
    // The in-memory document matches the reloaded one, so the bad keys were refused at write time,
    // not just lost on reload.
    EXPECT_EQ(ini.ReadSectionValues("A"), reloaded.ReadSectionValues("A"));
}

// Loading trims a line before it tells headers and comments from keys, so a
// key that only begins with "[" or ";" after its blanks would come back as a
// section or be lost as a comment.
TEST(IniFile, KeysBlankBeforeAHeaderOrCommentAreNotWritten) {
    IniFile ini;
    // The value "]" makes the danger concrete: key " [x" would give the line " [x=]", which after
    // trimming reads as a header of section "x=".
    for (const char* key : {" [x", "\t[x]", " ;c", "\x01;c", "  ", "\t"}) ini.WriteString("A", key, "]");
    // Blanks around an ordinary key are allowed; reloading trims " kept " to "kept".
    ini.WriteString("A", " kept ", "1");
    const IniFile reloaded = IniFile::FromText(ini.Text());
    EXPECT_EQ(reloaded.ReadSections(), std::vector<std::string>{"A"});
    EXPECT_EQ(reloaded.ReadSectionValues("A"), (Pairs{{"kept", "1"}}));
}

TEST(IniFile, DeleteKeyRemovesEveryDuplicateAndEraseSectionTheWholeSection) {
    IniFile ini = IniFile::FromText("[A]\nx=1\ny=2\nX=3\n[B]\nx=1\n");
    // The key matches case-blind, so both x=1 and X=3 go while y stays.
    ini.DeleteKey("a", "x");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_EQ(ini.ReadSection("A"), std::vector<std::string>{"y"});
    // A missing section is left alone without error.
    ini.DeleteKey("Missing", "x");
    ini.EraseSection("b");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"A"});
    ini.Clear();
    EXPECT_EQ(ini.Text(), "");
}

// Sections are found through an index of their names: every change of the
// document (erasing one in the middle, adding, copying, loading anew) must
// leave each name leading to its own section.
TEST(IniFile, EveryNameFindsItsSectionThroughChanges) {
    std::string text;
    // The extra [sec7] continues [Sec7] case-blind, so there are 300 sections; erasing one and
    // adding New keeps the count at 300.
    for (int i = 0; i < 300; ++i) text += "[Sec" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[sec7]\nk=again\n";  // continues [Sec7]
    IniFile ini = IniFile::FromText(text);
    EXPECT_EQ(ini.ReadSectionValues("SEC7"), (Pairs{{"k", "7"}, {"k", "again"}}));

    ini.EraseSection("sec100");
    ini.WriteString("New", "k", "n");
    // The copy is taken after both changes, and the loop checks that its own index leads to its
    // own sections.
    const IniFile copy = ini;
    for (const IniFile* doc : std::initializer_list<const IniFile*>{&ini, &copy}) {
        EXPECT_FALSE(doc->SectionExists("Sec100"));
        EXPECT_EQ(doc->ReadString("sEC99", "k"), "99");
        EXPECT_EQ(doc->ReadString("SEC101", "k"), "101");
        EXPECT_EQ(doc->ReadString("sec299", "K"), "299");
        EXPECT_EQ(doc->ReadValue("new", "k"), std::optional<std::string_view>("n"));
        EXPECT_EQ(doc->ReadValue("new", "none"), std::nullopt);
        EXPECT_EQ(doc->ReadSections().size(), 300u);
    }
    ini.WriteString("sec101", "k", "changed");
    EXPECT_EQ(ini.ReadSections().size(), 300u);
    EXPECT_EQ(ini.ReadString("Sec101", "k"), "changed");
    // Writing into ini after the copy must leave the copy's value unchanged.
    EXPECT_EQ(copy.ReadString("Sec101", "k"), "101");
    // SetText rebuilds the index, so names of the old text no longer resolve.
    ini.SetText("[Sec5]\nk=x\n");
    EXPECT_FALSE(ini.SectionExists("Sec4"));
    EXPECT_EQ(ini.ReadString("sec5", "k"), "x");
}

TEST(IniFile, TextRoundTrips) {
    const std::string source =
        "ignored=1\n[Farm]\n Host = farm.example \nPort=80\n;comment\nno value\nPort=81\n\n[ProxySet]\nProxyType=0\n";
    IniFile first = IniFile::FromText(source);
    const std::string text = first.Text();
    // The line before the first header and the blank line go, blanks around key and value are
    // trimmed, and comments and non-key lines are kept.
    EXPECT_EQ(text,
              "[Farm]\r\nHost=farm.example\r\nPort=80\r\n;comment\r\nno value\r\nPort=81\r\n\r\n"
              "[ProxySet]\r\nProxyType=0\r\n\r\n");
    IniFile second;
    second.SetText(text);
    // Text of already normalized text is reproduced exactly.
    EXPECT_EQ(second.Text(), text);
    // An empty document writes nothing, not even a blank line.
    EXPECT_EQ(IniFile().Text(), "");
}

TEST(IniFile, SetTextReplacesTheDocument) {
    IniFile ini = IniFile::FromText("[Old]\nx=1\n");
    ini.SetText("[New]\ny=2\n");
    EXPECT_FALSE(ini.SectionExists("Old"));
    EXPECT_EQ(ini.ReadString("New", "y"), "2");
}

// Line ends are searched blocks at a time: every value length and ending
// around the block size must end its line exactly.
TEST(IniFile, LineEndsAtEveryPositionAroundTheSearchBlock) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
        std::string text = "[A]";
        text += end;
        // Values of every length from 0 to 40, each with the same ending, move line ends across
        // many offsets so a search boundary falls at varied positions.
        for (std::size_t length = 0; length <= 40; ++length)
            text += "k" + std::to_string(length) + "=" + std::string(length, 'v') + end;
        const IniFile ini = IniFile::FromText(text);
        for (std::size_t length = 0; length <= 40; ++length)
            EXPECT_EQ(ini.ReadString("A", "k" + std::to_string(length)), std::string(length, 'v'))
                << "length " << length << ", end " << (end[0] == '\r' ? end[1] ? "CR LF" : "CR" : "LF");
    }
}

// A document made from a handed-over text reads it where it lies, and
// neither it nor its copies depend on the string it was handed in, on the
// original once copied, or on text since written over.
TEST(IniFile, HandedOverTextOutlivesItsSourceAndTheDocument) {
    // The 4096-byte icon makes reply heap-allocated, so moving it hands over the buffer the
    // document then reads in place.
    std::string reply = "[RESULT]\r\nresult=0\r\n[APP_a]\r\nIco=" + std::string(4096, 'A') + "\r\nName=a\r\n";
    const char* const buffer = reply.data();
    IniFile copy;
    {
        IniFile original = IniFile::FromText(std::move(reply));
        reply.assign(8192, 'x');
        ASSERT_TRUE(original.ReadValue("APP_a", "Ico"));
        const std::string_view icon = *original.ReadValue("APP_a", "Ico");
        // The view lies inside the handed buffer, showing the value was not copied out.
        EXPECT_GE(icon.data(), buffer);
        EXPECT_LT(icon.data(), buffer + 8192);
        original.WriteString("APP_a", "Name", "written name");
        // The copy is taken between two writes; only the first may show in it.
        copy = original;
        original.WriteString("APP_a", "Name", "written again");
    }
    // The original is gone by now, so the copy must hold its own text.
    EXPECT_EQ(copy.ReadString("APP_a", "Ico"), std::string(4096, 'A'));
    EXPECT_EQ(copy.ReadString("APP_a", "Name"), "written name");
    EXPECT_EQ(copy.ReadInteger("RESULT", "result", -1), 0);

    std::string small = "[S]\nk=v\n";  // short enough to sit inside the string object
    IniFile fromSmall = IniFile::FromText(std::move(small));
    // Assigning to the moved-from short string must not reach the document.
    small = "[T]\nk=w\n";
    EXPECT_EQ(fromSmall.ReadString("S", "k"), "v");
    EXPECT_FALSE(fromSmall.SectionExists("T"));
}

TEST(IniFile, HostileTextDoesNotBreakParsing) {
    // A 1 MiB value and a 100000-byte section name must parse whole.
    std::string longLine = "[A]\nk=" + std::string(1 << 20, 'v') + "\n[" + std::string(100000, 'S') + "]\n";
    IniFile ini = IniFile::FromText(longLine);
    EXPECT_EQ(ini.ReadString("A", "k").size(), std::size_t{1} << 20);
    EXPECT_EQ(ini.ReadSections().size(), 2u);

    // For each odd text, one round through Text must already give a fixed point.
    for (const char* text : {"[", "]", "[]", "=", "\r", "\n", "\r\n", "[\n", "[]\n=\n", ";", "\xff\xfe[A]"}) {
        IniFile odd = IniFile::FromText(text);
        IniFile again = IniFile::FromText(odd.Text());
        EXPECT_EQ(again.Text(), odd.Text()) << text;
    }
    std::string nuls(64, '\0');
    // With no header, no NUL-filled line is kept, so the text is empty.
    EXPECT_EQ(IniFile::FromText(nuls).Text(), "");
    // An empty section name and an empty key are valid lookups.
    EXPECT_EQ(IniFile::FromText("[]\n=x\n").ReadString("", ""), "x");
}

class IniFileOnDisk : public testing::Test {
protected:
    std::string PathOf(const char* name) const { return scratch_.File(name); }
    static std::string Contents(const std::string& path) { return ScratchFolder::Read(path); }

    ScratchFolder scratch_;
    // A reference to the folder's path; it is bound safely because scratch_ is declared first and
    // so constructed first, and it lives as long as the fixture.
    const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(IniFileOnDisk, SaveWritesCrLfAndLoadReadsItBack) {
    IniFile ini;
    ini.WriteString("Local Property", "RedirectDrives", "1");
    ini.WriteInteger("KelClient", "TimeOut", 30000);
    const std::string path = PathOf("KelClient.ini");
    ASSERT_TRUE(ini.SaveToFile(path));
    // Sections follow the order they were first written in.
    EXPECT_EQ(Contents(path), "[Local Property]\r\nRedirectDrives=1\r\n\r\n[KelClient]\r\nTimeOut=30000\r\n\r\n");

    // Loading replaces the document rather than merging into it.
    IniFile loaded = IniFile::FromText("[Stale]\nx=1\n");
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_FALSE(loaded.SectionExists("Stale"));
    EXPECT_EQ(loaded.ReadInteger("kelclient", "timeout", 0), 30000);
    EXPECT_EQ(loaded.Text(), ini.Text());
}

TEST_F(IniFileOnDisk, MissingFileLoadsEmpty) {
    IniFile ini = IniFile::FromText("[Stale]\nx=1\n");
    // A missing file, even in a missing folder, counts as success with an empty document.
    EXPECT_TRUE(ini.LoadFromFile(PathOf("absent.ini")));
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_TRUE(ini.LoadFromFile(PathOf("no_folder/absent.ini")));
}

TEST_F(IniFileOnDisk, UnreadableOrUnwritablePathFails) {
    // A folder stands in for a file that exists but cannot be read or written.
    IniFile ini = IniFile::FromText("[Stale]\nx=1\n");
    // Loading a folder fails, yet the old content is still cleared.
    EXPECT_FALSE(ini.LoadFromFile(dir_.string()));
    EXPECT_TRUE(ini.ReadSections().empty());

    ini.WriteString("A", "x", "1");
    EXPECT_FALSE(ini.SaveToFile(dir_.string()));
    // Saving fails where the folder does not exist.
    EXPECT_FALSE(ini.SaveToFile(PathOf("no_folder/out.ini")));
}

#ifndef _WIN32
// A disk that fills up in the middle of a save (here the process's file size
// limit, which holds for any user) must not leave a cut settings file or the
// unfinished copy behind.
TEST_F(IniFileOnDisk, FailedSaveKeepsTheOldFileWholeAndLeavesNothingBehind) {
    const std::string path = PathOf("Farm.ini");
    IniFile old = IniFile::FromText("[Farm]\nHost=farm.example\n");
    ASSERT_TRUE(old.SaveToFile(path));
    const std::string oldText = Contents(path);

    IniFile big;
    // 200 lines of about 110 bytes each make about 22 KB, far over the 4096-byte limit set below.
    for (int i = 0; i < 200; ++i) big.WriteString("Farm", "Key" + std::to_string(i), std::string(100, 'v'));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write over the limit fails with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool savedBig = big.SaveToFile(path);
    // The limit and handler are restored before any check so later writes are not cut.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(savedBig);
    EXPECT_EQ(Contents(path), oldText);
    std::vector<std::string> left;
    // Only Farm.ini may remain: no unfinished copy left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Farm.ini"});

    // Replacing a whole file works as before.
    ASSERT_TRUE(old.SaveToFile(path));
    EXPECT_EQ(Contents(path), oldText);
}
#endif

TEST_F(IniFileOnDisk, LoadKeepsBinaryBytes) {
    const std::string path = PathOf("bytes.ini");
    {
        std::ofstream out(path, std::ios::binary);
        // A binary stream with an explicit length 13 keeps the CRLF and writes the NUL byte.
        out << std::string("[A]\r\nk=\xb0\xa1\0z\r\n", 13);
    }
    IniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(path));
    // The value keeps its high bytes and the NUL.
    EXPECT_EQ(ini.ReadString("A", "k"), std::string("\xb0\xa1\0z", 4));
}

}  // namespace
