// The farm store in a scratch data folder, with a stand-in for the user's
// data protection whose sealed form is predictable.
#include "UnitFarm.h"

#include "Encoding.h"
#include "IniFile.h"
#include "Md5.h"
#include "ScratchFolder.h"
#include "SecretStore.h"
#include "TestSeal.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds a password farm (AuthType 0) with every stored field except AuthFlag and PIN set to a
// non-default value, so a round trip that drops or swaps a field fails; PassWord holds an MD5 hex
// digest, the form the store keeps.
TFarm PasswordFarm() {
    TFarm farm;
    farm.FarmName = "Lab";
    farm.FarmProtocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = 80;
    farm.AuthType = 0;
    farm.UserName = "alice";
    farm.PassWord = Md5Hex("secret");
    farm.PwdPolicy = "6,n,y,n,n";
    farm.DefaultAppID = "APP00000012";
    farm.ConnectType = 1;
    farm.ProxySet.ProxyType = ProxyHttp;
    farm.ProxySet.ProxyServer = "proxy.lan";
    farm.ProxySet.ProxyPort = 3128;
    farm.ProxySet.ProxyUser = "bob";
    farm.ProxySet.ProxyPwd = "proxy-pw";
    return farm;
}

// Compares only the values the farm file carries; SessionType, AutoLogin, PIN, CRC and
// ClientLogoURL are left to each test, because their load rules differ by case.
void ExpectSameStoredFields(const TFarm& loaded, const TFarm& saved) {
    EXPECT_EQ(loaded.FarmName, saved.FarmName);
    EXPECT_EQ(loaded.FarmProtocol, saved.FarmProtocol);
    EXPECT_EQ(loaded.FarmHost, saved.FarmHost);
    EXPECT_EQ(loaded.FarmPort, saved.FarmPort);
    EXPECT_EQ(loaded.AuthType, saved.AuthType);
    EXPECT_EQ(loaded.UserName, saved.UserName);
    EXPECT_EQ(loaded.PassWord, saved.PassWord);
    EXPECT_EQ(loaded.PwdPolicy, saved.PwdPolicy);
    EXPECT_EQ(loaded.AuthFlag, saved.AuthFlag);
    EXPECT_EQ(loaded.DefaultAppID, saved.DefaultAppID);
    EXPECT_EQ(loaded.ConnectType, saved.ConnectType);
    EXPECT_EQ(loaded.ProxySet.ProxyType, saved.ProxySet.ProxyType);
    EXPECT_EQ(loaded.ProxySet.ProxyServer, saved.ProxySet.ProxyServer);
    EXPECT_EQ(loaded.ProxySet.ProxyPort, saved.ProxySet.ProxyPort);
    EXPECT_EQ(loaded.ProxySet.ProxyUser, saved.ProxySet.ProxyUser);
    EXPECT_EQ(loaded.ProxySet.ProxyPwd, saved.ProxySet.ProxyPwd);
}

// Each test gets a fresh scratch folder as the store's data folder and a TestSeal to seal secrets
// with; dataFolder is built from folder and store from dataFolder and seal, so these members must
// stay declared in this order.
class FarmStoreTest : public testing::Test {
protected:
    // Gives the exact text the store should write for a secret: the sealed-secret marker, then the
    // Base64 of the seal's output; it dereferences Protect's result, so it holds only while the
    // seal succeeds.
    std::string Sealed(std::string_view secret) const {
        return std::string(SealedSecretMarker) + Base64Encode(*seal.Protect(secret));
    }
    std::string FarmsIniText() const { return ScratchFolder::Read(store.FarmsIniPath()); }
    std::string FarmIniText(std::string_view address) const { return ScratchFolder::Read(store.FarmIniPath(address)); }
    void WriteFarmIni(std::string_view folderName, std::string_view text) const {
        folder.Write(std::filesystem::path(std::string(folderName)) / "Farm.ini", text);
    }
    // Counts the top-level entries of the data folder, so a test can prove that a refused call
    // made neither a file nor a farm folder.
    std::size_t EntriesInDataFolder() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++n;
        return n;
    }

    ScratchFolder folder;
    TestSeal seal;
    std::string dataFolder = folder.File("");  // ends in the separator, as GetAppDataDir's does
    TFarmStore store{dataFolder, seal};
};

