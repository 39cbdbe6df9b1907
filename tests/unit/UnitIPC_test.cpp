/*
 * These tests check two UnitIPC helpers on a client record. MakeSessionKey trims and joins seven
 * values with '|': server IP, port, the encoded domain, user and password, the full-screen mode
 * and the 64-bit flag. That key decides which records share a session. LaunchRequestOf copies the
 * application ID, its length and the file path into a launch request.
 */
#include "UnitIPC.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record as KelClient holds it: decoded logon values, with the connection
// file's encoded text beside them.
TKELFile ClientRecord() {
    TKELFile kel;
    kel.ServerIP = " 10.0.0.5\t";
    kel.ServerPort = 3389;
    kel.Login_domain = "CORP";
    kel.Login_User = "joe";
    kel.Login_PassWord = "secret";
    kel.Encoded.Login_domain = "434F5250";
    kel.Encoded.Login_User = " 6A6F65\r\n";
    kel.Encoded.Login_PassWord = "7365637265743D";
    kel.Screen_FULL = 3;
    kel.x64 = 1;
    return kel;
}

}  // namespace

TEST(ClientSessionKey, NamesTheSessionByServerEncodedLogonDisplayModeAnd64Bit) {
    const TKELFile kel = ClientRecord();
    // The key uses the encoded logon text, never the decoded Login_* values.
    EXPECT_EQ(UnitIPC::MakeSessionKey(kel), "10.0.0.5|3389|434F5250|6A6F65|7365637265743D|3|1");

    // Each of the seven values parts sessions; the application does not.
    TKELFile other = kel;
    other.App_ID = "APP0099";
    other.OpenFilePath = "\\\\tsclient\\D\\a.doc";
    EXPECT_EQ(UnitIPC::MakeSessionKey(other), UnitIPC::MakeSessionKey(kel));
    const auto differs = [&](auto change) {
        TKELFile changed = kel;
        change(changed);
        return UnitIPC::MakeSessionKey(changed) != UnitIPC::MakeSessionKey(kel);
    };
    EXPECT_TRUE(differs([](TKELFile& k) { k.ServerIP = "10.0.0.6"; }));
    EXPECT_TRUE(differs([](TKELFile& k) { k.ServerPort = 3390; }));
    EXPECT_TRUE(differs([](TKELFile& k) { k.Encoded.Login_domain = "44"; }));
    EXPECT_TRUE(differs([](TKELFile& k) { k.Encoded.Login_User = "6A6F66"; }));
    EXPECT_TRUE(differs([](TKELFile& k) { k.Encoded.Login_PassWord = "73"; }));
    EXPECT_TRUE(differs([](TKELFile& k) { k.Screen_FULL = 0; }));
    EXPECT_TRUE(differs([](TKELFile& k) { k.x64 = 0; }));
}

TEST(ClientSessionKey, LaunchRequestCarriesApplicationAndSessionPath) {
    TKELFile kel = ClientRecord();
    kel.App_ID = "APP0042";
    kel.OpenFilePath = "\\\\tsclient\\D\\Docs\\a.doc";
    const TLaunchRequest request = LaunchRequestOf(kel);
    EXPECT_EQ(request.App_ID.str(), "APP0042");
    EXPECT_EQ(request.Path.str(), "\\\\tsclient\\D\\Docs\\a.doc");
    // AppIdLength is the character count of App_ID: "APP0042" gives 7.
    EXPECT_EQ(request.AppIdLength, 7);

    kel.OpenFilePath = "";
    // An empty path passes through as empty.
    EXPECT_EQ(LaunchRequestOf(kel).Path.str(), "");
}
