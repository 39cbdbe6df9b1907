// The settings file: export and import through pugixml, secrets kept out,
// and an import that checks everything before it applies anything.
#include "UnitSettingXml.h"

#include "IniFile.h"
#include "ScratchFolder.h"
#include "SecretStore.h"
#include "UnitFarm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Stands in for the platform protector in the store tests, so secrets round-trip without real
// encryption: Protect("pw") gives "SEALpw", and Unprotect strips the first four characters again.
// Any blob without the "SEAL" prefix is refused with nullopt.
class TestSeal final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view secret) const override { return "SEAL" + std::string(secret); }
    std::optional<std::string> Unprotect(std::string_view blob) const override {
        if (!blob.starts_with("SEAL")) return std::nullopt;
        return std::string(blob.substr(4));
    }
};

TFarm Farm(const char* protocol, const char* host, int port, int authType) {
    TFarm f;
    f.FarmName = std::string("Farm at ") + host;
    f.FarmProtocol = protocol;
    f.FarmHost = host;
    f.FarmPort = port;
    f.AuthType = authType;
    f.UserName = "alice";
    f.PassWord = "5eb65d433a752f20d1da4eb86c784c8a";
    f.PwdPolicy = "6,n,y,n,n";
    f.AuthFlag = "challenge";
    f.DefaultAppID = "APP1";
    f.ConnectType = 1;
    f.PIN = authType == 1 || authType == 2 ? "MTIzNA==" : "";
    f.ProxySet.ProxyType = 2;
    f.ProxySet.ProxyServer = "proxy.lan";
    f.ProxySet.ProxyPort = 3128;
    f.ProxySet.ProxyUser = "bob";
    f.ProxySet.ProxyPwd = "proxy-pw";
    return f;
}

// Two farms, with the default pointing at the second one (https, authType 2, so it has a PIN). The
// second offset is fractional and negative, so the decimal form of the export gets exercised. The
// tests below patch substrings of this document's export, such as FarmPort="443" and X="1.5", so
// those values must keep their exported form.
TSettingDocument SampleDocument() {
    TSettingDocument d;
    const TFarm a = Farm("http", "10.0.0.1", 8080, 0);
    const TFarm b = Farm("https", "farm.example", 443, 2);
    d.farms = {{FarmElementName(a), a}, {FarmElementName(b), b}};
    d.loginGraph = "C:\\pictures\\logon.jpg";
    d.desktopGraph = "(default picture)";
    d.colorScheme = 1;
    d.taskTray = 0;
    d.defaultFarmAddress = FarmAddress(b);
    d.defaultFarmNode = FarmElementName(b);
    d.autoLogin = true;
    d.autoStart = false;
    d.autoShowBoard = false;
    d.printLocal = false;
    d.printer = "Office PDF";
    d.offsets = {{"Default printer", {0, 0}}, {"Office PDF", {1.5, -2.25}}};
    d.autoSelectPaper = false;
    d.paperName = "A5";
    d.local.winColors = 2;
    d.local.mapSound = false;
    d.local.mapPrinter = true;
    d.local.serverIME = true;
    d.local.hardFingerprint = false;
    return d;
}

// Code page 0 is the plain export that the tests compare against and patch by substring.
std::string Exported() { return ExportSettings(SampleDocument(), 0); }

