// KelAgent's logon decisions with scripted token controls and, natively,
// against the farm emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppList.h"
#include "Encoding.h"
#include "Md5.h"
#include "ScratchFolder.h"
#include "UnitLogin.h"
#include "UnitProxyClient.h"
#include "UnitRePWD.h"

#ifdef KEL_FARM_EMULATOR
#include "FarmEmulator.h"
#endif

namespace {

using Calls = std::vector<std::string>;

// What the scripted MW token answers; every call is written to the log.
struct MwScript {
    // EnumDevice answers a name only at this index and an empty name elsewhere. A slot of 8 or
    // more is never reached by the probe.
    int slot = 0;
    // When set, OpenDevice returns 0 instead of the handle 7 that every later call and the final
    // "close 7" carry.
    bool refuseOpen = false;
    // These three statuses are returned as given. The failure table uses 5, -1 and 1 to fail the
    // application, PIN and access steps.
    int applicationStatus = 0;
    int pinStatus = 0;
    int accessStatus = 0;
    // ReadItem logs its call first and then throws, so the logon has to catch the exception and
    // still close the device.
    bool readThrows = false;
};

class ScriptedMw : public MwTokenDevice {
public:
    // The device keeps a reference to the caller's log, so the log must outlive every device made
    // from it.
    ScriptedMw(MwScript script, Calls& calls) : script_(script), calls_(calls) {}
    std::string EnumDevice(std::int32_t flags, std::int32_t index) override {
        calls_.push_back("enum " + std::to_string(flags) + " " + std::to_string(index));
        return index == script_.slot ? "MW-1" : "";
    }
    std::int32_t OpenDevice(const std::string& name, std::int32_t flags) override {
        calls_.push_back("open " + name + " " + std::to_string(flags));
        return script_.refuseOpen ? 0 : 7;
    }
    std::int32_t OpenApplication(std::int32_t handle, const std::string& name) override {
        calls_.push_back("app " + std::to_string(handle) + " " + name);
        return script_.applicationStatus;
    }
    std::int32_t VerifyPin(std::int32_t handle, const std::string& pin, std::int32_t length,
                           std::int32_t userType) override {
        calls_.push_back("pin " + std::to_string(handle) + " " + pin + " " + std::to_string(length) + " " +
                         std::to_string(userType));
        return script_.pinStatus;
    }
    std::int32_t CheckAccess(std::int32_t handle, std::int32_t reserved, std::int32_t access) override {
        calls_.push_back("access " + std::to_string(handle) + " " + std::to_string(reserved) + " " +
                         std::to_string(access));
        return script_.accessStatus;
    }
    std::string ReadItem(std::int32_t handle, std::int32_t item, std::int32_t maxLength) override {
        calls_.push_back("item " + std::to_string(handle) + " " + std::to_string(item) + " " +
                         std::to_string(maxLength));
        if (script_.readThrows) throw std::runtime_error("control failed");
        // Item 1 reads as the user name and any other item as the password.
        return item == 1 ? "mwuser" : "mwpass";
    }
    void CloseDevice(std::int32_t handle) override { calls_.push_back("close " + std::to_string(handle)); }

private:
    MwScript script_;
    Calls& calls_;
};

// The iKey token refuses the step named in failAt ("open", "pin", ...).
class ScriptedIKey : public IKeyTokenDevice {
public:
    ScriptedIKey(std::string failAt, Calls& calls) : failAt_(std::move(failAt)), calls_(calls) {}
    bool Open() override { return Step("open"); }
    bool VerifyPin(const std::string& pin) override { return Step("pin " + pin, "pin"); }
    bool SelectApplication(const std::string& name) override { return Step("app " + name, "app"); }
    bool Response(std::int32_t a, std::int32_t b, const std::string& challenge, std::string& response) override {
        // The throw comes before anything is logged, so the log goes from the app step straight to
        // close.
        if (failAt_ == "response-throws") throw std::runtime_error("control failed");
        // The response text is set before the step can fail, so a failing logon must not take it
        // as the password.
        response = "resp-" + challenge;
        return Step("response " + std::to_string(a) + " " + std::to_string(b) + " " + challenge, "response");
    }
    bool ReadItem(std::int32_t item, std::string& text) override {
        text = "ikeyuser";
        return Step("item " + std::to_string(item), "item");
    }
    void Close() override { calls_.push_back("close"); }

private:
    // Logs the call and fails when failAt equals the short name, or the whole call when no name is
    // given. That way pin, app, response and item fail whatever their argument.
    bool Step(const std::string& call, const std::string& name = {}) {
        calls_.push_back(call);
        return failAt_ != (name.empty() ? call : name);
    }
    std::string failAt_;
    Calls& calls_;
};

// Token controls and a random source that the test scripts.
struct FakePlatform {
    MwScript mw;
    bool mwMissing = false;
    std::string ikeyFailAt;
    bool ikeyMissing = false;
    bool randomFails = false;
    unsigned char randomBytes[2] = {0xAB, 0x0C};
    Calls calls;

