/*
 * Checks that ExpandTypeLibPath lower-cases a registered path and replaces each %SystemRoot%, in
 * any case, with the given root in its own case; an unclosed marker and an empty path come back
 * unchanged.
 */
#include "RdpControlVersion.h"

#include <gtest/gtest.h>

TEST(ExpandTypeLibPathTest, LowerCasesAndReplacesEverySystemRoot) {
    struct Case {
        const char* registered;
        const char* expected;
    };
    const Case cases[] = {
        {"%SystemRoot%\\System32\\MSTSCAX.DLL", "C:\\WINDOWS\\system32\\mstscax.dll"},
        {"C:\\Tools\\Ctl.DLL", "c:\\tools\\ctl.dll"},
        {"%systemroot%\\a;%SYSTEMROOT%\\b", "C:\\WINDOWS\\a;C:\\WINDOWS\\b"},
        {"%systemroot", "%systemroot"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandTypeLibPath(c.registered, "C:\\WINDOWS"), c.expected) << c.registered;
}