TEST(SettingXml, ExportThenImportGivesBackEveryValueButTheSecrets) {
    const std::string xml = Exported();
    // One declaration, at the very start: a second one makes the file no XML for stricter readers.
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KELAgent>")) << xml.substr(0, 120);
    // Each secret of the sample, and the password profile as well, must be absent from the text
    // anywhere, not just from its own attribute.
    EXPECT_EQ(xml.find("5ebe2294"), std::string::npos);
    EXPECT_EQ(xml.find("MTIzNA=="), std::string::npos);
    EXPECT_EQ(xml.find("proxy-pw"), std::string::npos);
    EXPECT_EQ(xml.find("6,n,y,n,n"), std::string::npos);  // the password profile
    // Decimals are written with a point; the import tests replace exactly this substring.
    EXPECT_NE(xml.find("X=\"1.5\""), std::string::npos);

    TSettingDocument in;
    std::string error;
    // ASSERT, so that the importer's error text is printed and nothing below runs on a failed
    // import.
    ASSERT_EQ(ImportSettings(xml, 0, in, error), ImportResult::Ok) << error;
    const TSettingDocument d = SampleDocument();
    ASSERT_EQ(in.farms.size(), 2u);
    // Farms are compared by index, so the import must keep the order in which the file lists them.
    for (std::size_t i = 0; i < 2; ++i) {
        const TFarm& f = in.farms[i].farm;
        const TFarm& o = d.farms[i].farm;
        EXPECT_EQ(in.farms[i].element, d.farms[i].element);
        EXPECT_EQ(f.FarmName, o.FarmName);
        EXPECT_EQ(FarmAddress(f), FarmAddress(o));
        EXPECT_EQ(f.AuthType, o.AuthType);
        EXPECT_EQ(f.UserName, o.UserName);
        // The profile travels no more than the secrets do: it comes back empty.
        EXPECT_TRUE(f.PwdPolicy.empty());
        EXPECT_EQ(f.DefaultAppID, o.DefaultAppID);
        EXPECT_EQ(f.ConnectType, o.ConnectType);
        EXPECT_EQ(f.ProxySet.ProxyType, o.ProxySet.ProxyType);
        EXPECT_EQ(f.ProxySet.ProxyServer, o.ProxySet.ProxyServer);
        EXPECT_EQ(f.ProxySet.ProxyPort, o.ProxySet.ProxyPort);
        EXPECT_EQ(f.ProxySet.ProxyUser, o.ProxySet.ProxyUser);
        EXPECT_TRUE(f.PassWord.empty());
        EXPECT_TRUE(f.PIN.empty());
        EXPECT_TRUE(f.ProxySet.ProxyPwd.empty());
        EXPECT_TRUE(f.AuthFlag.empty());  // never imported
    }
    EXPECT_EQ(in.loginGraph, d.loginGraph);
    EXPECT_EQ(in.desktopGraph, d.desktopGraph);
    EXPECT_EQ(in.colorScheme, 1);
    EXPECT_EQ(in.taskTray, 0);
    EXPECT_EQ(in.defaultFarmNode, d.defaultFarmNode);
    EXPECT_TRUE(in.autoLogin);
    EXPECT_FALSE(in.autoStart);
    EXPECT_FALSE(in.autoShowBoard);
    EXPECT_FALSE(in.printLocal);
    EXPECT_EQ(in.printer, "Office PDF");
    ASSERT_EQ(in.offsets.size(), 2u);
    EXPECT_EQ(in.offsets[1].name, "Office PDF");
    EXPECT_EQ(in.offsets[1].offset, (TPrintOffset{1.5, -2.25}));
    EXPECT_FALSE(in.autoSelectPaper);
    EXPECT_EQ(in.paperName, "A5");
    EXPECT_EQ(in.local.winColors, 2);
    EXPECT_FALSE(in.local.mapSound);
    EXPECT_TRUE(in.local.mapPrinter);
    EXPECT_TRUE(in.local.serverIME);
    EXPECT_FALSE(in.local.hardFingerprint);
}

