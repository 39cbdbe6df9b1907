/*
 * Implements the password rules and the change flow: the byte classes of a password, its
 * length-and-classes profile, the farm policy parsed into a minimum length and four required
 * classes, and the checks of a new password against that policy. ChangePasswordFlow asks the farm
 * for its policy, runs the dialog through the injected services, then hands the typed passwords to
 * SubmitPasswordChangeFlow. That function sends their MD5 digests and shows the farm's answer. A
 * missing request or dialog callback counts as a failure or a cancel, while a missing showMessage
 * just shows nothing.
 */
#include "UnitRePWD.h"

#include "IniFile.h"
#include "Md5.h"
#include "TextPattern.h"
#include "UnitProxyClient.h"

namespace {

// A farm that did not answer leaves no text of its own: the box says what
// the launch says then, rather than nothing.
LogonMessage FarmFailureMessage(int result, const std::string& msgDesc, const char* caption) {
    // The unreachable text is used only when the farm gave no reply and no description; any
    // description from the farm is shown as it came.
    const bool silent = result == FarmNoReply && msgDesc.empty();
    return LogonMessage{silent ? std::string(FarmUnreachableText) : msgDesc, caption, MessageIcon::Warning, true};
}

}  // namespace

CharClassCounts CountCharClasses(std::string_view password) {
    CharClassCounts counts;
    // Only ASCII ranges count as letters or digits; bytes of accented or double-byte characters
    // fall into other, so "Ab1!" gives one of each class.
    for (const char c : password) {
        if (c >= '0' && c <= '9')
            ++counts.digit;
        else if (c >= 'A' && c <= 'Z')
            ++counts.upper;
        else if (c >= 'a' && c <= 'z')
            ++counts.lower;
        else
            ++counts.other;
    }
    return counts;
}

std::string PasswordProfile(std::string_view password) {
    const CharClassCounts counts = CountCharClasses(password);
    // For example, "abc12" gives "5,n,y,y,n": five bytes, no upper case, lower case, digits, no
    // other.
    std::string profile = std::to_string(password.size());
    for (const int n : {counts.upper, counts.lower, counts.digit, counts.other}) profile += n > 0 ? ",y" : ",n";
    return profile;
}

void TRePwdPolicy::SetPolicy(std::string_view text) {
    // The text is kept even without a comma, so a non-empty text turns on the checks in
    // CheckNewPassword and PolicyInfo while the length and flags keep their earlier values.
    policy_ = text;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return;
    // An unparsable length becomes 0.
    minLength_ = IniFile::ParseInteger(text.substr(0, comma)).value_or(0);
    const auto flag = [&](std::size_t offset) {
        const std::size_t at = comma + offset;
        // A flag past the end of the text counts as not required; "8,1,0,1" gives a minimum of 8
        // with lower case and digit required, upper case and other not.
        return at < text.size() && text[at] == '1';
    };
    needLower_ = flag(1);
    needUpper_ = flag(3);
    needDigit_ = flag(5);
    needOther_ = flag(7);
}

std::string TRePwdPolicy::PolicyInfo(std::string_view pattern) const {
    if (policy_.empty()) return {};
    const auto word = [](bool on) { return on ? "yes" : "no"; };
    return FormatTextPattern(pattern, {minLength_, word(needLower_), word(needUpper_), word(needDigit_),
                                       word(needOther_)});
}

TRePwdPolicy::Check TRePwdPolicy::CheckNewPassword(std::string_view newPwd1, std::string_view newPwd2) const {
    // The repetition is compared before the policy, so a mismatch is reported even when no policy
    // is set.
    if (newPwd1 != newPwd2) return Check::Differ;
    // With no policy, any matching pair is accepted, the empty password too.
    if (policy_.empty()) return Check::Accepted;
    const CharClassCounts counts = CountCharClasses(newPwd1);
    const bool missing = (needLower_ && counts.lower == 0) || (needUpper_ && counts.upper == 0) ||
                         (needDigit_ && counts.digit == 0) || (needOther_ && counts.other == 0);
    // The size is widened to a signed type so a negative minimum from the policy compares as
    // negative instead of being turned unsigned.
    if (static_cast<long long>(newPwd1.size()) < minLength_ || missing) return Check::BreaksPolicy;
    return Check::Accepted;
}

int SubmitPasswordChangeFlow(const TFarm& farm, const TypedPasswordChange& typed,
                             const PasswordChangeServices& services) {
    std::string msgId = "0", msgDesc;
    // Only the MD5 hex digests of the three typed passwords reach the farm; without a
    // changePassword callback the result is -1 and the failure message is still shown.
    const int result = services.changePassword ? services.changePassword(farm, Md5Hex(typed.oldPwd),
                                                                         Md5Hex(typed.newPwd1), Md5Hex(typed.newPwd2),
                                                                         msgId, msgDesc)
                                               : -1;
    if (services.showMessage) {
        if (result != 0)
            services.showMessage(FarmFailureMessage(result, msgDesc, "Agent_ErrorTip"));
        else
            services.showMessage(
                LogonMessage{"Agent_Farm_ChangePWDSucces", "Agent_InfoTip", MessageIcon::Information, false});
    }
    return result;
}

int ChangePasswordFlow(const TFarm& farm, const PasswordChangeServices& services) {
    // Only AuthType 0 farms get the dialog; any other farm returns -1 without a request.
    if (farm.AuthType != 0) return -1;
    std::string policy, msgId = "0", msgDesc;
    const int policyResult = services.getPwdPolicy ? services.getPwdPolicy(farm, policy, msgId, msgDesc) : -1;
    // A failed policy request warns but does not stop the change: the dialog runs with whatever
    // policy text was left, and with an empty one it checks only that the two new passwords match.
    if (policyResult != 0 && services.showMessage)
        services.showMessage(FarmFailureMessage(policyResult, msgDesc, "Agent_WarningTip"));
    TRePwdPolicy rules;
    rules.SetPolicy(policy);
    const std::optional<TypedPasswordChange> typed =
        services.runDialog ? services.runDialog(farm.UserName.str(), rules) : std::nullopt;
    if (!typed) return -1;
    return SubmitPasswordChangeFlow(farm, *typed, services);
}