    // The lambdas capture this, so the LogonPlatform returned here must not outlive this object.
    // Each factory call builds a fresh scripted device from the current script values.
    LogonPlatform Get() {
        LogonPlatform p;
        p.createMwToken = [this]() -> std::unique_ptr<MwTokenDevice> {
            if (mwMissing) return nullptr;
            return std::make_unique<ScriptedMw>(mw, calls);
        };
        p.createIKeyToken = [this]() -> std::unique_ptr<IKeyTokenDevice> {
            if (ikeyMissing) return nullptr;
            return std::make_unique<ScriptedIKey>(ikeyFailAt, calls);
        };
        p.random = [this](void* bytes, std::size_t count) {
            // Only a request for exactly two bytes succeeds, and randomFails makes every request
            // fail.
            if (randomFails || count != 2) return false;
            std::memcpy(bytes, randomBytes, 2);
            return true;
        };
        return p;
    }
};

class RecordingStore : public FarmStoreSink {
public:
    void SaveFarm(const TFarm& farm) override { saved.push_back(farm); }
    void SetAutoFarm(const std::string& address, bool autoLogin) override {
        // Stored as the address plus " 1" or " 0", so tests compare plain strings.
        autoFarms.push_back(address + (autoLogin ? " 1" : " 0"));
    }
    std::vector<TFarm> saved;
    std::vector<std::string> autoFarms;
};

// Stored credentials, a PIN of 2468 in base64 and the policy 9,y,y,y,y let tests tell whether the
// logon replaced a value or kept it.
TFarm FarmOfType(int authType, int loginState = LoginLoggedOut) {
    TFarm farm;
    farm.FarmName = "Main";
    farm.FarmProtocol = "http";
    farm.FarmHost = "farm.example";
    farm.FarmPort = 8080;
    farm.AuthType = authType;
    farm.LoginState = loginState;
    farm.UserName = "stored";
    farm.PassWord = "storedpwd";
    farm.PwdPolicy = "9,y,y,y,y";
    farm.AuthFlag = "0";
    farm.PIN = Base64Encode("2468");
    return farm;
}

// Builds the error-icon message that the token failures are expected to report.
LogonMessage Key(const char* text, const char* caption) { return LogonMessage{text, caption, MessageIcon::Error}; }

}  // namespace

TEST(PasswordProfileTest, CountsTheByteClassesInItsOrder) {
    // The first field is a byte count, so the four-byte string counts 4. "secret" shows the second
    // flag covers lowercase.
    EXPECT_EQ(PasswordProfile(""), "0,n,n,n,n");
    EXPECT_EQ(PasswordProfile("aB3$xyz"), "7,y,y,y,y");
    EXPECT_EQ(PasswordProfile("secret"), "6,n,y,n,n");
    // Each byte of a double-byte character is an other character.
    EXPECT_EQ(PasswordProfile("\xC3\xDC\xC2\xEB"), "4,n,n,n,y");
}

