#include "DebugLog.h"
#include "DebugLogRedirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string FlagsText(const DebugFlagSet& flags) {
    std::string text;
    for (bool on : flags)
        text += on ? '1' : '0';
    return text;
}

TEST(DebugSwitch, ParsesAllOrANamedList) {
    struct Case {
        const char* switchText;
        const char* flags;  // Main Shell Sml Tray Print Folder Speed
    } cases[] = {
        {"", "0000000"},
        {"all", "1111111"},
        {"ALL", "1111111"},
        {"aLl", "1111111"},
        {"Main,Sml", "1010000"},
        {"Main, Sml", "1010000"},
        {"main,SML", "1010000"},
        {"Main Sml", "1010000"},
        {"Shell,Tray,Print,Folder,Speed", "0101111"},
        {"Tray", "0001000"},
        {"Foo,,Speed", "0000001"},
        {"all,Main", "1000000"},
        {"\"Main, Sml\"", "0000000"},
        {"\"Main\"", "1000000"},
        {" all", "0000000"},
        {"Mainly", "0000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchText);
        EXPECT_EQ(FlagsText(ParseDebugSwitch(c.switchText)), c.flags);
    }
}

TEST(DebugLogLine, StampsLocalDateAndTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(FormatDebugLine(t, "Connected"), "2024-03-05 07:08:09 Connected");
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    EXPECT_EQ(FormatDebugLine(t, ""), "2024-12-31 23:59:59 ");
}

TEST(DebugLogAddress, DropsQueryFragmentAndCredentials) {
    struct Case {
        const char* address;
        const char* safe;
    } cases[] = {
        {"http://farm:8080/KELAGENT.XGI?CMD=GetApp&user=ann&pwd=secret", "http://farm:8080/KELAGENT.XGI"},
        {"http://farm/app?", "http://farm/app"},
        {"http://farm/app#part", "http://farm/app"},
        {"http://ann:secret@farm:80/app?x=1", "http://farm:80/app"},
        {"http://ann:secret@farm", "http://farm"},
        {"http://farm/path@v2", "http://farm/path@v2"},
        {"farm/app?user=ann", "farm/app"},
        {"?only=query", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(LogSafeAddress(c.address), c.safe);
    }
}

class DebugLogFile : public testing::Test {
protected:
    static std::string Contents() { return DebugLogRedirect::Contents(); }
    // The entry texts, after checking each line's stamp and CR LF.
    static std::vector<std::string> Entries() {
        static const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ([^\r\n]*)\r\n)");
        std::vector<std::string> entries;
        std::string text = Contents();
        std::smatch m;
        auto from = text.cbegin();
        while (std::regex_search(from, text.cend(), m, line, std::regex_constants::match_continuous)) {
            entries.push_back(m[2]);
            from = m[0].second;
        }
        EXPECT_EQ(from, text.cend()) << "malformed log: " << text;
        return entries;
    }

    DebugLogRedirect log_;
};

TEST_F(DebugLogFile, StartEmptiesTheLogAndEntriesAppendInOrder) {
    std::ofstream(DebugLogPath(), std::ios::binary) << "2020-01-01 00:00:00 earlier run\r\n";
    LoadDebugSwitch("");
    EXPECT_FALSE(fs::exists(DebugLogPath()));

    EXPECT_TRUE(WriteDebugLog("first"));
    EXPECT_TRUE(WriteDebugLog("second"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(DebugLogFile, OrdinaryEntriesFollowTheirCategoryAndExceptionsAlwaysAppear) {
    LoadDebugSwitch("Tray");
    WriteDebugLog(DebugCategory::Main, "state 1");
    WriteDebugLog(DebugCategory::Speed, "loading");
    WriteExceptionLog(DebugExceptionText::kTrayMessage, "bad record");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"[TMsgTray]Exception:bad record"}));

    LoadDebugSwitch("main, sml");
    WriteDebugLog(DebugCategory::Main, "state 2");
    WriteDebugLog(DebugCategory::Shell, "event");
    WriteDebugLog(DebugCategory::Sml, "window");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"state 2", "window"}));
}

// Every KelClient process appends to the one file, and a session's processes
// run side by side: no entry may overwrite another's. Threads, each entry
// opening the file anew, stand in for the processes.
TEST_F(DebugLogFile, WritersAtTheSameTimeLoseNoEntry) {
    constexpr int kWriters = 4;
    constexpr int kEntries = 250;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < kEntries; ++i) WriteDebugLog("writer " + std::to_string(w) + " entry " + std::to_string(i));
        });
    for (std::thread& writer : writers) writer.join();
    std::vector<std::string> entries = Entries();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kWriters * kEntries));
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kWriters * kEntries));
}

TEST_F(DebugLogFile, AnUnwritableLogLosesTheEntryQuietly) {
    SetDebugLogPath(log_.folder().File("no such folder/KelClient.log"));
    EXPECT_FALSE(WriteDebugLog("lost"));
    WriteExceptionLog(DebugExceptionText::kControlChannelSend, "lost too");
    LoadDebugSwitch("all");
    EXPECT_TRUE(DebugOn(DebugCategory::Folder));
}

}  // namespace