// Checks the saved bytes exactly: CRLF line ends, a blank line after each section, and secrets
// written only in sealed form.
TEST_F(FarmStoreTest, SavedFilesHoldTheKnownTextWithSecretsSealed) {
    const TFarm farm = PasswordFarm();
    ASSERT_TRUE(store.SaveFarm(farm));

    EXPECT_EQ(FarmsIniText(), "[Farms]\r\nFarmList=http://127.0.0.1:80\r\n\r\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "127.0.0.1]80" / "Farm.ini"));
    // UserName and PwdPolicy are written as hex text, PassWord and ProxyPwd sealed, ProxyUser
    // plain, and the unset AuthFlag and PIN as empty keys; ProxyType holds ProxyHttp as a number.
    const std::string expected =
        "[Farm]\r\n"
        "FarmName=Lab\r\n"
        "FarmProtocol=http\r\n"
        "FarmHost=127.0.0.1\r\n"
        "FarmPort=80\r\n"
        "AuthType=0\r\n"
        "UserName=616C696365\r\n"
        "PassWord=" + Sealed(Md5Hex("secret")) + "\r\n"
        "PwdPolicy=362C6E2C792C6E2C6E\r\n"
        "AuthFlag=\r\n"
        "DefaultAppID=APP00000012\r\n"
        "ConnectType=1\r\n"
        "PIN=\r\n"
        "\r\n"
        "[ProxySet]\r\n"
        "ProxyType=2\r\n"
        "ProxyServer=proxy.lan\r\n"
        "ProxyPort=3128\r\n"
        "ProxyUser=bob\r\n"
        "ProxyPwd=" + Sealed("proxy-pw") + "\r\n"
        "\r\n";
    EXPECT_EQ(FarmIniText("http://127.0.0.1:80"), expected);
}

TEST_F(FarmStoreTest, SavedFarmLoadsBackPerAuthenticationType) {
    struct Case {
        std::int32_t authType;
        const char* pin;
        bool pinLoaded;
    };
    // Only AuthType 1 loads the PIN back; for 0 and 3 the loaded record keeps the PIN it already
    // had.
    const Case cases[] = {{0, "", false}, {1, "MTIzNA==", true}, {3, "", false}};
    for (const Case& c : cases) {
        TFarm farm = PasswordFarm();
        // A distinct host per case, such as "farm1.lan", gives each case its own farm file, so no
        // case reads the one before it.
        farm.FarmHost = "farm" + std::to_string(c.authType) + ".lan";
        farm.AuthType = c.authType;
        farm.AuthFlag = "flag";
        farm.PIN = c.pin;
        ASSERT_TRUE(store.SaveFarm(farm));

        TFarm loaded;
        // A value the file cannot produce, so the check below can tell whether LoadFarm wrote PIN
        // at all.
        loaded.PIN = "before";
        loaded.CRC = "kept";  // a field the file does not carry
        ASSERT_TRUE(store.LoadFarm(loaded, FarmAddress(farm)));
        ExpectSameStoredFields(loaded, farm);
        EXPECT_EQ(loaded.PIN, c.pinLoaded ? c.pin : "before") << c.authType;
        EXPECT_EQ(loaded.CRC, "kept");
    }
}

TEST_F(FarmStoreTest, SessionTypeAndAutoLoginComeFromTheFileNotTheRecord) {
    // Written before the save; SaveFarm writes no SessionType or AutoLogin key, so these values
    // outlast it, and the record's 3 and false never reach the file.
    WriteFarmIni("127.0.0.1]80", "[Farm]\r\nSessionType=7\r\nAutoLogin=1\r\n");
    TFarm farm = PasswordFarm();
    farm.SessionType = 3;
    farm.AutoLogin = false;
    ASSERT_TRUE(store.SaveFarm(farm));
    TFarm loaded;
    ASSERT_TRUE(store.LoadFarm(loaded, "http://127.0.0.1:80"));
    EXPECT_EQ(loaded.SessionType, 7);
    EXPECT_TRUE(loaded.AutoLogin);
}

