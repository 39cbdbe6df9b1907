// The farm's password policy as the password dialog reads and checks it, and
// the change with scripted farm answers and dialog.
#include "UnitRePWD.h"

#include "Md5.h"
#include "UnitProxyClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The minimum length is the number before the first comma. The four flags are read at fixed places
// 0, 2, 4 and 6 after that comma, and only a '1' sets one. For "3,11111" those places hold 1, 1, 1
// and nothing, so lower, upper and digit are set and other is not.
TEST(RePwdPolicy, ReadsTheLengthAndTheFlagsAfterTheFirstComma) {
    struct Case {
        const char* text;
        int minLength;
        bool lower, upper, digit, other;
    } cases[] = {
        {"8,1,1,1,0", 8, true, true, true, false},
        {"6,0,1,0,1", 6, false, true, false, true},
        {"12,1", 12, true, false, false, false},  // flags beyond the end are not "1"
        {"x,1,1", 0, true, true, false, false},   // no number before the comma
        {"8,y,y,y,y", 8, false, false, false, false},
        {"3,11111", 3, true, true, true, false},  // the places count, not the separators
    };
    for (const Case& c : cases) {
        TRePwdPolicy policy;
        policy.SetPolicy(c.text);
        EXPECT_EQ(policy.Policy(), c.text);
        EXPECT_EQ(policy.MinLength(), c.minLength) << c.text;
        EXPECT_EQ(policy.NeedLower(), c.lower) << c.text;
        EXPECT_EQ(policy.NeedUpper(), c.upper) << c.text;
        EXPECT_EQ(policy.NeedDigit(), c.digit) << c.text;
        EXPECT_EQ(policy.NeedOther(), c.other) << c.text;
    }

    // A text without a comma keeps what an earlier one set.
    TRePwdPolicy policy;
    policy.SetPolicy("8,1,0,1,0");
    policy.SetPolicy("strict");
    EXPECT_EQ(policy.Policy(), "strict");
    EXPECT_EQ(policy.MinLength(), 8);
    EXPECT_TRUE(policy.NeedDigit());
}

TEST(RePwdPolicy, TheInformationLineFillsThePatternThroughTheCheckedFormatter) {
    const std::string pattern = "at least %d; lower %s, upper %s, digit %s, other %s";
    TRePwdPolicy policy;
    // Before any policy is set the information line is empty. A policy without a comma fills the
    // line with length 0 and no flags.
    EXPECT_EQ(policy.PolicyInfo(pattern), "");
    policy.SetPolicy("8,1,0,1,0");
    EXPECT_EQ(policy.PolicyInfo(pattern), "at least 8; lower yes, upper no, digit yes, other no");
    TRePwdPolicy noComma;
    noComma.SetPolicy("none");
    EXPECT_EQ(noComma.PolicyInfo(pattern), "at least 0; lower no, upper no, digit no, other no");
    // A pattern from the file asking for more than it gets reads nothing beyond.
    EXPECT_EQ(policy.PolicyInfo("%d %s %s %s %s %s %n %d"), "8 yes no yes no  %n %d");
}

TEST(RePwdPolicy, NewPasswordsMustAgreeAndFollowThePolicy) {
    using Check = TRePwdPolicy::Check;
    // Agreement is checked first, so entries that differ give Differ even when both break the
    // policy. Length counts bytes, and each byte of a double-byte character counts as other, so
    // the four-byte entry meets length 4 with other required.
    struct Case {
        const char* policy;
        const char* new1;
        const char* new2;
        Check check;
    } cases[] = {
        {"", "any", "any", Check::Accepted},
        {"", "any", "Any", Check::Differ},
        {"8,1,1,1,0", "abcdefg1", "abcdefg1", Check::BreaksPolicy},  // no upper case
        {"8,1,1,1,0", "abcdEfg1", "abcdEfg1", Check::Accepted},
        {"8,1,1,1,0", "abcEfg1", "abcEfg1", Check::BreaksPolicy},  // seven bytes
        {"8,1,1,1,0", "abcEfg1", "abcEfg2", Check::Differ},        // told before the policy
        {"4,0,0,0,1", "ab\xC3\xDC", "ab\xC3\xDC", Check::Accepted},  // each byte of a double-byte character is other
        {"4,0,0,0,1", "abcd", "abcd", Check::BreaksPolicy},
        {"none", "", "", Check::Accepted},  // a policy without a comma imposes nothing
    };
    for (const Case& c : cases) {
        TRePwdPolicy policy;
        policy.SetPolicy(c.policy);
        EXPECT_EQ(policy.CheckNewPassword(c.new1, c.new2), c.check) << c.policy << " " << c.new1;
    }
}

// The farm's answers and the dialog, scripted; every call is logged.
struct ScriptedChange {
    int policyResult = 0;
    std::string policy = "6,1,0,1,0";
    int changeResult = 0;
    std::optional<TypedPasswordChange> typed = TypedPasswordChange{"old", "Newer1", "Newer1"};
    bool silent = false;  // the farm sends no words of its own
    std::vector<std::string> calls;
    std::vector<LogonMessage> messages;

