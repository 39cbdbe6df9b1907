/*
 * Tests the message box, step window and form test helpers without creating windows. They cover
 * the detail lines built from an application record and the client machine, the caption, link and
 * icon layout choices, the header scheme read from ini text, the help address check, the
 * StepProgress arithmetic, the compact step name and the text FormTestLines makes from window
 * records.
 */
#include "IniFile.h"
#include "SetpInfo.h"
#include "UnitFormTest.h"
#include "UnitKelMessageBox.h"

#include <gtest/gtest.h>

namespace {

// Computer name, comma-joined IP list, and the value expected after FP=.
const ClientMachineInfo kMachine{"PC-7", "10.0.0.5,192.168.1.9", "AB12CD"};

TEST(KelMessageBoxDetails, WithRecordListsApplicationServerAndClient) {
    TKELFile kel;
    kel.App_ID = "app-42";
    kel.App_name = "Ledger";
    kel.Server_Address = "10.1.2.3";
    kel.UserName = "616C696365";  // "alice" as the farm stores it
    // The message comes first, then a blank line, then the [Application], [Server] and [Client]
    // blocks, with the user name shown in its decoded form.
    const std::vector<std::string> expected{"Logon failed", "",          "[Application]", "AppID=app-42",
                                            "AppName=Ledger", "[Server]", "IP=10.1.2.3",    "[Client]",
                                            "User=alice",     "Computer=PC-7", "IP=10.0.0.5,192.168.1.9",
                                            "FP=AB12CD"};
    EXPECT_EQ(MessageDetailLines("Logon failed", &kel, kMachine), expected);
}

TEST(KelMessageBoxDetails, WithoutRecordHoldsOnlyTextAndClientBlock) {
    // With a null record, the Application and Server blocks and the User line are left out, while
    // empty machine fields still give their keys with nothing after "=".
    const std::vector<std::string> lines = MessageDetailLines("No file", nullptr, {"PC-7", "", ""});
    const std::vector<std::string> expected{"No file", "", "[Client]", "Computer=PC-7", "IP=", "FP="};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(JoinDetailLines(lines), "No file\r\n\r\n[Client]\r\nComputer=PC-7\r\nIP=\r\nFP=");
    // An optional detail string goes right after the message and before the blank line.
    const std::vector<std::string> withDetail =
        MessageDetailLines("No answer", nullptr, {"PC-7", "", ""}, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(withDetail, (std::vector<std::string>{"No answer", "HTTP/1.1 403 Forbidden", "", "[Client]",
                                                    "Computer=PC-7", "IP=", "FP="}));
}

TEST(KelMessageBoxDetails, BadHexUserNameDoesNotBreakTheDetails) {
    TKELFile kel;
    // This value is not valid hex: it has an odd length and letters outside 0-9 and A-F.
    kel.UserName = "zz1";
    const std::vector<std::string> lines = MessageDetailLines("x", &kel, kMachine);
    // The count and the place of the User line stay the same whatever follows User=.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[8].rfind("User=", 0), 0u);
}

TEST(KelMessageBoxLook, CaptionLinkIconsAndAddresses) {
    EXPECT_EQ(BoxCaption(""), "Kel Client");
    EXPECT_EQ(BoxCaption("Error"), "Error");
    EXPECT_EQ(DetailLinkCaption("Details", false), "Details>>>");
    EXPECT_EQ(DetailLinkCaption("Details", true), "<<<Details");
    EXPECT_EQ(JoinIpList({}), "");
    EXPECT_EQ(JoinIpList({"10.0.0.1", "10.0.0.2"}), "10.0.0.1,10.0.0.2");

    struct Case {
        int icon;
        bool glyph;
        int left, width;
    };
    // Icons 0 to 2 get a glyph whose picture value equals the icon number, with text at 64 and
    // width 353. Any other value, below or above, hides the glyph and gives text at 16 with width
    // 400.
    for (const Case c : {Case{0, true, 64, 353}, Case{1, true, 64, 353}, Case{2, true, 64, 353},
                         Case{3, false, 16, 400}, Case{-1, false, 16, 400}, Case{9, false, 16, 400}}) {
        const BoxIconLayout layout = IconLayoutFor(c.icon);
        EXPECT_EQ(layout.picture.has_value(), c.glyph) << c.icon;
        if (c.glyph) {
            EXPECT_EQ(static_cast<int>(*layout.picture), c.icon);
        }
        EXPECT_EQ(layout.textLeft, c.left) << c.icon;
        EXPECT_EQ(layout.textWidth, c.width) << c.icon;
    }
}

TEST(KelMessageBoxLook, ColorSchemeFromFarmsIni) {
    struct Case {
        const char* ini;
        HeaderScheme expected;
    };
    // Only 0, 1 and 2 name a scheme of their own, and other whole numbers give DesignHeaderScheme.
    // A missing key, or text that is not a number, gives Black.
    for (const Case c : {Case{"", HeaderScheme::Black},
                         Case{"[ClientSet]\r\nColorScheme=0\r\n", HeaderScheme::Black},
                         Case{"[ClientSet]\r\nColorScheme=1\r\n", HeaderScheme::Blue},
                         Case{"[ClientSet]\r\nColorScheme=2\r\n", HeaderScheme::Silver},
                         Case{"[ClientSet]\r\nColorScheme=5\r\n", DesignHeaderScheme},
                         Case{"[ClientSet]\r\nColorScheme=-1\r\n", DesignHeaderScheme},
                         Case{"[ClientSet]\r\nColorScheme=blue\r\n", HeaderScheme::Black}}) {
        EXPECT_EQ(ReadHeaderScheme(IniFile::FromText(c.ini)), c.expected) << c.ini;
    }
    EXPECT_NE(ColorsOf(HeaderScheme::Black).background, ColorsOf(HeaderScheme::Silver).background);
}

TEST(KelMessageBoxLook, HelpPageOnlyOnAPlainHost) {
    // A bare host, optionally with a numeric port, goes into a fixed http address. An empty value,
    // a path, a blank, a quote, a backslash, or an empty or non-numeric port gives an empty
    // string.
    EXPECT_EQ(OnlineHelpUrl("help.example.net"), "http://help.example.net/php/tech.php");
    EXPECT_EQ(OnlineHelpUrl("10.0.0.1:8080"), "http://10.0.0.1:8080/php/tech.php");
    for (const char* bad : {"", "host/evil", "a b", "file:", "h:80x", "h:", "x\" /c calc", "..\\cmd.exe"})
        EXPECT_EQ(OnlineHelpUrl(bad), "") << bad;
}

TEST(StepProgressTest, BarEndsAtFirstPositionPastTheLimit) {
    struct Case {
        int position, step, limit, end, bar;
    };
    // The fields are position, step, limit, expected end and expected bar. From 1 by 5 the
    // position stops at 81, the first value over 80. From 90 by 20 it reaches 110, but the bar is
    // capped at 100. A start of 50, already past 20, does not move.
    for (const Case c : {Case{10, 5, 10, 15, 15}, Case{1, 5, 80, 81, 81}, Case{90, 20, 100, 110, 100},
                         Case{50, 5, 20, 50, 50}}) {
        StepProgress p;
        p.Set(c.position, c.step, c.limit);
        int ticks = 0;
        while (p.Tick()) ASSERT_LT(++ticks, 1000);
        EXPECT_FALSE(p.IsRunning());
        EXPECT_EQ(p.Position(), c.end) << c.position << "/" << c.step << "/" << c.limit;
        EXPECT_EQ(p.BarPosition(), c.bar);
    }
}

TEST(StepProgressTest, StepThatCannotAdvanceStopsInsteadOfTickingForEver) {
    // A step of zero or less could never pass the limit, so the first Tick already reports
    // stopped.
    for (const int step : {0, -3}) {
        StepProgress p;
        p.Set(1, step, 80);
        EXPECT_FALSE(p.Tick());
        EXPECT_EQ(p.Position(), 1);
    }
    StepProgress high;
    // Adding 100 to 2147483600 would pass the int maximum, and the loop must still end within 10
    // ticks.
    high.Set(2147483600, 100, 2147483647);
    int ticks = 0;
    while (high.Tick()) ASSERT_LT(++ticks, 10);
}

TEST(StepProgressTest, OnlyLogonInAnyCaseIsCompact) {
    for (const char* name : {"LOGON", "logon", "LogOn"}) EXPECT_TRUE(IsCompactStep(name)) << name;
    for (const char* name : {"Connect", "", "LOGON ", "LOG"}) EXPECT_FALSE(IsCompactStep(name)) << name;
}

TEST(FormTestLinesTest, OneLinePerRecordInOrder) {
    // The fields are server handle, client handle, top-window flag, then four signed numbers
    // printed in that order.
    const std::vector<SeamlessWindowView> records{{0x1A2B, 0x3C4D, true, -5, 10, 300, 200},
                                                  {0x10, 0x20, false, 0, 0, 1, 1},
                                                  {0x1122334455, 0x2B, true, 0, 0, 1, 1},
                                                  {-2, 0, false, 0, 0, 1, 1}};
    const std::vector<std::string> lines = FormTestLines(records);
    ASSERT_EQ(lines.size(), 4u);
    // Handles print as upper-case hex without leading zeros, and the flag gives a different label
    // for true and false.
    EXPECT_EQ(lines[0],
              "ServerHandle=1A2B;ClientHandle=3C4D;TopWindow=\xCA\xC7;\xD7\xF3=-5;\xC9\xCF=10;\xD3\xD2=300;\xCF\xC2=200");
    EXPECT_EQ(lines[1], "ServerHandle=10;ClientHandle=20;TopWindow=\xB2\xBB\xCA\xC7;\xD7\xF3=0;\xC9\xCF=0;\xD3\xD2=1;\xCF\xC2=1");
    // All 64 bits of the remote handle.
    EXPECT_EQ(lines[2].rfind("ServerHandle=1122334455;ClientHandle=2B;", 0), 0u) << lines[2];
    // A negative handle prints as its 64-bit two's complement.
    EXPECT_EQ(lines[3].rfind("ServerHandle=FFFFFFFFFFFFFFFE;ClientHandle=0;", 0), 0u) << lines[3];
    EXPECT_TRUE(FormTestLines({}).empty());
}

}  // namespace