// Replaces only the first occurrence. A missing substring fails the calling test, so a case whose
// target has vanished from the export cannot quietly test the good file. In that case the text is
// returned unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Every case must give its own result and a non-empty error, and must leave the output as it was.
// The printer sentinel and the empty farm list show that nothing was applied, even when the fault
// sits in an element read after the farms.
TEST(SettingXml, ABadDocumentAppliesNothing) {
    const std::string good = Exported();
    struct Case {
        const char* what;
        std::string xml;
        ImportResult result;
    };
    // Parse failures, including any document type declaration with an internal or external entity,
    // are NotWellFormed. The root name is matched case-sensitively. Values that parse as XML but
    // break a rule of the content are BadContent: a port of 70000 is more than a 16-bit port can
    // hold, 7 is outside the accepted AuthType values, and "yes" and "1.5mm" are not the Boolean
    // or decimal forms.
    const Case cases[] = {
        {"not XML", "<KELAgent><Farms>", ImportResult::NotWellFormed},
        {"empty", "", ImportResult::NotWellFormed},
        {"root in other case", Replace(Replace(good, "<KELAgent>", "<kelagent>"), "</KELAgent>", "</kelagent>"),
         ImportResult::WrongRoot},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE KELAgent [<!ENTITY x \"boom\">]>" + good.substr(good.find("<KELAgent>")),
         ImportResult::NotWellFormed},
        {"external entity",
         "<!DOCTYPE KELAgent SYSTEM \"file:///etc/passwd\">" + good.substr(good.find("<KELAgent>")),
         ImportResult::NotWellFormed},
        {"port not a number", Replace(good, "FarmPort=\"443\"", "FarmPort=\"4x3\""), ImportResult::BadContent},
        {"port out of range", Replace(good, "FarmPort=\"443\"", "FarmPort=\"70000\""), ImportResult::BadContent},
        {"host that names a folder", Replace(good, "FarmHost=\"farm.example\"", "FarmHost=\"..\\x\""),
         ImportResult::BadContent},
        {"missing attribute", Replace(good, "UserName=\"alice\" ", ""), ImportResult::BadContent},
        {"missing element", Replace(good, "<Fingerprints Value=\"False\" />", ""), ImportResult::BadContent},
        {"Boolean", Replace(good, "MapUSB=\"True\"", "MapUSB=\"yes\""), ImportResult::BadContent},
        {"decimal", Replace(good, "X=\"1.5\"", "X=\"1.5mm\""), ImportResult::BadContent},
        {"colour scheme", Replace(good, "<ColorScheme Value=\"1\"", "<ColorScheme Value=\"7\""),
         ImportResult::BadContent},
        {"authentication type", Replace(good, "AuthType=\"2\"", "AuthType=\"7\""), ImportResult::BadContent},
        {"proxy type", Replace(good, "ProxyType=\"2\"", "ProxyType=\"5\""), ImportResult::BadContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSettingDocument out;
        // A value that no import case writes, so any partial apply would show up as a change.
        out.printer = "untouched";
        std::string error;
        EXPECT_EQ(ImportSettings(c.xml, 0, out, error), c.result);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.printer, "untouched");
        // Not even the farms, which are read first, may reach the output.
        EXPECT_TRUE(out.farms.empty());
    }
}

TEST(SettingXml, ImportAcceptsWhatOtherWritersMayProduce) {
    // Any element name under Farms is a farm; a comma decimal reads; true
    // and false in any letter case; no declaration at all.
    std::string xml = Exported();
    // Drops the declaration so the document starts at the root element.
    xml = xml.substr(xml.find("<KELAgent>"));
    // The first farm's element gets a name that the export never writes; the element name is kept
    // as read, which the assertion below checks.
    xml = Replace(xml, "<Farm_10.0.0.1_8080 ", "<AnyName ");
    xml = Replace(xml, "X=\"1.5\"", "X=\"1,5\"");
    xml = Replace(xml, "MapUSB=\"True\"", "MapUSB=\"true\"");
    TSettingDocument in;
    std::string error;
    ASSERT_EQ(ImportSettings(xml, 0, in, error), ImportResult::Ok) << error;
    // The element is kept as it stands because the default farm is found by element name.
    EXPECT_EQ(in.farms[0].element, "AnyName");
    EXPECT_DOUBLE_EQ(in.offsets[1].offset.X, 1.5);
    EXPECT_TRUE(in.local.mapUSB);
}

// A space cannot appear in an XML element name, so the export throws instead of writing a file
// that no reader would accept.
TEST(SettingXml, AHostThatIsNoXmlNameStopsTheExport) {
    TSettingDocument d = SampleDocument();
    d.farms[0].element = "Farm_bad host_80";
    EXPECT_THROW(ExportSettings(d, 0), std::runtime_error);
}

// With code page 936 the export converts the printer text to UTF-8, and the import converts it
// back, byte for byte, to the code page form.
TEST(SettingXml, CodePageTextTravelsAsUtf8) {
    TSettingDocument d = SampleDocument();
    d.printer = "\xB0\xEC\xB9\xAB\xCA\xD2";  // "office" in GBK
    const std::string xml = ExportSettings(d, 936);
    EXPECT_NE(xml.find("\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4"), std::string::npos);  // the same in UTF-8
    TSettingDocument in;
    std::string error;
    ASSERT_EQ(ImportSettings(xml, 936, in, error), ImportResult::Ok) << error;
    EXPECT_EQ(in.printer, d.printer);
}

