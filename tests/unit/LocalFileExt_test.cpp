/*
 * Tests the pure logic behind file-type bindings: which extensions may be bound, how an
 * open-file-type list is parsed, and which application records give rows. It also covers how an
 * application's key name is built and how the open command is quoted.
 */
#include "UnitLocalFileExt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(LocalFileExt, OnlyPlainExtensionsCanBeBound) {
    struct Case { std::string ext; bool bindable; };
    // An extension must start with a dot and have 1 to 32 characters after it. A backslash, slash,
    // blank, tab, wildcard or control character fails, while further dots pass.
    const Case cases[] = {
        {".txt", true}, {".tar.gz", true}, {".x", true}, {"." + std::string(32, 'a'), true},
        {"." + std::string(33, 'a'), false}, {".", false}, {"txt", false}, {"", false},
        {".t\\x", false}, {".t/x", false}, {".t x", false}, {".t\tx", false}, {".t*", false},
        {".t?", false}, {std::string(".t\x7F", 3), false}, {"..\\Software", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBindableExtension(c.ext), c.bindable) << c.ext;
}

TEST(LocalFileExt, ListsEntriesWhoseFlagIsNotZero) {
    struct Case { const char* types; std::vector<std::string> listed; };
    // The whole string is trimmed and split on "|"; an entry may carry a flag after its first
    // comma. Entries that fail the extension rule are dropped.
    const Case cases[] = {
        {".doc|.xls,0|.ppt,1", {".doc", ".ppt"}},
        {"  .doc|.rtf,2  ", {".doc", ".rtf"}},
        {".doc |.rtf", {".rtf"}},  // blanks inside an entry stay, and a blank makes no extension
        {"||.a||", {".a"}},
        {".a,0,1|.b,|.c,0", {".a", ".b"}},  // the flag is all after the first comma; only "0" leaves out
        {"", {}},
        {"   ", {}},
        {"txt|.t*t|.ok", {".ok"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ListedExtensions(c.types), c.listed) << c.types;
}

TEST(LocalFileExt, RowsComeFromApplicationsOfTypeZeroInListOrder) {
    std::vector<std::unique_ptr<TAppRecord>> owned;
    auto add = [&](const char* id, int type, bool dir, const char* types, const char* url) {
        auto r = std::make_unique<TAppRecord>();
        r->ID = id;
        r->Name = std::string("Name ") + id;
        r->AppType = type;
        r->IsDir = dir;
        r->AppOpenFileTypes = types;
        r->SetUrl(url);
        owned.push_back(std::move(r));
    };
    // Only type 0 records give rows, in list order; the folder record and the blank list give
    // none, and .rtf,0 is left out.
    add("word", 0, false, ".doc|.rtf,0|.txt,1", "KEL://1");
    add("folder", 0, true, ".dir", "");
    add("web", 1, false, ".htm", "KEL://2");
    add("none", 0, false, "  ", "KEL://3");
    add("calc", 0, false, ".xls", "KEL://4");
    std::vector<const TAppRecord*> items;
    for (const auto& r : owned) items.push_back(r.get());
    const std::vector<FileExtRow> rows = FileExtRowsOf(items);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].ext, ".doc");
    EXPECT_EQ(rows[1].ext, ".txt");
    EXPECT_EQ(rows[2].ext, ".xls");
    EXPECT_EQ(rows[2].appId, "calc");
    EXPECT_EQ(rows[2].appName, "Name calc");
    EXPECT_EQ(rows[2].url, "KEL://4");
}

TEST(LocalFileExt, AppKeyNeverNests) {
    EXPECT_EQ(MakeAppKey("farm.example", 8080, "APP1"), "farm.example.8080.APP1");
    // An empty id, or a backslash or line break in any part, gives an empty key rather than a path
    // into another key.
    EXPECT_EQ(MakeAppKey("farm", 80, "..\\..\\exefile"), "");
    EXPECT_EQ(MakeAppKey("far\\m", 80, "APP1"), "");
    EXPECT_EQ(MakeAppKey("farm", 80, std::string("A\nB")), "");
    EXPECT_EQ(MakeAppKey("farm", 80, ""), "");
}

TEST(LocalFileExt, CommandQuotesProgramAddressAndFile) {
    EXPECT_EQ(OpenCommand("C:\\Program Files\\Kel\\", "KEL://4142"),
              "\"C:\\Program Files\\Kel\\KelClient.exe\" \"KEL://4142\" /open \"%1\"");
    struct Case { const char* url; bool bindable; };
    // An empty address, or one holding a quote, a blank, CR or LF, is refused.
    const Case cases[] = {{"KEL://4142", true}, {"", false}, {"KEL://41\" /x \"", false},
                          {"KEL://41 42", false}, {"KEL://41\r\n", false}};
    for (const Case& c : cases) EXPECT_EQ(IsBindableLaunchAddress(c.url), c.bindable) << c.url;
}