TEST(MwTokenLogonTest, ReadsUserAndPasswordWithTheControlsConstants) {
    FakePlatform fake;
    fake.mw.slot = 7;  // the last slot that is probed
    TFarm farm = FarmOfType(1);
    LogonMessage failure;
    // The log shows the probe walking slots 0 to 7 in order until one answers. Then come open,
    // application, PIN with its length 4 and user type 1, access, two reads of at most 250 and
    // close.
    ASSERT_TRUE(LoginWithMWToken(farm, "1234", fake.Get(), failure));
    const Calls expected = {"enum 196608 0", "enum 196608 1", "enum 196608 2", "enum 196608 3",
                            "enum 196608 4", "enum 196608 5", "enum 196608 6", "enum 196608 7",
                            "open MW-1 196608",   "app 7 MingwahPKCSV3", "pin 7 1234 4 1",
                            "access 7 0 2",       "item 7 1 250",        "item 7 2 250",
                            "close 7"};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(farm.UserName, "mwuser");
    EXPECT_EQ(farm.PassWord, "mwpass");
    // On success the typed PIN replaces the stored one, in base64.
    EXPECT_EQ(farm.PIN, Base64Encode("1234"));
}

TEST(MwTokenLogonTest, EachFailingStepShowsItsTextLeavesTheFarmAndClosesAnOpenDevice) {
    struct Case {
        const char* name;
        std::string pin;
        void (*script)(FakePlatform&);
        const char* key;
        bool closes;
    };
    // The first four rows fail before a handle exists, so no "close 7" is expected. The rest fail
    // after the open and must close the device.
    const Case cases[] = {
        {"empty PIN", "", [](FakePlatform&) {}, "NoPinKey", false},
        {"no control", "1234", [](FakePlatform& f) { f.mwMissing = true; }, "EkeyErrNoEkey", false},
        {"no device in slots 0-7", "1234", [](FakePlatform& f) { f.mw.slot = 8; }, "EkeyErrNoEkey", false},
        {"open refused", "1234", [](FakePlatform& f) { f.mw.refuseOpen = true; }, "EkeyErrNoEkey", false},
        {"application", "1234", [](FakePlatform& f) { f.mw.applicationStatus = 5; }, "EkeyErrNoUser", true},
        {"PIN", "1234", [](FakePlatform& f) { f.mw.pinStatus = -1; }, "Agent_iKey_ErrorPIN", true},
        {"access", "1234", [](FakePlatform& f) { f.mw.accessStatus = 1; }, "EkeyErrNoUser", true},
        {"item read throws", "1234", [](FakePlatform& f) { f.mw.readThrows = true; }, "EkeyErrNoUser", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        c.script(fake);
        TFarm farm = FarmOfType(1);
        LogonMessage failure;
        EXPECT_FALSE(LoginWithMWToken(farm, c.pin, fake.Get(), failure));
        EXPECT_EQ(failure, Key(c.key, "CD_ERRORTITLE"));
        EXPECT_EQ(!fake.calls.empty() && fake.calls.back() == "close 7", c.closes);
        // A failed logon leaves the user, password and PIN exactly as stored.
        EXPECT_EQ(farm.UserName, "stored");
        EXPECT_EQ(farm.PassWord, "storedpwd");
        EXPECT_EQ(farm.PIN, Base64Encode("2468"));
    }
}

TEST(IKeyLogonTest, AnswersAChallengeFromTheRandomSourceAndReadsTheUser) {
    FakePlatform fake;
    TFarm farm = FarmOfType(2);
    LogonMessage failure;
    ASSERT_TRUE(LoginWithIKey(farm, "2468", fake.Get(), failure));
    // The random bytes AB 0C become the challenge AB0C. It goes to the response step with 3 and 4
    // and is kept in AuthFlag, and the response becomes the password.
    const Calls expected = {"open", "pin 2468", "app Taskmoor", "response 3 4 AB0C", "item 2", "close"};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(farm.PassWord, "resp-AB0C");
    EXPECT_EQ(farm.AuthFlag, "AB0C");
    EXPECT_EQ(farm.UserName, "ikeyuser");
    EXPECT_EQ(farm.PIN, Base64Encode("2468"));

    fake.randomBytes[0] = 0x00;
    fake.randomBytes[1] = 0xF5;
    // The bytes 0x00 0xF5 become 00F5: each byte is written as two uppercase hex digits, with the
    // leading zero kept.
    EXPECT_EQ(MakeChallenge(fake.Get()), "00F5");  // always four digits
}

TEST(IKeyLogonTest, EachFailingStepShowsItsTextAndTheTokenIsClosedOnEveryPath) {
    struct Case {
        const char* failAt;
        const char* key;
    };
    const Case cases[] = {
        {"open", "Agent_iKey_ErrorOpen"},         {"pin", "Agent_iKey_ErrorPIN"},
        {"app", "Agent_iKey_ErroriKey"},          {"response", "Agent_iKey_ErroriKey"},
        {"response-throws", "Agent_iKey_ErroriKey"}, {"item", "Agent_iKey_ErrorUserName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        FakePlatform fake;
        fake.ikeyFailAt = c.failAt;
        TFarm farm = FarmOfType(2);
        LogonMessage failure;
        EXPECT_FALSE(LoginWithIKey(farm, "2468", fake.Get(), failure));
        EXPECT_EQ(failure, Key(c.key, "Agent_ErrorTip"));
        // Close is the last call in every failing case, the thrown response included.
        EXPECT_EQ(fake.calls.back(), "close");
        EXPECT_EQ(farm.PassWord, "storedpwd");
        EXPECT_EQ(farm.AuthFlag, "0");
    }

    // No control, or a random source that fails: no guessable challenge is sent instead.
    FakePlatform missing;
    missing.ikeyMissing = true;
    TFarm farm = FarmOfType(2);
    LogonMessage failure;
    // With no control there is nothing to open, and this is reported as the open error.
    EXPECT_FALSE(LoginWithIKey(farm, "2468", missing.Get(), failure));
    EXPECT_EQ(failure, Key("Agent_iKey_ErrorOpen", "Agent_ErrorTip"));
    FakePlatform noRandom;
    noRandom.randomFails = true;
    // The random source fails after the token was opened, so the token is still closed.
    EXPECT_FALSE(LoginWithIKey(farm, "2468", noRandom.Get(), failure));
    EXPECT_EQ(failure, Key("Agent_iKey_ErroriKey", "Agent_ErrorTip"));
    EXPECT_EQ(noRandom.calls.back(), "close");
}

TEST(FillCredentialsTest, TypedLogonTakesThePanelAutoLogonTheStoredValues) {
    const TypedLogon typed{"alice", "secret"};
    struct Case {
        int authType;
        int loginState;
        const char* user;
        std::string password;
        const char* policy;
        const char* pinUsed;  // the PIN that reached the token
    };
    // For type 0, a typed logon sends the MD5 hex of the password and profiles it, while type 3
    // sends it as typed. An auto-logon keeps the stored values. Token types use the typed password
    // as the PIN when logged out and the stored 2468 when auto-pending. Unknown type 7 keeps
    // everything.
    const Case cases[] = {
        {0, LoginLoggedOut, "alice", Md5Hex("secret"), "6,n,y,n,n", nullptr},
        {0, LoginAutoPending, "stored", "storedpwd", "9,y,y,y,y", nullptr},
        {3, LoginLoggedOut, "alice", "secret", "9,y,y,y,y", nullptr},
        {3, LoginAutoPending, "stored", "storedpwd", "9,y,y,y,y", nullptr},
        {1, LoginLoggedOut, "mwuser", "mwpass", "9,y,y,y,y", "pin 7 secret 6 1"},
        {1, LoginAutoPending, "mwuser", "mwpass", "9,y,y,y,y", "pin 7 2468 4 1"},
        {2, LoginLoggedOut, "ikeyuser", "resp-AB0C", "9,y,y,y,y", "pin secret"},
        {2, LoginAutoPending, "ikeyuser", "resp-AB0C", "9,y,y,y,y", "pin 2468"},
        {7, LoginLoggedOut, "stored", "storedpwd", "9,y,y,y,y", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.authType) + " state " + std::to_string(c.loginState));
        FakePlatform fake;
        TFarm farm = FarmOfType(c.authType, c.loginState);
        LogonMessage failure;
        ASSERT_TRUE(FillCredentials(farm, typed, fake.Get(), failure));
        EXPECT_EQ(farm.UserName, c.user);
        EXPECT_EQ(farm.PassWord, c.password);
        EXPECT_EQ(farm.PwdPolicy, c.policy);
        if (c.pinUsed) {
            EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), c.pinUsed), fake.calls.end());
        } else {
            // Types without a token must not touch the platform at all.
            EXPECT_TRUE(fake.calls.empty());
        }
    }
}