    PasswordChangeServices Services() {
        PasswordChangeServices services;
        services.getPwdPolicy = [this](const TFarm& farm, std::string& text, std::string& msgId,
                                       std::string& msgDesc) {
            calls.push_back("policy " + farm.UserName.str());
            if (policyResult == 0) text = policy;
            msgId = "9";
            if (!silent) msgDesc = "policy says no";
            return policyResult;
        };
        services.changePassword = [this](const TFarm& farm, std::string_view oldPwd, std::string_view newPwd,
                                         std::string_view newPwd2, std::string& msgId, std::string& msgDesc) {
            calls.push_back("change " + farm.UserName.str() + " " + std::string(oldPwd) + " " +
                            std::string(newPwd) + " " + std::string(newPwd2));
            msgId = "1";
            if (!silent) msgDesc = "old password wrong";
            return changeResult;
        };
        services.runDialog = [this](const std::string& user, const TRePwdPolicy& rules) {
            calls.push_back("dialog " + user + " " + rules.Policy());
            return typed;
        };
        services.showMessage = [this](const LogonMessage& message) { messages.push_back(message); };
        return services;
    }
};

// AuthType 0 is the default and the only type these tests expect to reach the dialog.
TFarm PasswordFarm(int authType = 0) {
    TFarm farm;
    farm.FarmProtocol = "http";
    farm.FarmHost = "farm.example";
    farm.FarmPort = 80;
    farm.UserName = "alice";
    farm.AuthType = authType;
    return farm;
}

TEST(PasswordChange, OnlyPasswordFarmsGetTheDialog) {
    // Any other AuthType returns -1 before the farm is asked anything, the dialog opens or a
    // message is shown.
    for (int type : {1, 2, 3, -1}) {
        ScriptedChange script;
        EXPECT_EQ(ChangePasswordFlow(PasswordFarm(type), script.Services()), -1) << type;
        EXPECT_TRUE(script.calls.empty()) << type;
        EXPECT_TRUE(script.messages.empty()) << type;
    }
}

TEST(PasswordChange, SendsTheDigestsAndReportsTheFarmsAnswer) {
    struct Case {
        int changeResult;
        // All three passwords go to the farm as MD5 hex digests. Success shows the success key
        // with the info tip. Any other result, positive or negative, shows the farm's description
        // as a warning, and the flow returns the farm's result unchanged.
        LogonMessage message;
    } cases[] = {
        {0, {"Agent_Farm_ChangePWDSucces", "Agent_InfoTip", MessageIcon::Information, false}},
        {1, {"old password wrong", "Agent_ErrorTip", MessageIcon::Warning, true}},
        {-1, {"old password wrong", "Agent_ErrorTip", MessageIcon::Warning, true}},
    };
    for (const Case& c : cases) {
        ScriptedChange script;
        script.changeResult = c.changeResult;
        EXPECT_EQ(ChangePasswordFlow(PasswordFarm(), script.Services()), c.changeResult);
        EXPECT_EQ(script.calls, (std::vector<std::string>{"policy alice", "dialog alice 6,1,0,1,0",
                                                          "change alice " + Md5Hex("old") + " " + Md5Hex("Newer1") +
                                                              " " + Md5Hex("Newer1")}));
        EXPECT_EQ(script.messages, std::vector<LogonMessage>{c.message});
    }
}

TEST(PasswordChange, ACancelledDialogSendsNothing) {
    // With no typed change the flow returns -1 after the dialog, and no change is sent to the
    // farm.
    ScriptedChange script;
    script.typed.reset();
    EXPECT_EQ(ChangePasswordFlow(PasswordFarm(), script.Services()), -1);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"policy alice", "dialog alice 6,1,0,1,0"}));
    EXPECT_TRUE(script.messages.empty());
}

// A refused policy request is shown, and the dialog still opens, without a policy.
TEST(PasswordChange, AFailedPolicyRequestWarnsAndOpensTheDialogWithoutPolicy) {
    ScriptedChange script;
    script.policyResult = -1;
    script.typed.reset();
    ChangePasswordFlow(PasswordFarm(), script.Services());
    // The dialog receives an empty policy text, which shows up as the trailing space in its log
    // line.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"policy alice", "dialog alice "}));
    const LogonMessage warning{"policy says no", "Agent_WarningTip", MessageIcon::Warning, true};
    EXPECT_EQ(script.messages, std::vector<LogonMessage>{warning});
}

// A farm that does not answer leaves no text: both boxes say what the launch
// says then; a farm that refuses without words is shown as it answered.
TEST(PasswordChange, AFarmThatDoesNotAnswerIsNamedUnreachable) {
    const std::string unreachable(FarmUnreachableText);
    // When the farm is silent and both requests return -1, each box shows FarmUnreachableText.
    // When it is silent and the change returns 5, the empty description is shown as it is.
    struct Case {
        int policyResult, changeResult;
        std::vector<LogonMessage> messages;
    } cases[] = {
        {-1, -1,
         {{unreachable, "Agent_WarningTip", MessageIcon::Warning, true},
          {unreachable, "Agent_ErrorTip", MessageIcon::Warning, true}}},
        {0, 5, {{"", "Agent_ErrorTip", MessageIcon::Warning, true}}},
    };
    for (const Case& c : cases) {
        ScriptedChange script;
        script.silent = true;
        script.policyResult = c.policyResult;
        script.changeResult = c.changeResult;
        EXPECT_EQ(ChangePasswordFlow(PasswordFarm(), script.Services()), c.changeResult);
        EXPECT_EQ(script.messages, c.messages);
    }
}

}  // namespace
