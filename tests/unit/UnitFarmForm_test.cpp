// The farm manager's decisions on a farm store in a scratch data folder.
#include "UnitFarmForm.h"

#include "Encoding.h"
#include "IniFile.h"
#include "Md5.h"
#include "ScratchFolder.h"
#include "TestSeal.h"
#include "UnitFarm.h"
#include "UnitRePWD.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The password is kept only as the MD5 hex digest of secret plus its profile, never as text, and
// every farm built here has the same user.
TFarm StoredFarm(std::string_view name, std::string_view host, int port) {
    TFarm farm;
    farm.FarmName = name;
    farm.FarmProtocol = "http";
    farm.FarmHost = host;
    farm.FarmPort = port;
    farm.UserName = "alice";
    farm.PassWord = Md5Hex("secret");
    farm.PwdPolicy = PasswordProfile("secret");
    return farm;
}

class FarmManagerTest : public testing::Test {
protected:
    // Three farms listed in this order, the second the auto-logon farm.
    void StoreThreeFarms() {
        store.SaveFarm(StoredFarm("Lab", "lab.example", 80));
        store.SaveFarm(StoredFarm("Office", "office.example", 8080));
        TFarm token = StoredFarm("Token", "token.example", 81);
        // Auth type 1 keeps a PIN, stored Base64-encoded, alongside the password.
        token.AuthType = 1;
        token.PIN = Base64Encode("1234");
        store.SaveFarm(token);
        store.SetAutoFarm("http://office.example:8080", true);
    }
    // Reads the list file from disk on each call, so the checks see what was last written rather
    // than the manager's memory.
    IniFile FarmsIni() const { return IniFile::FromText(ScratchFolder::Read(store.FarmsIniPath())); }
    TFarm Load(std::string_view address) const {
        TFarm farm;
        store.LoadFarm(farm, address);
        return farm;
    }
    std::vector<std::string> Buttons(const TFarmManager& manager) const {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < manager.Count(); ++i) texts.push_back(manager.At(i).buttonText);
        return texts;
    }

    ScratchFolder folder;
    TestSeal seal;
    // Members initialise in declaration order, so store is built before the manager that is
    // constructed from it.
    TFarmStore store{folder.File(""), seal};
    TFarmManager manager{store};
};

TEST_F(FarmManagerTest, AStoreWithoutFarmsGetsTheDefaultFarmAtOnce) {
    manager.Open();
    ASSERT_EQ(manager.Count(), 1u);
    EXPECT_EQ(manager.CurrentIndex(), 0);
    const TFarm shown = manager.SelectedFarm();
    EXPECT_EQ(shown.FarmName, "Farm1");
    EXPECT_EQ(shown.UserName, "Admin");
    EXPECT_EQ(shown.AuthType, 0);
    EXPECT_EQ(manager.At(0).buttonText, "http://127.0.0.1:80");

    const IniFile farms = FarmsIni();
    EXPECT_EQ(farms.ReadString("Farms", "FarmList"), "http://127.0.0.1:80");
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address"), "http://127.0.0.1:80");
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoLogin"), "0");
    EXPECT_TRUE(std::filesystem::exists(store.FarmIniPath("http://127.0.0.1:80")));
}

TEST_F(FarmManagerTest, OpensOnTheAutoLogonFarmMatchedExactly) {
    StoreThreeFarms();
    manager.Open();
    EXPECT_EQ(Buttons(manager), (std::vector<std::string>{"http://lab.example:80", "http://office.example:8080",
                                                          "http://token.example:81"}));
    // Office, second in the list, is the auto-logon farm, so index 1 is selected.
    EXPECT_EQ(manager.CurrentIndex(), 1);

    // Another letter case selects nothing, so the first farm.
    store.SetAutoFarm("HTTP://office.example:8080", false);
    // Open compares the auto-logon address exactly, so an uppercase scheme matches no farm and
    // selection falls back to index 0.
    manager.Open();
    EXPECT_EQ(manager.CurrentIndex(), 0);
}