namespace {

// RunLogin's surroundings, recording what the logon asked for.
struct LogonRig {
    FakePlatform fake;
    RecordingStore store;
    int farmResult = 0;
    std::string farmMsgId = "0";
    std::string farmMsgDesc;
    int bulletin = 0;
    bool autoShow = false;
    bool answerYes = false;
    std::vector<LogonMessage> asked;
    std::vector<TFarm> sent;

    // farmLogon records the farm as it was sent and returns the scripted result, id and
    // description. askYesNo records each question and answers answerYes.
    LogonServices Services() {
        LogonServices s;
        s.platform = fake.Get();
        s.store = &store;
        s.programFolder = "C:\\Program Files\\Kel\\";
        s.farmLogon = [this](TFarm& farm, std::string& id, std::string& desc) {
            sent.push_back(farm);
            id = farmMsgId;
            desc = farmMsgDesc;
            return farmResult;
        };
        s.askYesNo = [this](const LogonMessage& m) {
            asked.push_back(m);
            return answerYes;
        };
        s.autoShowBoard = [this] { return autoShow; };
        s.bulletinShow = [this] { return bulletin; };
        return s;
    }
};

}  // namespace

TEST(RunLoginTest, VersionCheckDecidesBetweenDownloadAndLogon) {
    // The launch is built from programFolder and the farm's protocol, host and port.
    const DownloadLaunch launch{"C:\\Program Files\\Kel\\Zandrow.exe",
                                "\"http://farm.example:8080/Download.XGI?pram=Client\""};
    // CommandLine quotes the program path and appends the argument, which already carries its own
    // quotes.
    EXPECT_EQ(launch.CommandLine(),
              "\"C:\\Program Files\\Kel\\Zandrow.exe\" \"http://farm.example:8080/Download.XGI?pram=Client\"");
    struct Case {
        int code;
        bool yes;
        LoginReport::Outcome outcome;
        bool asks;
    };
    // Code 0 downloads without a question. Codes 1 and 2 ask, and the answer decides. Codes 3 and
    // 4 go straight to the logon.
    const Case cases[] = {
        {0, false, LoginReport::Updating, false},  // required: OK alone starts the download
        {1, true, LoginReport::Updating, true},    {2, false, LoginReport::LoggedOn, true},
        {3, false, LoginReport::LoggedOn, false},  {4, false, LoginReport::LoggedOn, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LogonRig rig;
        rig.answerYes = c.yes;
        TFarm farm = FarmOfType(0);
        const LoginReport report = RunLogin(farm, {"alice", "secret"}, c.code, rig.Services());
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(rig.asked.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(rig.asked[0], (LogonMessage{"Agent_MaybeUpdate", "Agent_UpdateTip", MessageIcon::Question}));
        }
        if (c.outcome == LoginReport::Updating) {
            EXPECT_EQ(report.download, launch);
            EXPECT_TRUE(rig.sent.empty());
            if (c.code == 0) {
                EXPECT_EQ(report.message,
                          (LogonMessage{"Agent_MustUpdate", "Agent_UpdateTip", MessageIcon::Information}));
            } else {
                // Only the required update carries a notice; an accepted offer reports none.
                EXPECT_FALSE(report.message);
            }
        } else {
            EXPECT_EQ(rig.sent.size(), 1u);
        }
    }
}

// Exit chosen while the update question is open: whatever the answer, the
// logon that the closing window can no longer show goes no further.
TEST(RunLoginTest, AWindowClosedDuringTheUpdateQuestionEndsTheLogon) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        LogonRig rig;
        rig.answerYes = yes;
        bool closing = false;
        LogonServices services = rig.Services();
        // The question itself sets closing, as when the window is closed while the box is open.
        services.askYesNo = [&](const LogonMessage&) {
            closing = true;
            return yes;
        };
        services.windowClosing = [&] { return closing; };
        TFarm farm = FarmOfType(0);
        const TFarm before = farm;
        // windowClosing is checked once the answer is back, so neither a yes nor a no reaches the
        // download or the farm.
        const LoginReport report = RunLogin(farm, {"alice", "secret"}, 1, services);
        EXPECT_EQ(report.outcome, LoginReport::Abandoned);
        EXPECT_FALSE(report.message);
        EXPECT_FALSE(report.download);
        EXPECT_TRUE(rig.sent.empty());
        EXPECT_TRUE(rig.store.saved.empty());
        EXPECT_EQ(farm.UserName, before.UserName);
    }
}