// For AuthType 2, PassWord and AuthFlag are written as empty keys while the PIN is still sealed.
TEST_F(FarmStoreTest, IKeyFarmKeepsNoChallengeOrResponse) {
    TFarm farm = PasswordFarm();
    farm.AuthType = 2;
    farm.PassWord = "token-response";
    farm.AuthFlag = "1A2B";
    farm.PIN = "MTIzNA==";
    ASSERT_TRUE(store.SaveFarm(farm));

    const IniFile written = IniFile::FromText(FarmIniText(FarmAddress(farm)));
    // The "missing" default tells an empty key from an absent one: the key has to be present and
    // empty.
    EXPECT_EQ(written.ReadString("Farm", "PassWord", "missing"), "");
    EXPECT_EQ(written.ReadString("Farm", "AuthFlag", "missing"), "");
    EXPECT_EQ(written.ReadString("Farm", "PIN"), Sealed("MTIzNA=="));

    // Even a file that still holds them from before loads without them.
    WriteFarmIni("127.0.0.1]80", "[Farm]\r\nFarmHost=127.0.0.1\r\nAuthType=2\r\nUserName=41\r\nPassWord=4142\r\n"
                                 "PwdPolicy=43\r\nAuthFlag=1A2B\r\nPIN=MTIzNA==\r\n");
    // Starting from a full record shows that the load clears these fields rather than leaving
    // earlier values in place.
    TFarm loaded = PasswordFarm();
    ASSERT_TRUE(store.LoadFarm(loaded, FarmAddress(farm)));
    EXPECT_EQ(loaded.UserName, "");
    EXPECT_EQ(loaded.PassWord, "");
    EXPECT_EQ(loaded.PwdPolicy, "");
    EXPECT_EQ(loaded.AuthFlag, "");
    // An unsealed PIN left in the file loads as written, the same way old plain files load.
    EXPECT_EQ(loaded.PIN, "MTIzNA==");
}

// With no farm file, LoadFarm still succeeds: stored fields, SessionType and AutoLogin reset to
// defaults, the farm folder is created, and fields the file never carries are left alone.
TEST_F(FarmStoreTest, MissingFileGivesDefaultsAndMakesTheFarmFolder) {
    TFarm farm = PasswordFarm();
    farm.ClientLogoURL = "kept";
    ASSERT_TRUE(store.LoadFarm(farm, "http://new.lan:8080"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "new.lan]8080"));
    ExpectSameStoredFields(farm, [] {
        TFarm defaults;
        // The only stored field whose default is not a zero value.
        defaults.DefaultAppID = "APP00000000";
        return defaults;
    }());
    EXPECT_EQ(farm.SessionType, 0);
    EXPECT_FALSE(farm.AutoLogin);
    EXPECT_EQ(farm.ClientLogoURL, "kept");
}

// Old files with unsealed secrets still load: a PassWord kept as the hex of the digest decodes
// back to the digest, an empty DefaultAppID falls back to "APP00000000", and a plain ProxyPwd
// loads as written.
TEST_F(FarmStoreTest, OldPlainFilesStillLoad) {
    WriteFarmIni("old.lan]80",
                 "[Farm]\r\nFarmName=Old\r\nFarmProtocol=http\r\nFarmHost=old.lan:9090\r\nFarmPort=80\r\n"
                 "AuthType=1\r\nUserName=626F62\r\nPassWord=" + HexEncode(Md5Hex("pw")) + "\r\n"
                 "PwdPolicy=ZZ\r\nAuthFlag=f\r\nDefaultAppID=\r\nPIN=MTIzNA==\r\n"
                 "[ProxySet]\r\nProxyType=3\r\nProxyServer=socks.lan\r\nProxyPort=1080\r\nProxyUser=u\r\n"
                 "ProxyPwd=plain-pw\r\n");
    TFarm farm;
    ASSERT_TRUE(store.LoadFarm(farm, "http://old.lan:80"));
    EXPECT_EQ(farm.FarmName, "Old");
    EXPECT_EQ(farm.FarmHost, "old.lan");  // the port comes only from FarmPort
    EXPECT_EQ(farm.UserName, "bob");
    EXPECT_EQ(farm.PassWord, Md5Hex("pw"));
    EXPECT_EQ(farm.PwdPolicy, "");  // a damaged hex text decodes up to the damage
    EXPECT_EQ(farm.AuthFlag, "f");
    EXPECT_EQ(farm.DefaultAppID, "APP00000000");
    EXPECT_EQ(farm.PIN, "MTIzNA==");
    EXPECT_EQ(farm.ProxySet.ProxyType, 3);
    EXPECT_EQ(farm.ProxySet.ProxyPwd, "plain-pw");
}

