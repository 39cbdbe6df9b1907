/*
 * Checks how client versions are parsed, compared and checked. CheckClientVersion first asks the
 * farm through a callback, and only when that succeeds does it ask the installed-version source
 * and compare the two with CompareClientVersions. The client form is expected to give
 * ClientVersionUnknown for a farm without a host, without asking the installed source.
 */
#include "UnitVersion.h"

#include "ClientDefine.h"
#include "UnitProxyClient.h"

#include <gtest/gtest.h>

namespace {

TEST(UnitVersion, ParsesFourDecimalPieces) {
    struct Case {
        const char* text;
        TClientVersion version;
    };
    // A piece that is not wholly a decimal number, or does not fit, reads as 0, while a leading
    // minus is kept; missing pieces are 0 and a fifth piece is ignored.
    const Case cases[] = {
        {"4.3.2.1", {4, 3, 2, 1}},
        {"4.3", {4, 3, 0, 0}},
        {"4.3.2a.1", {4, 3, 0, 1}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
        {"...", {0, 0, 0, 0}},
        {"-1.99999999999.x.7", {-1, 0, 0, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseVersion(c.text), c.version) << c.text;
}

TEST(UnitVersion, ComparesNumbersNotText) {
    struct Case {
        const char* farm;
        const char* installed;
        int code;
    };
    const Case cases[] = {
        {"5.0.0.0", "4.3.2.1", ClientUpdateRequired},
        {"4.4.0.0", "4.3.9.9", ClientUpdateRequired},
        {"4.3.10.0", "4.3.9.5", ClientReleaseOffered},
        {"4.3.2.5", "4.3.2.1", ClientBuildOffered},
        {"4.3.2.1", "4.3.2.1", ClientUpToDate},
        {"4.2.9.9", "4.3.2.1", ClientUpToDate},
        {"3.9.9.9", "4.0.0.0", ClientUpToDate},
        {"4.3", "4.3.0.0", ClientUpToDate},
        {"", "4.3.2.1", ClientUpToDate},
        {"4.3.2.10", "4.3.2.9", ClientBuildOffered},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareClientVersions(c.farm, c.installed), c.code) << c.farm << " vs " << c.installed;
}

TEST(UnitVersion, InstalledVersionFallsBackToTheDefault) {
    // An absent value and an empty one both give the default.
    EXPECT_EQ(InstalledVersionOf(std::nullopt), "4.3.2.1");
    EXPECT_EQ(InstalledVersionOf(std::string()), "4.3.2.1");
    EXPECT_EQ(InstalledVersionOf(std::string("5.1.0.2")), "5.1.0.2");
}

TEST(UnitVersion, FailedFarmQueryGivesCodeFourWithoutTheInstalledVersion) {
    bool installedAsked = false;
    const InstalledVersionSource installed = [&] {
        installedAsked = true;
        return std::string("4.3.2.1");
    };
    // The query fills in the farm version and returns a status; only 0 counts, so -1 and 3 give
    // the unknown code even though a newer version was written.
    EXPECT_EQ(CheckClientVersion([](std::string& v) { v = "9.0.0.0"; return -1; }, installed), ClientVersionUnknown);
    EXPECT_EQ(CheckClientVersion([](std::string& v) { v = "9.0.0.0"; return 3; }, installed), ClientVersionUnknown);
    EXPECT_FALSE(installedAsked);
    EXPECT_EQ(CheckClientVersion([](std::string& v) { v = "4.3.2.2"; return 0; }, installed), ClientBuildOffered);
    EXPECT_TRUE(installedAsked);

    // A farm without a host is never asked.
    TProxyClient client;
    installedAsked = false;
    EXPECT_EQ(CheckClientVersion(client, TFarm{}, installed), ClientVersionUnknown);
    EXPECT_FALSE(installedAsked);
}

}  // namespace