TEST(RunLoginTest, AFarmAddressThatWouldBreakTheQuotedArgumentStartsNoDownload) {
    LogonRig rig;
    rig.answerYes = true;
    TFarm farm = FarmOfType(0);
    // The quote in this host would end the quoted URL and add words to the command line, so
    // ClientDownloadLaunch returns nothing.
    farm.FarmHost = "evil\" /silent \"x";
    EXPECT_FALSE(ClientDownloadLaunch("C:\\Kel\\", farm));
    // A required update is still reported as Updating, but without a launch.
    const LoginReport required = RunLogin(farm, {"alice", "secret"}, 0, rig.Services());
    EXPECT_EQ(required.outcome, LoginReport::Updating);
    EXPECT_FALSE(required.download);
    // An offer that could not be carried out is not made.
    const LoginReport offered = RunLogin(farm, {"alice", "secret"}, 1, rig.Services());
    EXPECT_TRUE(rig.asked.empty());
    EXPECT_EQ(offered.outcome, LoginReport::LoggedOn);
}

TEST(RunLoginTest, TokenFailureSendsNothingAndAnAutoLogonEndsInTheLogonView) {
    for (const int state : {int(LoginLoggedOut), int(LoginAutoPending)}) {
        SCOPED_TRACE(state);
        LogonRig rig;
        rig.fake.mw.slot = 9;
        TFarm farm = FarmOfType(1, state);
        // Code 3 goes straight to the logon, and the token fails at slot 9 before anything is sent
        // or stored. LoginState returns to logged out, and only an auto-logon asks for the logon
        // view.
        const LoginReport report = RunLogin(farm, {"", "1234"}, 3, rig.Services());
        EXPECT_EQ(report.outcome, LoginReport::TokenFailed);
        EXPECT_EQ(report.message, Key("EkeyErrNoEkey", "CD_ERRORTITLE"));
        EXPECT_EQ(report.showLogonView, state == LoginAutoPending);
        EXPECT_EQ(farm.LoginState, LoginLoggedOut);
        EXPECT_TRUE(rig.sent.empty());
        EXPECT_TRUE(rig.store.saved.empty());
        EXPECT_TRUE(rig.store.autoFarms.empty());
    }
}