// AuthType 1 with a PIN, so every secret field is written, and the sealed text is searched for
// each one in plain form.
TEST_F(FarmStoreTest, SecretsNeverReachTheFileInTheClear) {
    TFarm farm = PasswordFarm();
    farm.AuthType = 1;
    farm.PIN = "MTIzNA==";
    ASSERT_TRUE(store.SaveFarm(farm));
    const std::string sealedText = FarmIniText(FarmAddress(farm));
    // The hex form is searched too, since UserName and PwdPolicy are written as hex and a plain
    // search would miss a password written that way.
    for (const std::string& secret : {farm.PassWord.str(), HexEncode(farm.PassWord), farm.PIN, std::string("proxy-pw")})
        EXPECT_EQ(sealedText.find(secret), std::string::npos) << secret;

    // Where protection fails the secrets are dropped, not written plain.
    BrokenSeal broken;
    // A second store on the same folder overwrites the same farm file; its keys stay present but
    // hold nothing.
    const TFarmStore unprotected(dataFolder, broken);
    ASSERT_TRUE(unprotected.SaveFarm(farm));
    const IniFile written = IniFile::FromText(FarmIniText(FarmAddress(farm)));
    EXPECT_EQ(written.ReadString("Farm", "PassWord", "missing"), "");
    EXPECT_EQ(written.ReadString("Farm", "PIN", "missing"), "");
    EXPECT_EQ(written.ReadString("ProxySet", "ProxyPwd", "missing"), "");
}

// A marked value that the seal cannot open loads empty, whether it holds a foreign blob or only
// the marker with nothing after it; AuthType 1 makes the PIN get read at all.
TEST_F(FarmStoreTest, SealedValuesThatCannotBeOpenedLoadEmpty) {
    const std::string foreign = std::string(SealedSecretMarker) + Base64Encode("not our blob");
    WriteFarmIni("x.lan]80", "[Farm]\r\nAuthType=1\r\nPassWord=" + foreign + "\r\nPIN=" + foreign +
                                 "\r\n[ProxySet]\r\nProxyPwd=" + std::string(SealedSecretMarker) + "\r\n");
    TFarm farm = PasswordFarm();
    ASSERT_TRUE(store.LoadFarm(farm, "http://x.lan:80"));
    EXPECT_EQ(farm.PassWord, "");
    EXPECT_EQ(farm.PIN, "");
    EXPECT_EQ(farm.ProxySet.ProxyPwd, "");
}

// Line breaks are removed from written values, so a value can add no key or section of its own.
TEST_F(FarmStoreTest, LineBreaksAreStrippedFromWrittenValues) {
    TFarm farm = PasswordFarm();
    farm.FarmName = "La\r\nb";
    farm.AuthFlag = "f\n[ProxySet]";
    farm.DefaultAppID = "APP1\rProxyType=0";
    farm.ProxySet.ProxyServer = "proxy\r\nProxyPort=1";
    farm.ProxySet.ProxyUser = "bo\nb";
    ASSERT_TRUE(store.SaveFarm(farm));

    const IniFile written = IniFile::FromText(FarmIniText(FarmAddress(farm)));
    // The same 12 and 5 keys as in the first test's expected text, so none of the embedded
    // "[ProxySet]", "ProxyType=0" or "ProxyPort=1" became an entry.
    EXPECT_EQ(written.ReadSection("Farm").size(), 12u);
    EXPECT_EQ(written.ReadSection("ProxySet").size(), 5u);
    TFarm loaded;
    ASSERT_TRUE(store.LoadFarm(loaded, FarmAddress(farm)));
    // "La\r\nb" comes back as "Lab": the break characters are dropped and the text on both sides
    // is joined.
    EXPECT_EQ(loaded.FarmName, "Lab");
    EXPECT_EQ(loaded.AuthFlag, "f[ProxySet]");
    EXPECT_EQ(loaded.DefaultAppID, "APP1ProxyType=0");
    EXPECT_EQ(loaded.ProxySet.ProxyServer, "proxyProxyPort=1");
    // The saved port is kept; "ProxyPort=1" survives only as part of the server value.
    EXPECT_EQ(loaded.ProxySet.ProxyPort, 3128);
    EXPECT_EQ(loaded.ProxySet.ProxyUser, "bob");
}

