// The logon's token steps on the real COM path: the testbed's stand-in MW and
// iKey controls, registered from beside the test program and set up through
// the files that KEL_MWTOKEN_CONFIG and KEL_IKEY_CONFIG name.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "Encoding.h"
#include "Md5.h"
#include "ScratchFolder.h"
#include "ProgramFolder.h"
#include "StandInControl.h"
#include "UnitLogin.h"

namespace {

class TokenLogonTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(RegisterStandIn("kelikey.dll"));
    }
    // Pairs with the OleInitialize in SetUpTestSuite once every test has run.
    static void TearDownTestSuite() { OleUninitialize(); }

    void SetUp() override {
        // Both variables point at files that Token writes into this test's scratch folder, so each
        // token starts from whatever the test wrote and never from another test's file.
        SetEnvironmentVariableA("KEL_MWTOKEN_CONFIG", scratch_.File("mw.ini").c_str());
        SetEnvironmentVariableA("KEL_IKEY_CONFIG", scratch_.File("ikey.ini").c_str());
    }
    void TearDown() override {
        // Passing nullptr deletes the variables, so later suites do not see paths into a scratch
        // folder that no longer exists.
        SetEnvironmentVariableA("KEL_MWTOKEN_CONFIG", nullptr);
        SetEnvironmentVariableA("KEL_IKEY_CONFIG", nullptr);
    }

    // The token's keys, with the changes taking the place of the same keys.
    void Token(const char* file, std::map<std::string, std::string> keys,
               const std::map<std::string, std::string>& changes = {}) {
        // Because keys is taken by value, each change replaces the working value of the same key
        // or adds a new one without touching the shared table; for example, kMwToken with {"Slot",
        // "8"} writes Slot=8 and leaves the other five keys as they were.
        for (const auto& [key, value] : changes) keys[key] = value;
        // One [Token] section with CRLF line ends; std::map writes the keys in sorted order,
        // whatever order the table lists them in.
        std::string text = "[Token]\r\n";
        for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
        scratch_.Write(file, text);
    }

    // The stored user name and password are what every refusal case checks survived unchanged, and
    // AuthFlag "0" lets the iKey tests see that no challenge replaced it.
    static TFarm Farm(int authType) {
        TFarm farm;
        farm.AuthType = authType;
        farm.UserName = "stored";
        farm.PassWord = "storedpwd";
        farm.AuthFlag = "0";
        return farm;
    }

    ScratchFolder scratch_;
};

using Keys = std::map<std::string, std::string>;

// A token that logs on: PIN 1234 matches what the tests pass, and Item1 and Item2 are the user
// name and password that the logon copies into the farm.
const Keys kMwToken = {{"Present", "1"},     {"Slot", "3"},       {"PIN", "1234"},
                       {"Application", "MingwahPKCSV3"}, {"Item1", "alice"}, {"Item2", "s3cret"}};
// A working iKey token: the happy test expects the password to be Md5Hex of "k3y" followed by the
// challenge, and Item2 to be the user name.
const Keys kIKeyToken = {{"Present", "1"},
                         {"PIN", "2468"},
                         {"Application", "Taskmoor"},
                         {"ResponseRule", "md5:k3y"},
                         {"Item2", "ikeyuser"}};

}  // namespace

TEST_F(TokenLogonTest, MwTokenGivesUserAndPasswordAfterThePin) {
    Token("mw.ini", kMwToken);
    TFarm farm = Farm(1);
    LogonMessage failure;
    // failure.text is streamed so that a refused logon shows the reason it gave.
    ASSERT_TRUE(LoginWithMWToken(farm, "1234", SystemLogonPlatform(), failure)) << failure.text;
    EXPECT_EQ(farm.UserName, "alice");
    EXPECT_EQ(farm.PassWord, "s3cret");
    // The PIN is kept Base64-encoded, never as typed.
    EXPECT_EQ(farm.PIN, Base64Encode("1234"));
    // The device was closed: a second logon opens it again.
    EXPECT_TRUE(LoginWithMWToken(farm, "1234", SystemLogonPlatform(), failure));
}