// The password edit never shows the stored credential, and an untouched one
// keeps it; a typed password is stored as its digest and profile.
TEST_F(FarmManagerTest, ThePasswordEditStandsForTheCredentialWithoutShowingIt) {
    StoreThreeFarms();
    manager.Open();
    FarmEdits edits = manager.EditsOfCurrent();
    EXPECT_EQ(edits.password, StoredPasswordPlaceholder);
    EXPECT_FALSE(edits.passwordTouched);
    EXPECT_EQ(edits.user, "alice");

    // Storing edits whose password field is untouched keeps the stored digest and profile rather
    // than hashing the placeholder.
    manager.StoreEdits(edits);
    EXPECT_EQ(manager.SelectedFarm().PassWord, Md5Hex("secret"));
    EXPECT_EQ(manager.SelectedFarm().PwdPolicy, PasswordProfile("secret"));

    struct Case {
        int authType;
        std::string typed;
        std::string passWord, pwdPolicy, pin;
    } cases[] = {
        {0, "N3w-pass", Md5Hex("N3w-pass"), "8,y,y,y,y", ""},
        {3, "typed", Md5Hex("typed"), "5,n,y,n,n", ""},
        {0, "", "", "", ""},  // emptied: the password is forgotten
        {1, "4321", Md5Hex("secret"), PasswordProfile("secret"), Base64Encode("4321")},
        {2, "", Md5Hex("secret"), PasswordProfile("secret"), ""},
    };
    // Types 0 and 3 store a typed password as digest and profile, and emptying it clears both.
    // Type 1 puts the typed text into the PIN, Base64-encoded, and keeps the password. Type 2 with
    // an empty edit keeps the password and clears the PIN.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.authType) + " " + c.typed);
        // Open reloads the farms and StoreEdits changes only the manager's copy, so each case
        // starts from the stored Office farm. The type 1 case shows this: it finds the digest of
        // secret again right after the emptied case.
        manager.Open();
        FarmEdits typed = manager.EditsOfCurrent();
        typed.authType = c.authType;
        typed.password = c.typed;
        typed.passwordTouched = true;
        manager.StoreEdits(typed);
        const TFarm farm = manager.SelectedFarm();
        EXPECT_EQ(farm.PassWord, c.passWord);
        EXPECT_EQ(farm.PwdPolicy, c.pwdPolicy);
        EXPECT_EQ(farm.PIN, c.pin);
    }

    // A token farm's PIN is what its edit stands for.
    manager.Open();
    // Select stores the given edits into the farm being left, here Office unchanged, and shows the
    // Token farm, whose placeholder stands for its PIN.
    manager.Select(2, manager.EditsOfCurrent());
    EXPECT_EQ(manager.EditsOfCurrent().password, StoredPasswordPlaceholder);
    FarmEdits token = manager.EditsOfCurrent();
    token.authType = 0;
    // With the edit untouched, changing the type to 0 still keeps the stored PIN.
    manager.StoreEdits(token);
    EXPECT_EQ(manager.SelectedFarm().PIN, Base64Encode("1234"));
}

TEST_F(FarmManagerTest, TheAddressEditLosesBlanksAndTrailingSlashes) {
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"  http://farm.example:81///  ", "http://farm.example:81"},
        {"http://farm.example:81", "http://farm.example:81"},
        {"abcdefg/", "abcdefg"},
        {"abcdef/", "abcdef/"},  // 7 characters keep their slash
        {"a//", "a//"},
        {"", ""},
    };
    // Blanks are trimmed, and trailing slashes are dropped only when the text is longer than 7
    // characters: abcdefg/ has 8 and loses its slash, while abcdef/ has 7 and keeps it.
    for (const Case& c : cases) EXPECT_EQ(TrimFarmUrl(c.typed), c.kept) << c.typed;

    StoreThreeFarms();
    manager.Open();
    FarmEdits edits = manager.EditsOfCurrent();
    edits.url = " https://new.example:8443// ";
    edits.name = std::string(60, 'n');
    edits.proxyType = 2;
    edits.proxyPort = "no number";
    // StoreEdits splits the trimmed address into protocol, host and port, cuts the name to 50
    // characters and takes a proxy port that is no number as 0. The button text then follows the
    // new address.
    manager.StoreEdits(edits);
    const TFarm farm = manager.SelectedFarm();
    EXPECT_EQ(farm.FarmProtocol, "https");
    EXPECT_EQ(farm.FarmHost, "new.example");
    EXPECT_EQ(farm.FarmPort, 8443);
    EXPECT_EQ(farm.FarmName.view().size(), 50u);
    EXPECT_EQ(farm.ProxySet.ProxyPort, 0);
    EXPECT_EQ(manager.At(1).buttonText, "https://new.example:8443");
}