// Letter case and a port of -1 are still Usable, and the port may be left out; an empty host in
// any form is NoHost; a missing "://", runs of dots, slashes, blanks, control characters, a path
// after the port, or a non-numeric or empty port are Refused.
TEST(FarmAddress, CheckJudgesProtocolHostAndPort) {
    struct Case {
        const char* address;
        FarmAddressCheck check;
    };
    const Case cases[] = {
        {"http://127.0.0.1:80", FarmAddressCheck::Usable},
        {"HTTPS://Farm.Example:-1", FarmAddressCheck::Usable},
        {"http://farm", FarmAddressCheck::Usable},
        {"", FarmAddressCheck::NoHost},
        {"://:0", FarmAddressCheck::NoHost},
        {"http://:80", FarmAddressCheck::NoHost},
        {"http://", FarmAddressCheck::NoHost},
        {"farm:80", FarmAddressCheck::Refused},
        {"http://..:80", FarmAddressCheck::Refused},
        {"http://a..b:80", FarmAddressCheck::Refused},
        {"http://a\\b:80", FarmAddressCheck::Refused},
        {"http://a/b:80", FarmAddressCheck::Refused},
        {"http://a b:80", FarmAddressCheck::Refused},
        {"http://a\tb:80", FarmAddressCheck::Refused},
        {"http://ab:80\r\n", FarmAddressCheck::Refused},
        {"ht tp://ab:80", FarmAddressCheck::Refused},
        {"h\\..://ab:80", FarmAddressCheck::Refused},
        {"http://ab:80/../x", FarmAddressCheck::Refused},
        {"http://ab:8x", FarmAddressCheck::Refused},
        {"http://ab:", FarmAddressCheck::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckFarmAddress(c.address), c.check) << c.address;
}

TEST_F(FarmStoreTest, UnusableAddressesWriteNothing) {
    // Refused hosts and the empty host alike make SaveFarm and SetAutoFarm return false without
    // writing anything.
    const char* hosts[] = {"..", "a\\..\\b", "a/b", "a b", "a\x01", ""};
    for (const char* host : hosts) {
        TFarm farm = PasswordFarm();
        farm.FarmHost = host;
        EXPECT_FALSE(store.SaveFarm(farm)) << host;
        EXPECT_FALSE(store.SetAutoFarm("http://" + std::string(host) + ":80", true)) << host;
    }
    TFarm badProtocol = PasswordFarm();
    // A protocol that could climb out of the data folder is refused in the same way as a host.
    badProtocol.FarmProtocol = "..\\x";
    EXPECT_FALSE(store.SaveFarm(badProtocol));
    // A failed logon with no farm at all records no auto-logon farm.
    EXPECT_FALSE(store.SetAutoFarm(FarmAddress(TFarm{}), false));
    EXPECT_FALSE(store.SetAutoFarm("://:0", false));
    // None of the calls above created a file or folder.
    EXPECT_EQ(EntriesInDataFolder(), 0u);

    TFarm farm = PasswordFarm();
    // A Refused address makes LoadFarm return false and leaves the record as it was.
    EXPECT_FALSE(store.LoadFarm(farm, "http://..\\..:80"));
    EXPECT_EQ(farm.FarmName, "Lab");  // untouched
    // A NoHost address loads the defaults and returns true, but creates no folder for it.
    ASSERT_TRUE(store.LoadFarm(farm, "http://:80"));
    EXPECT_EQ(farm.FarmName, "");
    EXPECT_EQ(farm.DefaultAppID, "APP00000000");
    EXPECT_EQ(EntriesInDataFolder(), 0u);
}

// LoadFarmList returns false and leaves both outputs untouched when there is no list, even if an
// AutoFarm address is set; once there is a list, it replaces the caller's contents.
TEST_F(FarmStoreTest, FarmListAppendsInOrderAndIgnoresLetterCase) {
    std::vector<std::string> list{"caller's"};
    std::string autoAddress = "caller's";
    EXPECT_FALSE(store.LoadFarmList(list, autoAddress));
    folder.Write("Farms.ini", "[AutoFarm]\r\nAddress=http://b.lan:80\r\n");
    EXPECT_FALSE(store.LoadFarmList(list, autoAddress));
    EXPECT_EQ(list, std::vector<std::string>{"caller's"});
    EXPECT_EQ(autoAddress, "caller's");

    TFarm a = PasswordFarm();
    a.FarmHost = "a.lan";
    TFarm b = PasswordFarm();
    b.FarmHost = "b.lan";
    ASSERT_TRUE(store.SaveFarm(a));
    ASSERT_TRUE(store.SaveFarm(b));
    const std::string before = FarmsIniText();
    TFarm upper = a;
    upper.FarmProtocol = "HTTP";
    upper.FarmHost = "A.LAN";
    ASSERT_TRUE(store.SaveFarm(upper));
    // An address that differs only in letter case counts as already listed, so Farms.ini is not
    // even rewritten.
    EXPECT_EQ(FarmsIniText(), before);

    ASSERT_TRUE(store.LoadFarmList(list, autoAddress));
    EXPECT_EQ(list, (std::vector<std::string>{"http://a.lan:80", "http://b.lan:80"}));
    // The AutoFarm address written before the saves is still there after them.
    EXPECT_EQ(autoAddress, "http://b.lan:80");

    // Clearing empties the list and the AutoFarm keys but keeps the farm folders, and after that
    // the order of the saves sets the order of the list.
    ASSERT_TRUE(store.ClearFarmList());
    const IniFile cleared = IniFile::FromText(FarmsIniText());
    EXPECT_EQ(cleared.ReadString("Farms", "FarmList", "missing"), "");
    EXPECT_EQ(cleared.ReadString("AutoFarm", "Address", "missing"), "");
    EXPECT_EQ(cleared.ReadString("AutoFarm", "FarmName", "missing"), "");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a.lan]80"));
    ASSERT_TRUE(store.SaveFarm(b));
    ASSERT_TRUE(store.SaveFarm(a));
    ASSERT_TRUE(store.LoadFarmList(list, autoAddress));
    EXPECT_EQ(list, (std::vector<std::string>{"http://b.lan:80", "http://a.lan:80"}));
}