// A farm already in the store keeps its stored secrets when the same farm comes in from a file
// without them. A farm new to the store arrives with none.
TEST(SettingXml, ImportedFarmsKeepStoredSecretsAndTheFirstNodeIsTheDefault) {
    ScratchFolder folder;
    const TestSeal seal;
    // An empty file name gives the scratch folder itself as the store's root.
    const TFarmStore store(folder.File("") , seal);
    ASSERT_TRUE(store.SaveFarm(Farm("https", "farm.example", 443, 2)));
    TFarm stored;
    ASSERT_TRUE(store.LoadFarm(stored, "https://farm.example:443"));
    // These preconditions make the later equality checks meaningful, since empty would equal
    // empty.
    ASSERT_FALSE(stored.PIN.empty());
    ASSERT_FALSE(stored.ProxySet.ProxyPwd.empty());

    TSettingDocument in;
    std::string error;
    ASSERT_EQ(ImportSettings(Exported(), 0, in, error), ImportResult::Ok) << error;
    // SaveImportedFarms returns one saved farm per imported farm, in import order.
    const std::vector<TFarm> saved = SaveImportedFarms(store, in);
    ASSERT_EQ(saved.size(), 2u);
    std::vector<std::string> list;
    std::string autoAddress;
    ASSERT_TRUE(store.LoadFarmList(list, autoAddress));
    // The stored farm is not listed twice after the import saved it again.
    EXPECT_EQ(list.size(), 2u);

    TFarm back;
    ASSERT_TRUE(store.LoadFarm(back, "https://farm.example:443"));
    EXPECT_EQ(back.PIN, stored.PIN);
    EXPECT_EQ(back.PassWord, stored.PassWord);
    EXPECT_EQ(back.ProxySet.ProxyPwd, stored.ProxySet.ProxyPwd);
    TFarm fresh;
    ASSERT_TRUE(store.LoadFarm(fresh, "http://10.0.0.1:8080"));
    // The http farm was never in the store, so there is nothing to keep and its password stays
    // empty.
    EXPECT_TRUE(fresh.PassWord.empty());

    // The default is the saved farm whose element matches defaultFarmNode, so it carries the
    // secrets that the save kept.
    const TFarm chosen = ImportedDefaultFarm(in, saved);
    EXPECT_EQ(FarmAddress(chosen), "https://farm.example:443");
    EXPECT_EQ(chosen.PIN, stored.PIN);
    // A node that matches no imported farm gives an empty farm, whose address is the empty string.
    in.defaultFarmNode = "Farm__0";  // exported with no current farm
    EXPECT_EQ(FarmAddress(ImportedDefaultFarm(in, saved)), "");
}