TEST_F(FarmManagerTest, SwitchingFarmsKeepsEachFarmsEditsAsLeft) {
    StoreThreeFarms();
    manager.Open();
    FarmEdits office = manager.EditsOfCurrent();
    office.name = "Office 2";
    office.user = "carol";
    office.proxyType = 4;
    office.proxyServer = "socks.lan";
    office.proxyPort = "1080";
    // Select first stores the edits of the farm being left, so each farm keeps its own unconfirmed
    // edits while another is shown, and coming back shows them unchanged.
    manager.Select(0, office);
    FarmEdits lab = manager.EditsOfCurrent();
    EXPECT_EQ(lab.name, "Lab");
    lab.url = "http://lab2.example:80";
    manager.Select(1, lab);
    EXPECT_EQ(manager.EditsOfCurrent(), office);
    manager.Select(0, manager.EditsOfCurrent());
    EXPECT_EQ(manager.EditsOfCurrent().url, "http://lab2.example:80");
}

TEST_F(FarmManagerTest, NewAppendsANumberedFarmAndDeleteDropsUnconfirmedEdits) {
    StoreThreeFarms();
    manager.Open();
    FarmEdits office = manager.EditsOfCurrent();
    office.name = "renamed";
    manager.AddNew(office);
    ASSERT_EQ(manager.Count(), 4u);
    EXPECT_EQ(manager.CurrentIndex(), 3);
    EXPECT_EQ(manager.SelectedFarm().FarmName, "New Farm4");
    EXPECT_EQ(manager.At(3).buttonText, "http://127.0.0.1:80");
    EXPECT_EQ(manager.At(1).farm.FarmName, "renamed");
    FarmEdits added = manager.EditsOfCurrent();
    added.url = "http://added.example:80";
    manager.Select(2, added);

    // The Token farm goes; Office is read again, the new farm keeps what was typed.
    EXPECT_TRUE(manager.DeleteCurrent());
    EXPECT_EQ(manager.CurrentIndex(), 0);
    EXPECT_EQ(Buttons(manager), (std::vector<std::string>{"http://lab.example:80", "http://office.example:8080",
                                                          "http://added.example:80"}));
    EXPECT_EQ(manager.At(1).farm.FarmName, "Office");
    EXPECT_EQ(manager.At(2).farm.FarmName, "New Farm4");
    // The list file on disk still names the three stored farms, because deletes and additions
    // reach it only through Confirm.
    EXPECT_EQ(FarmsIni().ReadString("Farms", "FarmList"),
              "http://lab.example:80,http://office.example:8080,http://token.example:81");

    while (manager.Count() > 1) EXPECT_TRUE(manager.DeleteCurrent());
    // The list never becomes empty, so the final delete is refused.
    EXPECT_FALSE(manager.DeleteCurrent());
    EXPECT_EQ(manager.Count(), 1u);

    // After a delete the first farm is selected, not a new farm whose
    // address was emptied.
    manager.Open();
    manager.AddNew(manager.EditsOfCurrent());
    FarmEdits emptied = manager.EditsOfCurrent();
    emptied.url = "";
    manager.Select(0, emptied);
    manager.Select(2, manager.EditsOfCurrent());
    // Trace: the new farm at index 3 was given an empty address and left for Lab, then Token was
    // selected and is deleted here; the selection returns to index 0.
    ASSERT_TRUE(manager.DeleteCurrent());
    EXPECT_EQ(manager.CurrentIndex(), 0);
    EXPECT_EQ(manager.SelectedFarm().FarmName, "Lab");
}