TEST_F(FarmStoreTest, ListedEntriesThatNeedQuotesSurviveAnAppend) {
    // List entries are comma-separated; an entry holding a blank or a quote is put in double
    // quotes, with any inner quote doubled.
    folder.Write("Farms.ini", "[Farms]\r\nFarmList=\"odd entry\",\"say \"\"hi\"\"\",http://a.lan:80\r\n");
    TFarm b = PasswordFarm();
    b.FarmHost = "b.lan";
    ASSERT_TRUE(store.SaveFarm(b));
    std::vector<std::string> list;
    std::string autoAddress;
    ASSERT_TRUE(store.LoadFarmList(list, autoAddress));
    // Rewriting the list to append b keeps the quoted entries as they were.
    EXPECT_EQ(list, (std::vector<std::string>{"odd entry", "say \"hi\"", "http://a.lan:80", "http://b.lan:80"}));
}

TEST_F(FarmStoreTest, AutoFarmSwitchOverridesTheFarmsOwn) {
    TFarm farm = PasswordFarm();
    ASSERT_TRUE(store.SaveFarm(farm));
    // SetAutoFarm records the address in [AutoFarm] with AutoLogin written as "1".
    ASSERT_TRUE(store.SetAutoFarm("http://127.0.0.1:80", true));
    const IniFile farms = IniFile::FromText(FarmsIniText());
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoLogin"), "1");

    TFarm loaded;
    // LoadAutoFarm loads the farm at the recorded address and takes AutoLogin from Farms.ini, not
    // from the farm's own file.
    ASSERT_TRUE(store.LoadAutoFarm(loaded));
    ExpectSameStoredFields(loaded, farm);
    EXPECT_TRUE(loaded.AutoLogin);

    ASSERT_TRUE(store.SetAutoFarm("http://127.0.0.1:80", false));
    ASSERT_TRUE(store.LoadAutoFarm(loaded));
    EXPECT_FALSE(loaded.AutoLogin);
}