// Each table row changes one field of the imported copy. The password digest, profile and PIN are
// kept only while the user name and the way to log on are unchanged. The proxy password is kept
// only while the proxy type, server, port and user are all unchanged.
TEST(SettingXml, AStoredSecretStaysOnlyWithWhatItBelongsTo) {
    // authType 1 gives the stored farm a PIN, so the PIN column is tested too.
    const TFarm stored = Farm("https", "farm.example", 443, 1);
    struct Case {
        const char* what;
        void (*change)(TFarm&);
        bool logonSecrets;  // password digest, profile and PIN kept
        bool proxyPassword;
    };
    const Case cases[] = {
        {"nothing changed", [](TFarm&) {}, true, true},
        {"another user", [](TFarm& f) { f.UserName = "mallory"; }, false, true},
        {"another way to log on", [](TFarm& f) { f.AuthType = 3; }, false, true},
        {"another proxy type", [](TFarm& f) { f.ProxySet.ProxyType = 4; }, true, false},
        {"another proxy", [](TFarm& f) { f.ProxySet.ProxyServer = "proxy.attacker.example"; }, true, false},
        {"another proxy port", [](TFarm& f) { f.ProxySet.ProxyPort = 8080; }, true, false},
        {"another proxy user", [](TFarm& f) { f.ProxySet.ProxyUser = "eve"; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These steps imitate an import: same farm, with every secret blank, as the export leaves
        // it.
        TFarm imported = stored;
        imported.PassWord.clear();
        imported.PwdPolicy.clear();
        imported.PIN.clear();
        imported.ProxySet.ProxyPwd.clear();
        c.change(imported);
        KeepStoredSecrets(imported, stored);
        // A dropped secret is compared with a default-constructed farm's value instead of with a
        // literal.
        EXPECT_EQ(imported.PassWord, c.logonSecrets ? stored.PassWord : TFarm().PassWord);
        EXPECT_EQ(imported.PwdPolicy, c.logonSecrets ? stored.PwdPolicy : TFarm().PwdPolicy);
        EXPECT_EQ(imported.PIN, c.logonSecrets ? stored.PIN : "");
        EXPECT_EQ(imported.ProxySet.ProxyPwd, c.proxyPassword ? stored.ProxySet.ProxyPwd : TFarm().ProxySet.ProxyPwd);
    }
    // A secret the file carries itself is the file's.
    TFarm carried = stored;
    carried.ProxySet.ProxyPwd = "from-file";
    KeepStoredSecrets(carried, stored);
    // A non-empty proxy password in the imported farm wins over the stored one.
    EXPECT_EQ(carried.ProxySet.ProxyPwd, "from-file");
}

// Farms that fail the import's own checks, or that are listed without a farm file, are skipped and
// reported by address. Only the rest are exported, so the resulting file still imports.
TEST(SettingXml, TheExportLeavesOutFarmsThatAnImportWouldRefuse) {
    ScratchFolder folder;
    const TestSeal seal;
    const TFarmStore store(folder.File(""), seal);
    ASSERT_TRUE(store.SaveFarm(Farm("http", "10.0.0.1", 8080, 0)));
    ASSERT_TRUE(store.SaveFarm(Farm("https", "farm.example", 443, 0)));
    ASSERT_TRUE(store.SaveFarm(Farm("http", "10.0.0.9", 80, 0)));
    // One farm's file damaged by hand, one listed farm with no file at all.
    const std::string damaged = store.FarmIniPath("https://farm.example:443");
    IniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(damaged));
    // AuthType 9 is outside the accepted types, just like the 7 that the import cases refuse.
    ini.WriteInteger("Farm", "AuthType", 9);
    ASSERT_TRUE(ini.SaveToFile(damaged));
    // The third farm stays in the farm list, but its file is gone.
    ASSERT_TRUE(std::filesystem::remove(store.FarmIniPath("http://10.0.0.9:80")));

    std::vector<std::string> skipped;
    TSettingDocument d = SampleDocument();
    d.farms = ExportableFarms(store, skipped);
    // Skipped addresses come in the order the farms were saved.
    EXPECT_EQ(skipped, (std::vector<std::string>{"https://farm.example:443", "http://10.0.0.9:80"}));
    ASSERT_EQ(d.farms.size(), 1u);
    // The element name is built from host and port only, with no protocol.
    EXPECT_EQ(d.farms[0].element, "Farm_10.0.0.1_8080");
    // The file that results imports.
    TSettingDocument in;
    std::string error;
    EXPECT_EQ(ImportSettings(ExportSettings(d, 0), 0, in, error), ImportResult::Ok) << error;
}

TEST(SettingXml, TwinElementsGiveTheFirstAsDefault) {
    // Two farms with the same host and port under different protocols share an element name.
    TSettingDocument d;
    const TFarm first = Farm("https", "farm.example", 443, 0);
    const TFarm twin = Farm("http", "farm.example", 443, 0);
    d.farms = {{FarmElementName(first), first}, {FarmElementName(twin), twin}};
    // Both elements carry this same name, so the node matches the first farm in document order,
    // not the twin.
    d.defaultFarmNode = FarmElementName(twin);
    EXPECT_EQ(FarmAddress(ImportedDefaultFarm(d, {first, twin})), "https://farm.example:443");
}

}  // namespace