TEST_F(FarmManagerTest, TheConnectionTestAsksTheEditedFarmAndTakesOnlyKnownTypes) {
    StoreThreeFarms();
    struct Case {
        int result;
        std::int32_t answered;
        std::int32_t status;
        std::optional<int> shown;
    } cases[] = {
        {0, 3, FarmReachable, 3},
        {0, 0, FarmReachable, std::nullopt},  // the type already shown
        {0, 7, FarmReachable, std::nullopt},  // no type the dialog knows
        {0, -1, FarmReachable, std::nullopt},
        {-1, 3, FarmTestFailed, std::nullopt},
        {2, 3, FarmTestFailed, std::nullopt},
    };
    // A type comes back only when the test succeeds and the answer is a type the dialog knows that
    // differs from the one shown: 3 qualifies, 0 is the current one, and 7 and -1 are unknown.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.answered));
        manager.Open();
        FarmEdits edits = manager.EditsOfCurrent();
        edits.url = "http://tested.example:81";
        edits.proxyType = 2;
        edits.proxyServer = "proxy.lan";
        std::string asked;
        std::int32_t proxyType = -1;
        // The callback gets a farm built from the edits rather than the stored one, so the edited
        // address and proxy type reach it; it sets the answered type only on success.
        const std::optional<int> shown = manager.TestConnection(edits, [&](const TFarm& farm, std::int32_t& type) {
            asked = FarmAddressOf(farm);
            proxyType = farm.ProxySet.ProxyType;
            if (c.result == 0) type = c.answered;
            return c.result;
        });
        EXPECT_EQ(asked, "http://tested.example:81");
        EXPECT_EQ(proxyType, 2);
        EXPECT_EQ(shown, c.shown);
        // Any nonzero result, negative or positive, marks the farm as failed, and zero marks it
        // reachable whether or not a type is shown.
        EXPECT_EQ(manager.SelectedFarm().Status, c.status);
    }
}

TEST_F(FarmManagerTest, OkWritesEveryFarmThenTheListWithTheCurrentFarm) {
    StoreThreeFarms();
    manager.Open();
    FarmEdits office = manager.EditsOfCurrent();
    office.password = "Typed1";
    office.passwordTouched = true;
    manager.AddNew(office);
    FarmEdits added = manager.EditsOfCurrent();
    added.name = "Added";
    added.url = "http://added.example:82";
    manager.Select(0, added);

    // Confirm takes the shown edits and the current auto-logon address, writes each farm's file,
    // then writes the list in display order with the added farm last.
    const auto result = manager.Confirm(manager.EditsOfCurrent(), "http://lab.example:80");
    EXPECT_EQ(result.refusal, TFarmManager::ConfirmRefusal::None);
    const IniFile farms = FarmsIni();
    EXPECT_EQ(farms.ReadString("Farms", "FarmList"),
              "http://lab.example:80,http://office.example:8080,http://token.example:81,http://added.example:82");
    EXPECT_EQ(farms.ReadString("AutoFarm", "Address"), "http://lab.example:80");
    // Auto login is written as 0 here, although StoreThreeFarms had turned it on.
    EXPECT_EQ(farms.ReadString("AutoFarm", "AutoLogin"), "0");
    EXPECT_EQ(Load("http://added.example:82").FarmName, "Added");
    EXPECT_EQ(Load("http://office.example:8080").PassWord, Md5Hex("Typed1"));
    EXPECT_EQ(Load("http://office.example:8080").PwdPolicy, PasswordProfile("Typed1"));
    EXPECT_EQ(Load("http://token.example:81").PIN, Base64Encode("1234"));
    // No temporary .new file remains after a successful write.
    EXPECT_FALSE(std::filesystem::exists(store.FarmsIniPath() + ".new"));

    // The status is not stored.
    manager.TestConnection(manager.EditsOfCurrent(), [](const TFarm&, std::int32_t&) { return 0; });
    manager.Confirm(manager.EditsOfCurrent(), "http://lab.example:80");
    manager.Open();
    EXPECT_EQ(manager.SelectedFarm().Status, FarmNotTested);
}