// A stored auto-logon whose farm is gone: the failed logon that follows
// must switch it off, or every start tries again.
TEST_F(FarmStoreTest, AnAddressWithoutHostSwitchesAStoredAutoLogonOff) {
    // An AutoFarm section with AutoLogin switched on but no address.
    folder.Write("Farms.ini", "[AutoFarm]\r\nAddress=\r\nAutoLogin=1\r\nAutoShowBoard=0\r\n");
    TFarm loaded;
    ASSERT_TRUE(store.LoadAutoFarm(loaded));
    ASSERT_TRUE(loaded.AutoLogin);

    // The call returns false because there is no host, yet it still writes AutoLogin "0", keeps
    // Address empty and leaves AutoShowBoard as it was.
    EXPECT_FALSE(store.SetAutoFarm(FarmAddress(loaded), false));
    const IniFile farms = IniFile::FromText(FarmsIniText());
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoLogin"), "0");
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address", "missing"), "");
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoShowBoard"), "0");
    ASSERT_TRUE(store.LoadAutoFarm(loaded));
    EXPECT_FALSE(loaded.AutoLogin);
    // Never switched on for no farm either.
    EXPECT_FALSE(store.SetAutoFarm("://:0", true));
    ASSERT_TRUE(store.LoadAutoFarm(loaded));
    EXPECT_FALSE(loaded.AutoLogin);
}

TEST_F(FarmStoreTest, AutoFarmFailuresGiveAZeroRecord) {
    // No auto-logon farm at all: the defaults, and no folder for it.
    TFarm farm = PasswordFarm();
    // With no Farms.ini, LoadAutoFarm succeeds with the defaults and creates nothing.
    ASSERT_TRUE(store.LoadAutoFarm(farm));
    EXPECT_EQ(farm.FarmHost, "");
    EXPECT_EQ(farm.DefaultAppID, "APP00000000");
    EXPECT_EQ(EntriesInDataFolder(), 0u);

    // A Refused address makes LoadAutoFarm return false with a zero record: even DefaultAppID is
    // empty, and AutoLogin is false although the file says 1.
    folder.Write("Farms.ini", "[AutoFarm]\r\nAddress=http://..\\..\\x:80\r\nAutoLogin=1\r\n");
    farm = PasswordFarm();
    EXPECT_FALSE(store.LoadAutoFarm(farm));
    EXPECT_EQ(farm.FarmName, "");
    EXPECT_EQ(farm.DefaultAppID, "");
    EXPECT_FALSE(farm.AutoLogin);

    // A "Farms.ini" that exists but cannot be read.
    std::filesystem::remove(folder.path() / "Farms.ini");
    // A folder named Farms.ini makes LoadAutoFarm return false with a zero record, while
    // LoadFarmList throws runtime_error.
    std::filesystem::create_directory(folder.path() / "Farms.ini");
    farm = PasswordFarm();
    EXPECT_FALSE(store.LoadAutoFarm(farm));
    EXPECT_EQ(farm.FarmName, "");
    std::vector<std::string> list;
    std::string autoAddress;
    EXPECT_THROW(store.LoadFarmList(list, autoAddress), std::runtime_error);
}

TEST(FarmStore, FileErrorsReachTheCaller) {
    ScratchFolder folder;
    TestSeal seal;
    const TFarm farm = PasswordFarm();
    // The data folder path ends in a separator, as in the fixture, but names a folder that does
    // not exist.
    const TFarmStore missing(folder.File("gone") + std::string(1, std::filesystem::path::preferred_separator), seal);
    // Of a kind the agent tells the user about, who can mend the folder.
    EXPECT_THROW(missing.SaveFarm(farm), DataFolderWriteError);
    EXPECT_THROW(missing.SetAutoFarm("http://a.lan:80", true), DataFolderWriteError);
    EXPECT_THROW(missing.ClearFarmList(), DataFolderWriteError);
    // The list writer fails the same way when there is no AutoFarm address.
    EXPECT_THROW(missing.ReplaceFarmList({"http://a.lan:80"}, std::nullopt), DataFolderWriteError);

    // Without a data folder nothing may land in the current directory.
    const TFarmStore none("", seal);
    // With an empty data folder path the save throws instead of writing relative to the current
    // directory.
    EXPECT_THROW(none.SaveFarm(farm), std::runtime_error);
    TFarm loaded = farm;
    // The auto-logon load fails quietly and clears the record.
    EXPECT_FALSE(none.LoadAutoFarm(loaded));
    EXPECT_EQ(loaded.FarmName, "");
}

}  // namespace