TEST(RunLoginTest, FarmRefusalShowsTheFarmsTextAndAsksForANewPasswordOnlyFor20To27) {
    struct Case {
        int result;
        const char* msgId;
        LogonMessage message;
        bool changePassword;
    };
    // The text is the farm's own description and not a key, with the fourth field set.
    const LogonMessage farmText{"Password expired", "Agent_LoginErrCaption", MessageIcon::Warning, true};
    // FarmNoReply gives the connect error. For a refusal, only ids that read as 20 to 27, leading
    // space allowed, ask for a new password. 28, 19, "2x" and the empty id do not.
    const Case cases[] = {
        {FarmNoReply, "0", {"Agent_ConnectError", "Agent_LoginErrCaption", MessageIcon::Warning}, false},
        {1, "23", farmText, true},
        {1, "20", farmText, true},
        {1, " 27", farmText, true},
        {1, "28", farmText, false},
        {1, "19", farmText, false},
        {1, "2x", farmText, false},
        {1, "", farmText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msgId);
        LogonRig rig;
        rig.farmResult = c.result;
        rig.farmMsgId = c.msgId;
        rig.farmMsgDesc = "Password expired";
        TFarm farm = FarmOfType(0);
        // With AutoLogin set, a refusal turns the address's auto-logon off, as the " 0" entry
        // shows.
        farm.AutoLogin = true;
        const LoginReport report = RunLogin(farm, {"alice", "secret"}, 3, rig.Services());
        EXPECT_EQ(report.outcome, LoginReport::FarmRefused);
        EXPECT_EQ(report.message, c.message);
        EXPECT_EQ(report.changePassword, c.changePassword);
        EXPECT_TRUE(report.showLogonView);
        EXPECT_FALSE(report.autoLoginBox);
        EXPECT_EQ(farm.LoginState, LoginLoggedOut);
        EXPECT_TRUE(rig.store.saved.empty());
        EXPECT_EQ(rig.store.autoFarms, (std::vector<std::string>{"http://farm.example:8080 0"}));
    }
}