// The auto-logon farm is always one the list holds: a current farm that was
// deleted, or none at all, gives way to the selected farm, since a farm left
// out of the list would come back at the next start from its "Farm.ini".
TEST_F(FarmManagerTest, OkPointsTheAutoLogonFarmAtAListedFarm) {
    struct Case {
        const char* what;
        const char* current;
        bool deleteOffice;
        const char* autoAddress;
    } cases[] = {
        {"the current farm, listed", "http://token.example:81", false, "http://token.example:81"},
        {"in the list's letter case", "HTTP://TOKEN.example:81", false, "http://token.example:81"},
        {"the current farm deleted", "http://office.example:8080", true, "http://lab.example:80"},
        {"no current farm", "", false, "http://lab.example:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreThreeFarms();
        manager.Open();
        // Office, the auto-logon farm, is selected; Lab comes first in the list.
        if (c.deleteOffice)
            ASSERT_TRUE(manager.DeleteCurrent());
        else
            manager.Select(0, manager.EditsOfCurrent());
        // Unlike Open, this match ignores letter case and writes the address as the list spells
        // it; a current farm that was deleted, or an empty one, falls back to Lab, the first
        // listed.
        ASSERT_EQ(manager.Confirm(manager.EditsOfCurrent(), c.current).refusal, TFarmManager::ConfirmRefusal::None);
        EXPECT_EQ(FarmsIni().ReadString("AutoFarm", "Address"), c.autoAddress);
        TFarm next;
        ASSERT_TRUE(store.LoadAutoFarm(next));
        // The auto-logon farm loads back under the written address.
        EXPECT_EQ(FarmAddress(next), c.autoAddress);
    }
}

// The proxy password is a placeholder like the farm's: untouched, the stored
// one stays; a type without a password forgets it.
TEST_F(FarmManagerTest, TheProxyPasswordEditStandsForTheStoredOne) {
    // This farm has a stored proxy password, so its edit starts as the placeholder.
    TFarm proxied = StoredFarm("Proxied", "proxied.example", 80);
    proxied.ProxySet.ProxyType = 2;
    proxied.ProxySet.ProxyServer = "proxy.lan";
    proxied.ProxySet.ProxyPort = 3128;
    proxied.ProxySet.ProxyUser = "pat";
    proxied.ProxySet.ProxyPwd = "proxy-secret";
    store.SaveFarm(proxied);
    struct Case {
        const char* what;
        int type;
        const char* typed;  // null: the edit untouched
        const char* stored;
    } cases[] = {
        {"untouched", 2, nullptr, "proxy-secret"},
        {"typed", 2, "new-secret", "new-secret"},
        {"emptied", 4, "", ""},
        {"a type without a password", 3, nullptr, ""},
        {"no proxy", 0, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from Open, so the stored proxy-secret is back before its edits are
        // applied.
        manager.Open();
        FarmEdits edits = manager.EditsOfCurrent();
        EXPECT_EQ(edits.proxyPwd, StoredPasswordPlaceholder);
        EXPECT_FALSE(edits.proxyPwdTouched);
        edits.proxyType = c.type;
        if (c.typed) {
            edits.proxyPwd = c.typed;
            edits.proxyPwdTouched = true;
        }
        // Untouched with type 2, the stored password stays; typed, it is replaced; emptied, it is
        // cleared; types 3 and 0 clear it even when untouched.
        manager.StoreEdits(edits);
        EXPECT_EQ(manager.SelectedFarm().ProxySet.ProxyPwd, c.stored);
    }
    TFarm bare = StoredFarm("Bare", "bare.example", 80);
    store.SaveFarm(bare);
    manager.Open();
    manager.Select(1, manager.EditsOfCurrent());
    EXPECT_EQ(manager.EditsOfCurrent().proxyPwd, "") << "no placeholder for no password";
}

// A proxy port that is no port number refuses OK, for the farm shown and for
// one left before, and shows again as it was typed.
TEST_F(FarmManagerTest, OkRefusesAProxyPortThatIsNoPort) {
    StoreThreeFarms();
    const std::string farmsBefore = ScratchFolder::Read(store.FarmsIniPath());
    // A port containing a letter, one above 65535, or a negative number is refused.
    for (const char* port : {"31x8", "65536", "-1"}) {
        SCOPED_TRACE(port);
        manager.Open();
        FarmEdits office = manager.EditsOfCurrent();
        office.proxyType = 2;
        office.proxyServer = "proxy.lan";
        office.proxyPort = port;
        manager.Select(0, office);
        // Confirm checks every farm, not only the shown one, so the Office edits left behind
        // refuse OK with Office named, and the list file stays exactly as before.
        const auto result = manager.Confirm(manager.EditsOfCurrent(), "");
        EXPECT_EQ(result.refusal, TFarmManager::ConfirmRefusal::ProxyPort);
        EXPECT_EQ(result.farmName, "Office");
        EXPECT_EQ(ScratchFolder::Read(store.FarmsIniPath()), farmsBefore);
        manager.Select(1, manager.EditsOfCurrent());
        // The bad port text survives in Office's edits exactly as typed, so the user sees it
        // again.
        EXPECT_EQ(manager.EditsOfCurrent().proxyPort, port);
    }
    // Mended, or no proxy that needs a port, it is stored.
    for (const auto& [type, port, stored] : {std::tuple{2, " 3128 ", 3128}, std::tuple{0, "", 0}}) {
        // Blanks around a port are trimmed, and with proxy type 0 an empty port is stored as 0.
        manager.Open();
        FarmEdits office = manager.EditsOfCurrent();
        office.proxyType = type;
        office.proxyServer = type ? "proxy.lan" : "";
        office.proxyPort = port;
        EXPECT_EQ(manager.Confirm(office, "").refusal, TFarmManager::ConfirmRefusal::None);
        EXPECT_EQ(Load("http://office.example:8080").ProxySet.ProxyPort, stored);
    }
    // The refusal message fills the language pattern's %s with the farm name.
    const LogonMessage warning = ConfirmRefusalMessage({TFarmManager::ConfirmRefusal::ProxyPort, "Office"},
                                                       [](std::string_view key) { return std::string(key) + " %s"; });
    EXPECT_EQ(warning.text, "Agent_Farm_ProxyPortError Office");
}

TEST_F(FarmManagerTest, OkRefusesAddressesThatCollideOrNameNoFarmAndWritesNothing) {
    StoreThreeFarms();
    const std::string farmsBefore = ScratchFolder::Read(store.FarmsIniPath());
    const std::string labBefore = ScratchFolder::Read(store.FarmIniPath("http://lab.example:80"));
    struct Case {
        const char* url;
        TFarmManager::ConfirmRefusal refusal;
    } cases[] = {
        {"HTTP://Office.Example:8080", TFarmManager::ConfirmRefusal::SameAddress},
        {"http://two words:80", TFarmManager::ConfirmRefusal::UnusableAddress},
        {"http://:80", TFarmManager::ConfirmRefusal::UnusableAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        manager.Open();
        manager.Select(0, manager.EditsOfCurrent());
        FarmEdits lab = manager.EditsOfCurrent();
        lab.name = "Changed";
        lab.url = c.url;
        // Addresses are checked before anything is written. One equal to another farm's, ignoring
        // case, is refused as the same address, and one with a blank in the host or no host at all
        // as unusable. Neither the list nor Lab's own file changes.
        const auto result = manager.Confirm(lab, "http://lab.example:80");
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(ScratchFolder::Read(store.FarmsIniPath()), farmsBefore);
        EXPECT_EQ(ScratchFolder::Read(store.FarmIniPath("http://lab.example:80")), labBefore);
    }
    const LogonMessage warning = ConfirmRefusalMessage({TFarmManager::ConfirmRefusal::SameAddress, "Lab"},
                                                       [](std::string_view key) {
                                                           return std::string(key) + ": %s %s %d";
                                                       });
    // Only the first %s takes the farm name; the second comes out empty and %d stays literal.
    EXPECT_EQ(warning.text, "Agent_Farm_SameAddressError: Lab  %d");
    EXPECT_EQ(warning.caption, "Agent_WarningTip");
    EXPECT_TRUE(warning.farmText);
}

// The list is replaced in one step: a write that fails leaves the old one.
TEST_F(FarmManagerTest, AFailedWriteOfTheListKeepsThePreviousList) {
    StoreThreeFarms();
    const std::string before = ScratchFolder::Read(store.FarmsIniPath());
    manager.Open();
    manager.DeleteCurrent();
    // A directory at the temporary list file's path makes that write fail, so Confirm throws
    // runtime_error and the list on disk is unchanged.
    std::filesystem::create_directory(store.FarmsIniPath() + ".new");
    EXPECT_THROW(manager.Confirm(manager.EditsOfCurrent(), "http://lab.example:80"), std::runtime_error);
    EXPECT_EQ(ScratchFolder::Read(store.FarmsIniPath()), before);
}

TEST(FarmFormLayout, TypesDecideTheCredentialAndProxyEdits) {
    // Only auth type 0 shows the password re-entry edit. Types 1 and 2 hide the user edit, move
    // the password edit into its place and label it as the PIN; type 3 keeps the password label.
    EXPECT_TRUE(AuthTypeLayoutFor(0).rePwdVisible);
    for (int type : {1, 2, 3}) EXPECT_FALSE(AuthTypeLayoutFor(type).rePwdVisible) << type;
    for (int type : {1, 2}) {
        EXPECT_FALSE(AuthTypeLayoutFor(type).userVisible);
        EXPECT_TRUE(AuthTypeLayoutFor(type).passwordAtUserPlace);
        EXPECT_EQ(AuthTypeLayoutFor(type).passwordLabelKey, "Agent_Farm_lbPIN");
    }
    EXPECT_EQ(AuthTypeLayoutFor(3).passwordLabelKey, "Agent_Farm_lbPassword");

}

}  // namespace
