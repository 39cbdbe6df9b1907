// Registration values of the connection-file type, the Netscape TYPE
// numbering, farm folder names and the farm proxy reading.
#include "ClientRegister.h"
#include "IniFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(ClientRegister, OpenCommandByProgramName) {
    EXPECT_EQ(KelOpenCommand("C:\\Apps\\kelclient.EXE"), "\"C:\\Apps\\kelclient.EXE\"  \"%1\"");
    EXPECT_EQ(KelOpenCommand("C:\\Apps\\Tarvo.exe"), "\"C:\\Apps\\KelClient.exe\"  \"Tarvo.exe\"  \"%1\"");
    EXPECT_EQ(KelOpenCommand("C:\\Apps\\Other.exe"), std::nullopt);
    EXPECT_EQ(KelOpenCommand("C:\\KelClient.exe\\x.exe"), std::nullopt);
    EXPECT_EQ(KelDefaultIcon("C:\\A B\\KelClient.exe"), "\"C:\\A B\\KelClient.exe\",0");
    EXPECT_EQ(NetscapeViewerCommand("C:\\K.exe"), "\"C:\\K.exe\" \"%1\"");
}

TEST(ClientRegister, EditFlagsLackTheSafeToOpenBit) {
    ASSERT_EQ(kKelEditFlags.size(), 4u);
    EXPECT_EQ(kKelEditFlags[2] & 0x01, 0);
}

struct TypeCase {
    const char* label;
    std::map<std::string, std::string> values;  // name -> data, in name order
    std::optional<std::string> expected;
};

TEST(ClientRegister, NetscapeTypeNumbering) {
    const std::string kel = "application/x-kel";
    const TypeCase cases[] = {
        {"empty key", {}, "TYPE0"},
        {"TYPE0..TYPE4 of others", {{"TYPE0", "a"}, {"TYPE1", "b"}, {"TYPE2", "c"}, {"TYPE3", "d"}, {"TYPE4", "e"}}, "TYPE5"},
        {"already registered", {{"TYPE0", "a"}, {"TYPE1", kel}}, std::nullopt},
        {"registered at TYPE0", {{"TYPE0", kel}, {"TYPE1", "b"}}, std::nullopt},
        {"never overwrites another entry", {{"TYPE1", "a"}, {"TYPE2", "b"}}, "TYPE3"},
        {"other names with TYPE count", {{"ContentTYPE", "x"}, {"TYPE0", "a"}}, "TYPE2"},
        {"our viewer value alone", {{kel, "\"C:\\K.exe\" \"%1\""}}, "TYPE0"},
    };
    for (const TypeCase& c : cases) {
        std::vector<std::string> names;
        for (const auto& [name, value] : c.values) names.push_back(name);
        const auto read = [&](const std::string& name) -> std::optional<std::string> {
            auto it = c.values.find(name);
            return it == c.values.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        EXPECT_EQ(NetscapeTypeValueToWrite(names, read), c.expected) << c.label;
    }
}

TEST(ClientRegister, FarmFolderNames) {
    struct Case {
        const char* address;
        const char* withDefaultPort;
        const char* exact;
    };
    const Case cases[] = {
        {"http://farm:8080", "farm]8080", "farm]8080"},
        {"http://farm", "farm]80", "farm"},
        {"https://farm:443/path/x?y=1", "farm]443", "farm]443"},
        {"farm:81", "farm]81", "farm]81"},
        {"http://..:80", "", ""},
        {"http://a..b", "", ""},
        {"http://a\\b:80", "", ""},
        {"http://a\\..\\..\\x", "", ""},
        {"http://a*b", "", ""},
        {"http://", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FarmFolderNameDefaultPort(c.address), c.withDefaultPort) << c.address;
        EXPECT_EQ(FarmFolderName(c.address), c.exact) << c.address;
    }
}

TEST(ClientRegister, ProxySetFromFarmIni) {
    const TProxySet p = ProxySetFromIni(IniFile::FromText(
        "[ProxySet]\nProxyType=3\nProxyServer=socks.local\nProxyPort=1080\nProxyUser=u\nProxyPwd=p\n"));
    EXPECT_EQ(p.ProxyType, 3);
    EXPECT_EQ(p.ProxyServer, "socks.local");
    EXPECT_EQ(p.ProxyPort, 1080);
    EXPECT_EQ(p.ProxyUser, "u");
    EXPECT_EQ(p.ProxyPwd, "p");

    const TProxySet none = ProxySetFromIni(IniFile::FromText("[Other]\nProxyType=2\n"));
    EXPECT_EQ(none.ProxyType, 0);
    EXPECT_EQ(none.ProxyServer, "");

    const TProxySet cut = ProxySetFromIni(IniFile::FromText("[ProxySet]\nProxyUser=" + std::string(80, 'u') + "\n"));
    EXPECT_EQ(cut.ProxyUser.view().size(), 50u);
}

TEST(ClientRegister, BrowserProxyResolution) {
    TProxySet p;
    p.ProxyType = ProxyBrowser;
    p.ProxyServer = "ignored";
    p.ProxyPort = 1;
    p.ProxyUser = "u";
    p.ProxyPwd = "p";
    TProxySet on = p;
    ResolveBrowserProxy(on, std::make_pair(std::string("proxy.lan"), 3128));
    EXPECT_EQ(on.ProxyType, ProxyHttp);
    EXPECT_EQ(on.ProxyServer, "proxy.lan");
    EXPECT_EQ(on.ProxyPort, 3128);
    EXPECT_EQ(on.ProxyUser, "");
    EXPECT_EQ(on.ProxyPwd, "");

    TProxySet off = p;
    ResolveBrowserProxy(off, std::nullopt);
    EXPECT_EQ(off.ProxyType, ProxyNone);
    EXPECT_EQ(off.ProxyServer, "");
    EXPECT_EQ(off.ProxyPort, 0);
    EXPECT_EQ(off.ProxyUser, "");

    TProxySet socks;
    socks.ProxyType = ProxySocks5;
    socks.ProxyUser = "keep";
    ResolveBrowserProxy(socks, std::make_pair(std::string("proxy.lan"), 3128));
    EXPECT_EQ(socks.ProxyType, ProxySocks5);
    EXPECT_EQ(socks.ProxyUser, "keep");
}

}  // namespace