TEST(RunLoginTest, SuccessStoresTheFarmAndDecidesTheBoard) {
    struct Case {
        int bulletin;
        bool autoShow;
        bool enableBoard;
        bool openBoard;
    };
    // The board is enabled when bulletinShow returns 1 and opened only when autoShowBoard also
    // agrees.
    const Case cases[] = {{1, true, true, true}, {1, false, true, false}, {0, true, false, false}};
    for (const Case& c : cases) {
        LogonRig rig;
        rig.bulletin = c.bulletin;
        rig.autoShow = c.autoShow;
        TFarm farm = FarmOfType(0, LoginAutoPending);
        farm.AutoLogin = true;
        // The typed fields are ignored because the farm is auto-pending.
        const LoginReport report = RunLogin(farm, {"ignored", "ignored"}, 3, rig.Services());
        EXPECT_EQ(report.outcome, LoginReport::LoggedOn);
        EXPECT_FALSE(report.message);
        EXPECT_EQ(report.enableBoard, c.enableBoard);
        EXPECT_EQ(report.openBoard, c.openBoard);
        EXPECT_TRUE(report.enableLocalFileExt);
        EXPECT_TRUE(report.autoLoginBox);
        EXPECT_EQ(farm.LoginState, LoginLoggedOn);
        ASSERT_EQ(rig.store.saved.size(), 1u);
        EXPECT_EQ(rig.store.saved[0].PassWord, "storedpwd");  // the auto-logon sent the stored digest
        EXPECT_EQ(rig.store.saved[0].LoginState, LoginLoggedOn);
        EXPECT_EQ(rig.store.autoFarms, (std::vector<std::string>{"http://farm.example:8080 1"}));
    }
}

TEST(LogonViewTest, ShowsTheFarmPerAuthenticationTypeAndLogsOff) {
    for (const int type : {0, 1, 2, 3}) {
        TFarm farm = FarmOfType(type, LoginLoggedOn);
        farm.AutoLogin = true;
        // Showing the view also logs off, so each farm ends logged out.
        const LogonView view = ShowLogonView(farm);
        // Token types hide the user field and label the password box as the PIN.
        const bool token = type == 1 || type == 2;
        EXPECT_EQ(view.farmName, "Main");
        EXPECT_EQ(view.user, "stored");
        EXPECT_TRUE(view.autoLogin);
        EXPECT_EQ(view.passwordLabelKey, token ? "Agent_PIN" : "Agent_Password");
        EXPECT_EQ(view.userVisible, !token);
        EXPECT_EQ(farm.LoginState, LoginLoggedOut);
    }
    TFarm farm = FarmOfType(0);
    // The timer needs AutoLogin and a farm to log on to. A default TFarm with AutoLogin set does
    // not start it.
    EXPECT_FALSE(StartsAutoLogonTimer(farm));
    farm.AutoLogin = true;
    EXPECT_TRUE(StartsAutoLogonTimer(farm));
    // Nothing to log on to: no auto-logon, so no connect error at every start.
    TFarm noFarm;
    noFarm.AutoLogin = true;
    EXPECT_FALSE(StartsAutoLogonTimer(noFarm));
    // BeginAutoLogon marks the farm as pending, and the delay before it is 3000 ms.
    BeginAutoLogon(farm);
    EXPECT_EQ(farm.LoginState, LoginAutoPending);
    EXPECT_EQ(AutoLoginDelayMs, 3000u);
}

#ifdef KEL_FARM_EMULATOR

