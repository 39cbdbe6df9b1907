// The ".kel" registrations in the registry, and the farm proxy read from a
// farm's "Farm.ini" in the per-user data folder.
#include "ClientRegister.h"
#include "Registry.h"
#include "RegistryTrail.h"
#include "UnitRdpClient.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kViewers = "Software\\Netscape\\Netscape Navigator\\Viewers";
constexpr const char* kSuffixes = "Software\\Netscape\\Netscape Navigator\\Suffixes";
constexpr const char* kMimeKey = "MIME\\Database\\Content Type\\application/x-kel";

void RemoveFileType() {
    RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, ".kel");
    RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "Velm_KEL");
    RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, kMimeKey);
}

std::optional<std::string> ReadString(HKEY root, const std::string& path, const std::string& name) {
    return RegistryKey::Open(root, path).ReadString(name);
}

TEST(ClientRegisterWin, FileTypeEntries) {
    RegistryTrail mime(HKEY_CLASSES_ROOT, kMimeKey);
    RemoveFileType();
    const std::string program = "C:\\Kel Apps\\kelclient.exe";
    RegisterFileType("Connection file", program);

    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ".kel", ""), "Velm_KEL");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ".kel", "Content Type"), "application/x-kel");
    const RegistryKey type = RegistryKey::Open(HKEY_CLASSES_ROOT, "Velm_KEL");
    EXPECT_EQ(type.ReadString(""), "Connection file");
    EXPECT_EQ(type.ReadDword("BrowserFlags"), 8u);
    EXPECT_EQ(type.ValueType("EditFlags"), static_cast<DWORD>(REG_BINARY));
    // No "safe to open after download" bit: a browser asks first.
    EXPECT_EQ(type.ReadBinary("EditFlags"), (std::vector<unsigned char>{0, 0, 0, 0}));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Velm_KEL\\DefaultIcon", ""), "\"C:\\Kel Apps\\kelclient.exe\",0");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Velm_KEL\\shell\\Open\\Command", ""),
              "\"C:\\Kel Apps\\kelclient.exe\"  \"%1\"");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kMimeKey, "Extension"), ".kel");

    // Another program name: no open command, the rest still written.
    RemoveFileType();
    RegisterFileType("Connection file", "C:\\Kel Apps\\Renamed.exe");
    EXPECT_TRUE(RegistryKey::Open(HKEY_CLASSES_ROOT, "Velm_KEL\\shell\\Open\\Command").IsOpen());
    EXPECT_FALSE(RegistryKey::Open(HKEY_CLASSES_ROOT, "Velm_KEL\\shell\\Open\\Command").ValueExists(""));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kMimeKey, "Extension"), ".kel");
    RemoveFileType();
}

TEST(ClientRegisterWin, NetscapeEntriesOnlyUnderExistingKeys) {
    // The test prefix has no browser of that family; start from none.
    RegistryKey::DeleteTree(HKEY_CURRENT_USER, "Software\\Netscape");
    const std::string program = "C:\\Kel\\KelClient.exe";

    RegisterNetscapeTypes(program);
    EXPECT_FALSE(RegistryKey::Open(HKEY_CURRENT_USER, "Software\\Netscape").IsOpen());

    {
        RegistryKey viewers = RegistryKey::Create(HKEY_CURRENT_USER, kViewers);
        ASSERT_TRUE(viewers.IsOpen());
        for (int i = 0; i < 5; ++i) viewers.WriteString("TYPE" + std::to_string(i), "application/other" + std::to_string(i));
    }
    RegisterNetscapeTypes(program);
    const RegistryKey viewers = RegistryKey::Open(HKEY_CURRENT_USER, kViewers);
    EXPECT_EQ(viewers.ReadString("application/x-kel"), "\"C:\\Kel\\KelClient.exe\" \"%1\"");
    EXPECT_EQ(viewers.ReadString("TYPE5"), "application/x-kel");
    EXPECT_EQ(viewers.ReadString("TYPE4"), "application/other4");
    EXPECT_FALSE(RegistryKey::Open(HKEY_CURRENT_USER, kSuffixes).IsOpen());

    // A second start finds the entry and adds none.
    RegistryKey::Create(HKEY_CURRENT_USER, kSuffixes);
    RegisterNetscapeTypes(program);
    EXPECT_FALSE(viewers.ValueExists("TYPE6"));
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSuffixes, "application/x-kel"), "kel");

    RegistryKey::DeleteTree(HKEY_CURRENT_USER, "Software\\Netscape");
}

class FarmProxyTest : public testing::Test {
protected:
    void Write(const std::string& folder, const std::string& text) {
        const std::string dir = GetAppDataDir() + folder;
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        std::ofstream(dir + "\\Farm.ini", std::ios::binary) << text;
        folders_.push_back(dir);
    }
    void TearDown() override {
        for (const std::string& dir : folders_) {
            DeleteFileA((dir + "\\Farm.ini").c_str());
            RemoveDirectoryA(dir.c_str());
        }
    }
    std::vector<std::string> folders_;
};

TEST_F(FarmProxyTest, ReadsTheFarmFolderOfEachRule) {
    ASSERT_FALSE(GetAppDataDir().empty());
    Write("kelproxy.test]80", "[ProxySet]\r\nProxyType=4\r\nProxyServer=socks.lan\r\nProxyPort=1080\r\nProxyUser=u\r\nProxyPwd=p\r\n");
    Write("kelproxy.test]8080", "[ProxySet]\r\nProxyType=2\r\nProxyServer=web.lan\r\nProxyPort=3128\r\n");

    // A launch address without a port looks in the ":80" folder...
    const TProxySet launch = ReadFarmProxy("kel://kelproxy.test/app?x=1");
    EXPECT_EQ(launch.ProxyType, 4);
    EXPECT_EQ(launch.ProxyServer, "socks.lan");
    EXPECT_EQ(launch.ProxyUser, "u");
    // ...the connection in the folder of its protocol, host and port.
    const TProxySet connection = TRdpClient::ReadFarmProxy("http://kelproxy.test:8080");
    EXPECT_EQ(connection.ProxyType, 2);
    EXPECT_EQ(connection.ProxyPort, 3128);

    EXPECT_EQ(ReadFarmProxy("http://kelproxy-missing.test:80").ProxyType, 0);
    EXPECT_EQ(ReadFarmProxy("http://..\\kelproxy.test]80").ProxyType, 0);
}

TEST_F(FarmProxyTest, BrowserSettingsResolvedForTheConnectionOnly) {
    Write("kelbrowser.test]80", "[ProxySet]\r\nProxyType=1\r\nProxyServer=x\r\nProxyPort=1\r\nProxyUser=u\r\nProxyPwd=p\r\n");
    EXPECT_EQ(ReadFarmProxy("http://kelbrowser.test:80").ProxyType, 1);

    std::string host;
    int port = 0;
    const bool browser = GetBrowserProxy(host, port);
    const TProxySet resolved = TRdpClient::ReadFarmProxy("http://kelbrowser.test:80");
    EXPECT_EQ(resolved.ProxyType, browser ? 2 : 0);
    EXPECT_EQ(resolved.ProxyServer, browser ? host : "");
    EXPECT_EQ(resolved.ProxyUser, "");
    EXPECT_EQ(resolved.ProxyPwd, "");
}

}  // namespace