TEST_F(TokenLogonTest, EachRefusedMwStepShowsItsText) {
    struct Case {
        const char* name;
        Keys changes;  // to the working token
        const char* pin;
        const char* key;
    };
    // Each case changes one key of the working token, or only the PIN passed: "wrong PIN" keeps
    // the token and passes 9999, and a slot number past 7 is reported as though no token were
    // present.
    const Case cases[] = {
        {"no PIN", {}, "", "NoPinKey"},
        {"pulled", {{"Present", "0"}}, "1234", "EkeyErrNoEkey"},
        {"beyond slot 7", {{"Slot", "8"}}, "1234", "EkeyErrNoEkey"},
        {"control broken", {{"FailCreate", "1"}}, "1234", "EkeyErrNoEkey"},
        {"open refused", {{"RefuseOpen", "1"}}, "1234", "EkeyErrNoEkey"},
        {"other application", {{"Application", "Other"}}, "1234", "EkeyErrNoUser"},
        {"wrong PIN", {}, "9999", "Agent_iKey_ErrorPIN"},
        {"access refused", {{"RefuseAccess", "1"}}, "1234", "EkeyErrNoUser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rebuilt from kMwToken for every case, so one case's change never carries
        // into the next.
        Token("mw.ini", kMwToken, c.changes);
        TFarm farm = Farm(1);
        LogonMessage failure;
        EXPECT_FALSE(LoginWithMWToken(farm, c.pin, SystemLogonPlatform(), failure));
        // Every MW refusal has the same title and icon, so only the text key tells the steps
        // apart.
        EXPECT_EQ(failure, (LogonMessage{c.key, "CD_ERRORTITLE", MessageIcon::Error}));
        EXPECT_EQ(farm.UserName, "stored");
        EXPECT_EQ(farm.PassWord, "storedpwd");
    }
}

TEST_F(TokenLogonTest, IKeyAnswersAFreshChallenge) {
    Token("ikey.ini", kIKeyToken);
    TFarm farm = Farm(2);
    LogonMessage failure;
    ASSERT_TRUE(LoginWithIKey(farm, "2468", SystemLogonPlatform(), failure)) << failure.text;
    // The challenge is read back from AuthFlag, where the logon puts it.
    const std::string challenge(farm.AuthFlag.view());
    ASSERT_EQ(challenge.size(), 4u);
    EXPECT_EQ(challenge.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Worked example: a challenge of "1A2B" must give a password of Md5Hex("k3y1A2B").
    EXPECT_EQ(farm.PassWord, Md5Hex("k3y" + challenge));
    EXPECT_EQ(farm.UserName, "ikeyuser");
    EXPECT_EQ(farm.PIN, Base64Encode("2468"));
}

TEST_F(TokenLogonTest, EachRefusedIKeyStepShowsItsText) {
    struct Case {
        const char* name;
        Keys changes;
        const char* pin;
        const char* key;
    };
    const Case cases[] = {
        {"pulled", {{"Present", "0"}}, "2468", "Agent_iKey_ErrorOpen"},
        {"control broken", {{"FailCreate", "1"}}, "2468", "Agent_iKey_ErrorOpen"},
        {"wrong PIN", {}, "1111", "Agent_iKey_ErrorPIN"},
        {"other application", {{"Application", "Other"}}, "2468", "Agent_iKey_ErroriKey"},
        {"no response rule", {{"ResponseRule", ""}}, "2468", "Agent_iKey_ErroriKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Token("ikey.ini", kIKeyToken, c.changes);
        TFarm farm = Farm(2);
        LogonMessage failure;
        EXPECT_FALSE(LoginWithIKey(farm, c.pin, SystemLogonPlatform(), failure));
        // iKey refusals use the Agent_ErrorTip title, not the CD_ERRORTITLE that the MW path uses.
        EXPECT_EQ(failure, (LogonMessage{c.key, "Agent_ErrorTip", MessageIcon::Error}));
        EXPECT_EQ(farm.PassWord, "storedpwd");
        // AuthFlag still "0" shows that no challenge was left behind by a refused logon.
        EXPECT_EQ(farm.AuthFlag, "0");
    }
    // Without item 2 the user name is what is missing.
    Keys noUser = kIKeyToken;
    // A copy of the working token without Item2, so this is the only step that fails.
    noUser.erase("Item2");
    Token("ikey.ini", noUser);
    TFarm farm = Farm(2);
    LogonMessage failure;
    EXPECT_FALSE(LoginWithIKey(farm, "2468", SystemLogonPlatform(), failure));
    EXPECT_EQ(failure, (LogonMessage{"Agent_iKey_ErrorUserName", "Agent_ErrorTip", MessageIcon::Error}));
}

TEST(DownloadProgramTest, StartsBesideTheProgramsWithTheQuotedAddress) {
    const std::string folder = ProgramFolder();
    if (GetFileAttributesA((folder + DownloadProgramName).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the stand-in download program is not built beside the tests";
    ScratchFolder scratch;
    const std::string record = scratch.File("zandrow.txt");
    SetEnvironmentVariableA("ZANDROW_RECORD", record.c_str());
    TFarm farm;
    farm.FarmProtocol = "http";
    farm.FarmHost = "farm.example";
    farm.FarmPort = 8080;
    const std::optional<DownloadLaunch> launch = ClientDownloadLaunch(folder, farm);
    ASSERT_TRUE(launch);
    ASSERT_TRUE(StartDownloadProgram(*launch));
    std::string line;
    // Polls until the record file yields a first line or the 15000 limit runs out, so the test
    // does not race the starting process.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::ifstream in(record, std::ios::binary);
            return static_cast<bool>(std::getline(in, line));
        },
        15000));
    // Cleared once the line has been read, so that later tests do not inherit the variable.
    SetEnvironmentVariableA("ZANDROW_RECORD", nullptr);
    EXPECT_NE(line.find("Zandrow.exe"), std::string::npos) << line;
    // Protocol "http", host "farm.example" and port 8080 build the address, which must follow the
    // program name as a quoted argument after a space.
    EXPECT_NE(line.find(" \"http://farm.example:8080/Download.XGI?pram=Client\""), std::string::npos) << line;
}
