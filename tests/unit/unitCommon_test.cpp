#include "CodePage.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

TEST(unitCommon, MakeBaseUrl) {
    struct Case { const char* protocol; const char* host; int port; const char* expected; };
    const Case cases[] = {
        {"http", "farm", 80, "http://farm:80"},
        {"https", "10.0.0.1", 8443, "https://10.0.0.1:8443"},
        {"http/1.1", "farm", 80, "http://farm:80"},
        {"http", "", 80, ""},
        {"", "", 0, ""},
        {"http", "farm", -1, "http://farm:-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeBaseUrl(c.protocol, c.host, c.port), c.expected) << c.protocol << " " << c.host;
    }
    EXPECT_EQ(CutProtocolVersion("HTTP/1.1"), "HTTP");
    EXPECT_EQ(CutProtocolVersion("a/1.1b/1.1"), "a");
    EXPECT_EQ(CutProtocolVersion("http/1.0"), "http/1.0");
    EXPECT_EQ(CutProtocolVersion(""), "");
}

TEST(unitCommon, ColonRoutinesNumberTheirPartsOppositely) {
    struct Case { const char* text; const char* before; const char* after; };
    const Case cases[] = {
        {"host:8080", "host", "8080"},
        {"a:b:c", "a", "b:c"},
        {":8080", "", "8080"},
        {"host:", "host", ""},
        {"host", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostPortPart(c.text, 0), c.before) << c.text;
        EXPECT_EQ(HostPortPart(c.text, 1), c.after) << c.text;
        EXPECT_EQ(SplitAtColon(c.text, 1), c.before) << c.text;
        EXPECT_EQ(SplitAtColon(c.text, 0), c.after) << c.text;
        EXPECT_EQ(HostPortPart(c.text, 2), "") << c.text;
        EXPECT_EQ(SplitAtColon(c.text, -1), "") << c.text;
    }

    struct CutCase { const char* text; const char* expected; };
    const CutCase cuts[] = {{"host:80", "host"}, {"a:b:c", "a"}, {"host", "host"}, {":x", ""}, {"", ""}};
    for (const CutCase& c : cuts) {
        std::string text = c.text;
        CutAtColon(text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(unitCommon, ParseFarmAddressShapes) {
    struct Case { const char* address; int result; const char* protocol; const char* host; int port; };
    const Case cases[] = {
        {"http://farm:8080", 0, "http", "farm", 8080},
        {"https://10.1.2.3:443", 0, "https", "10.1.2.3", 443},
        {"http://farm", 0, "http", "farm", 80},
        {"https://farm", 0, "https", "farm", 80},       // no port means 80 whatever the protocol
        {"farm:8080", 0, "http", "farm", 8080},
        {"farm:web", 0, "http", "farm", 80},            // a port that is no number
        {"http://farm:99999999999", 0, "http", "farm", 80},
        {"http://farm:+81", 0, "http", "farm", 81},
        {"http://farm:+-81", 0, "http", "farm", 80},
        {"http://farm: 81", 0, "http", "farm", 80},
        {"http:://farm::8080", 0, "http", "farm", 8080},  // repeated colons count once
        {":farm:8080", 0, "http", "farm", 8080},
        {"farm:8080:9090", 0, "http", "farm", 9090},
        {"farm", -1, "http", "farm", 80},
        {":::", -1, "http", ":::", 80},
        {"http://a:1:2", -1, "http", "http://a:1:2", 80},  // more than three parts
        {"http://[::1]:80", -1, "http", "http://[::1]:80", 80},
        {"//farm:8080", -1, "http", "//farm:8080", 80},    // "//" only before the first colon
        {"a:b://c", -1, "http", "a:b://c", 80},
    };
    for (const Case& c : cases) {
        std::string protocol = "old", host = "old";
        int port = 1;
        EXPECT_EQ(ParseFarmAddress(c.address, protocol, host, port), c.result) << c.address;
        EXPECT_EQ(protocol, c.protocol) << c.address;
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

TEST(unitCommon, ParseFarmAddressLeavesOutputsAloneForEmptyAddress) {
    std::string protocol = "old", host = "old";
    int port = 1;
    EXPECT_EQ(ParseFarmAddress("", protocol, host, port), -1);
    EXPECT_EQ(protocol, "old");
    EXPECT_EQ(host, "old");
    EXPECT_EQ(port, 1);
}

TEST(unitCommon, AddressToFolderNameKeepsNormalNames) {
    struct Case { const char* address; const char* expected; };
    const Case cases[] = {
        {"http://farm:80", "farm]80"},
        {"http://127.0.0.1:80", "127.0.0.1]80"},
        {"https://gw-01.example.com:8443", "gw-01.example.com]8443"},
        {"farm:80", "farm]80"},
        {"a/b:c", "a_b]c"},
        {"http://farm:80/path", "farm]80_path"},
        {"http://x//y", "x__y"},  // only the first "//" ends the protocol
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressToFolderName(c.address), c.expected) << c.address;
}

TEST(unitCommon, AddressToFolderNameNeverLeavesTheDataFolder) {
    struct Case { const char* address; const char* expected; };
    const Case cases[] = {
        {"http://..", ".%2E"},
        {"http://.", "%2E"},
        {"http://...", ".%2E%2E"},
        {"http://farm.", "farm%2E"},
        {"http://farm ", "farm%20"},
        {"http://..\\..\\Windows:80", ".%2E%5C.%2E%5CWindows]80"},
        {"http://../../x:80", ".%2E_.%2E_x]80"},
        {"http://a*b?c\"d<e>f|g:80", "a%2Ab%3Fc%22d%3Ce%3Ef%7Cg]80"},
        {"http://100%:80", "100%25]80"},
        {"http://a\tb:80", "a%09b]80"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressToFolderName(c.address), c.expected) << c.address;

    const char* hostile[] = {"http://..", "http://..\\..", "http://../..", "..", "http://. .", "http://.. ",
                             "http://C:\\Windows", "http://\\\\server\\share"};
    for (const char* address : hostile) {
        std::string name = AddressToFolderName(address);
        EXPECT_EQ(name.find('\\'), std::string::npos) << address;
        EXPECT_EQ(name.find('/'), std::string::npos) << address;
        EXPECT_EQ(name.find(".."), std::string::npos) << address;
        ASSERT_FALSE(name.empty()) << address;
        EXPECT_NE(name.back(), '.') << address;
        EXPECT_NE(name.back(), ' ') << address;
    }
}

TEST(unitCommon, AddressToFolderNameKeepsEscapedAddressesApart) {
    const char* addresses[] = {"http://a\\b", "http://a%5Cb", "http://a%255Cb", "http://a.", "http://a%2E",
                               "http://a..b", "http://a.%2Eb", "http://a?b", "http://a%3Fb", "http://ab"};
    std::set<std::string> names;
    for (const char* address : addresses) names.insert(AddressToFolderName(address));
    EXPECT_EQ(names.size(), std::size(addresses));
}

TEST(unitCommon, StripFileNameChars) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"Office 2010", "Office 2010"},
        {"a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"\\/:*?\"<>|", ""},
        {"..", ""},
        {".", ""},
        {"name. . ", "name"},
        {".hidden", ".hidden"},
        {"a..b", "a..b"},
        {"../../evil", "....evil"},
        {std::string("tab\there\x01", 10), "tabhere"},
        {"\xC4\xE3\xBA\xC3", "\xC4\xE3\xBA\xC3"},  // double-byte text stays as it is
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StripFileNameChars(c.text), c.expected) << c.text;
}

// A Big5 or GBK character whose second byte is "\\" or "|" stays whole; a
// single-byte code page reads the same bytes one by one. A lead byte takes
// only a byte of its code page's trail ranges as its second one: anything
// else after it is a character of its own and is stripped when forbidden,
// and the lead byte left alone goes too, or it would pair with what follows.
TEST(unitCommon, StripFileNameCharsStepsOverDoubleByteCharacters) {
    struct Case { std::string text; unsigned codePage; std::string expected; };
    const Case cases[] = {
        {"\xB3\x5C\xA5\x5C\xBB\x5C", 950, "\xB3\x5C\xA5\x5C\xBB\x5C"},  // Big5, each "\\" a second byte
        {"\x81\x7C\xD2\xBB", 936, "\x81\x7C\xD2\xBB"},                 // GBK with "|" as a second byte
        {"\xB3\x5C:a|b\\", 950, "\xB3\x5C" "ab"},                    // single bytes around are still stripped
        {"ab\xB3", 950, "ab"},  // a lead byte at the end would take the "\\" put after the name
        {"\xB3\x5C\xA5\x5C", 1252, "\xB3\xA5"},
        // No trail byte after the lead: the forbidden byte goes, and the lead with it.
        {"\x81/\x81:\xFE\\x", 936, "\xFE\\x"},                       // "\\" after 0xFE is a GBK trail
        {"\xD2\x01\xD2\x1F", 936, ""},                               // control bytes
        {"\xA4*\xA4?\xA4\"\xA4<\xA4>", 950, ""},
        {"\x83\x5C\x83/\xE0:\xFC|", 932, "\x83\x5C\xFC|"},           // Shift-JIS: 0x7C is a trail, 0x3A no
        {"\xB0\\\xB0|\xB0\x41\xB0\x7A\xB0\xA1", 949, "\xB0\x41\xB0\x7A\xB0\xA1"},  // "\\" and "|" are no UHC trails
        // Kept, the lead would pair with the next character's lead and leave
        // its trail alone: a "\\" or "|" of its own.
        {"\x81/\x95\x5C", 932, "\x95\x5C"},
        {"\x81/\xD2\x5C", 936, "\xD2\x5C"},
        {"\x81:\xD2|", 936, "\xD2|"},
        {"\xA4/\xB3\x5C", 950, "\xB3\x5C"},
        {"\xA4<\xB3|", 950, "\xB3|"},
        {"\xB0/\xB0\x41", 949, "\xB0\x41"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripFileNameChars(c.text, c.codePage), c.expected) << c.codePage;

    // Whatever a farm's text holds, stripping again changes nothing, and the
    // name read character by character holds no forbidden one and no lead
    // byte alone, which would take the first byte put after the name.
    const std::string forbidden("\\/:*?\"<>|", 9);
    auto clean = [&](const std::string& name, unsigned codePage) {
        for (std::string_view rest = name; !rest.empty();) {
            const std::size_t length = CharacterLength(codePage, rest);
            const unsigned char c = static_cast<unsigned char>(rest[0]);
            if (length == 1 && (c < 0x20 || forbidden.find(rest[0]) != std::string::npos || IsLeadByte(codePage, c)))
                return false;
            rest.remove_prefix(length);
        }
        return true;
    };
    // Every lead byte, then every byte, then one byte of every kind the
    // stripping tells apart (all 256 there would take half a minute).
    auto kind = [&](unsigned codePage, unsigned char c) {
        return IsLeadByte(codePage, c) | IsTrailByte(codePage, c) << 1 | (c < 0x20) << 2 |
               (forbidden.find(static_cast<char>(c)) != std::string::npos) << 3 | (c == '.') << 4 | (c == ' ') << 5;
    };
    std::string wrong;
    std::string text(3, '\0');
    for (unsigned codePage : {932u, 936u, 949u, 950u}) {
        std::map<int, unsigned char> kinds;
        for (int c = 0; c <= 0xFF; ++c) kinds.emplace(kind(codePage, static_cast<unsigned char>(c)), c);
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            if (!IsLeadByte(codePage, static_cast<unsigned char>(lead))) continue;
            text[0] = static_cast<char>(lead);
            for (int second = 0; second <= 0xFF; ++second)
                for (const auto& [unused, third] : kinds) {
                    text[1] = static_cast<char>(second);
                    text[2] = static_cast<char>(third);
                    const std::string name = StripFileNameChars(text, codePage);
                    if ((StripFileNameChars(name, codePage) != name || !clean(name, codePage)) && wrong.size() < 200)
                        wrong += std::to_string(codePage) + ":" + std::to_string(lead) + "," +
                                 std::to_string(second) + "," + std::to_string(third) + " ";
                }
        }
    }
    EXPECT_EQ(wrong, "");

    EXPECT_EQ(CutBetweenCharacters("a\xB3\x5C\xA5\x5C", 2, 950), "a");
    EXPECT_EQ(CutBetweenCharacters("a\xB3\x5C\xA5\x5C", 3, 950), "a\xB3\x5C");
    EXPECT_EQ(CutBetweenCharacters("a\xB3\x5C\xA5\x5C", 2, 1252), "a\xB3");
    EXPECT_EQ(CutBetweenCharacters("a\xB3\x80", 2, 950), "a\xB3");  // no pair: the lead fits alone
    EXPECT_EQ(CutBetweenCharacters("abc", 10, 950), "abc");
}

TEST(unitCommon, SafeFileNameAlwaysNamesAFileOfItsOwn) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"APP0007", "APP0007"},
        {"Office: 2010/x", "Office 2010x"},
        {"..", "_"},
        {"\\/:*?\"<>|", "_"},
        {"", "_"},
        {"..\\..\\evil", "....evil"},
        {"con", "_con"},
        {"NUL.txt", "_NUL.txt"},
        {"COM1", "_COM1"},
        {"COM10", "COM10"},
        {"console", "console"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.text), c.expected) << c.text;
}

TEST(unitCommon, ParseBrowserProxy) {
    struct Case { bool enabled; const char* server; bool found; const char* host; int port; };
    const Case cases[] = {
        {true, "proxy:8080", true, "proxy", 8080},
        {true, "http=web:8080;ftp=files:21", true, "web", 8080},
        {true, "ftp=files:21;https=sec:443;http=web:3128", true, "web", 3128},
        {true, "HTTP=web:3128;ftp=files:21", true, "web", 3128},
        {true, " http = web:3128 ; ftp=files:21", true, "web", 3128},
        {true, "http=web:8080", true, "web", 8080},           // a single named entry gives its value
        {true, "ftp=files:21;proxy:9000", true, "proxy", 9000},  // an unnamed entry serves every protocol
        {true, ";;proxy:8080;;", true, "proxy", 8080},
        {true, "proxy", true, "proxy", 80},                    // a bare host takes the default port
        {true, "proxy:web", true, "proxy", 80},
        {true, "http://proxy:8080/", true, "proxy", 8080},
        {true, "http=http://web:8080;ftp=x:1", true, "web", 8080},
        {true, "ftp=files:21;https=sec:443", false, "", 0},  // no proxy for HTTP
        {true, "ftp=files:21", false, "", 0},
        {true, ":8080", false, "", 0},
        {true, "http=;ftp=files:21", false, "", 0},
        {true, ";;", false, "", 0},
        {true, "", false, "", 0},
        {false, "proxy:8080", false, "", 0},
        {false, "http=web:8080;ftp=files:21", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host = "untouched";
        int port = -7;
        EXPECT_EQ(ParseBrowserProxy(c.enabled, c.server, host, port), c.found) << c.server;
        EXPECT_EQ(host, c.found ? c.host : "untouched") << c.server;
        EXPECT_EQ(port, c.found ? c.port : -7) << c.server;
    }
}