namespace {

// Farm settings for the emulator: one user section per authentication type, a one-time password
// for bob, and refusal id 1 with its description. Alice's entry equals the digest that the type-0
// case sends.
const char* const kLogonFarm = R"([Farm]
AuthType=0
RefuseMsgID=1
RefuseMsgDesc=Invalid user name or password
[Users0]
alice=5ebe2294ecd0e0f08eab7690d2a6ee69
[Users1]
mwuser=mwpass
[Users2]
ikeyuser=resp-AB0C
[Users3]
bob=typed
[DynPwd]
bob=otp123
[Apps]
1=notepad
[App notepad]
Name=Notepad
[Folders]
1=DIR_NULL
[Folder DIR_NULL]
Apps=notepad
)";

}  // namespace

TEST(RunLoginWithFarmTest, EachAuthenticationTypeSendsItsFieldsAndLogsOn) {
    ScratchFolder folder;
    folder.Write("farm.ini", kLogonFarm);
    // The emulator serves the written settings and logs each request line, which the test reads
    // back.
    FarmEmulator emulator(KEL_FARM_EMULATOR, folder.File("farm.ini"), folder.File("log.txt"));
    ASSERT_TRUE(emulator.Running()) << emulator.Error();
    TProxyClient client;
    TAppList list;

    struct Case {
        int authType;
        TypedLogon typed;
        int result;
        const char* query;  // the logon request's fields after Language
        const char* passwordAfter;
    };
    const Case cases[] = {
        {0, {"alice", "secret"}, 0,
         "User=alice&PWD=5ebe2294ecd0e0f08eab7690d2a6ee69&AuthFlag=&AuthType=0&Policy=6,n,y,n,n",
         "5ebe2294ecd0e0f08eab7690d2a6ee69"},
        {0, {"alice", "wrong"}, 1, nullptr, nullptr},
        {1, {"", "1234"}, 0, "User=mwuser&PWD=mwpass&AuthFlag=&AuthType=1&Policy=", "mwpass"},
        {2, {"", "2468"}, 0, "User=ikeyuser&PWD=resp-AB0C&AuthFlag=AB0C&AuthType=2&Policy=", "resp-AB0C"},
        // The text-message type sends the password as typed and keeps the
        // farm's one-time password for the requests that follow.
        {3, {"bob", "typed"}, 0, "User=bob&PWD=typed&AuthFlag=&AuthType=3&Policy=", "otp123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authType);
        LogonRig rig;
        LogonServices services = rig.Services();
        // The logon goes through the real client, so the request it builds reaches the emulator.
        services.farmLogon = [&](TFarm& farm, std::string& id, std::string& desc) {
            return client.GetAppList(farm, list, id, desc);
        };
        TFarm farm;
        farm.FarmProtocol = "http";
        farm.FarmHost = "127.0.0.1";
        farm.FarmPort = emulator.Port();
        farm.AuthType = c.authType;
        const size_t before = emulator.RequestLines().size();
        const LoginReport report = RunLogin(farm, c.typed, 3, services);
        const std::vector<std::string> lines = emulator.RequestLines();
        // Each logon makes exactly one request.
        ASSERT_EQ(lines.size(), before + 1);
        if (c.result != 0) {
            EXPECT_EQ(report.outcome, LoginReport::FarmRefused);
            EXPECT_EQ(report.message, (LogonMessage{"Invalid user name or password", "Agent_LoginErrCaption",
                                                    MessageIcon::Warning, true}));
            EXPECT_FALSE(report.changePassword);
            continue;
        }
        EXPECT_EQ(report.outcome, LoginReport::LoggedOn);
        // The fields are matched as a substring after the client's language code, up to the
        // protocol.
        EXPECT_NE(lines.back().find(std::string("CMD=GETAppList&Language=") + client.LanguageCode() + "&" + c.query +
                                    " HTTP/1.1"),
                  std::string::npos)
            << lines.back();
        // After the logon the farm holds what the farm returned as the password: for type 3 the
        // one-time password, not the typed one.
        EXPECT_EQ(farm.PassWord, c.passwordAfter);
        ASSERT_EQ(rig.store.saved.size(), 1u);
        EXPECT_EQ(rig.store.saved[0].PassWord, c.passwordAfter);
    }
}

#endif
