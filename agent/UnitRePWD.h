// The password rules shared by the password change and the logon: the byte
// classes of a typed password and the profile that tells the farm which
// classes a password holds without giving the password away; the farm's
// policy as the password dialog checks it, and the change itself.
#pragma once

#include "ClientDefine.h"
#include "UnitLogin.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct CharClassCounts {
    int upper = 0;
    int lower = 0;
    int digit = 0;
    int other = 0;  // everything else, each byte of a double-byte character too
};

CharClassCounts CountCharClasses(std::string_view password);

// The length in bytes, then ",y" or ",n" for upper case, lower case, digit
// and other character present, in this order.
std::string PasswordProfile(std::string_view password);

// The farm's password policy: the minimum length, a comma, then flags at the
// 1st, 3rd, 5th and 7th place after it for lower case, upper case, digit and
// other character, each required exactly when it is "1".
class TRePwdPolicy {
public:
    enum class Check { Accepted, Differ, BreaksPolicy };

    // A text without a comma keeps the length and flags as they were.
    void SetPolicy(std::string_view text);
    const std::string& Policy() const { return policy_; }
    int MinLength() const { return minLength_; }
    bool NeedLower() const { return needLower_; }
    bool NeedUpper() const { return needUpper_; }
    bool NeedDigit() const { return needDigit_; }
    bool NeedOther() const { return needOther_; }

    // lbPolicy: empty without a policy, else the pattern filled with the
    // minimum length and "yes" or "no" for each flag in the policy's order.
    std::string PolicyInfo(std::string_view pattern) const;
    // The local checks of the new password and its repetition; the old one
    // is the farm's to judge.
    Check CheckNewPassword(std::string_view newPwd1, std::string_view newPwd2) const;

private:
    std::string policy_;
    int minLength_ = 0;
    bool needLower_ = false;
    bool needUpper_ = false;
    bool needDigit_ = false;
    bool needOther_ = false;
};

// What the password dialog's three edits held when it closed with OK.
struct TypedPasswordChange {
    std::string oldPwd;
    std::string newPwd1;
    std::string newPwd2;
};

// The farm requests and the windows that the password change uses.
struct PasswordChangeServices {
    std::function<int(const TFarm& farm, std::string& policy, std::string& msgId, std::string& msgDesc)> getPwdPolicy;
    std::function<int(const TFarm& farm, std::string_view oldPwd, std::string_view newPwd, std::string_view newPwd2,
                      std::string& msgId, std::string& msgDesc)>
        changePassword;
    // The dialog, shown modally with the user name and the policy: the
    // typed passwords, or nothing when cancelled.
    std::function<std::optional<TypedPasswordChange>(const std::string& user, const TRePwdPolicy& policy)> runDialog;
    std::function<void(const LogonMessage& message)> showMessage;
};

// -1 without a dialog for a farm that is not a password farm, and for a
// cancelled dialog; otherwise the change request's result.
int ChangePasswordFlow(const TFarm& farm, const PasswordChangeServices& services);
// Sends the digests of the typed passwords and shows the farm's answer.
int SubmitPasswordChangeFlow(const TFarm& farm, const TypedPasswordChange& typed,
                             const PasswordChangeServices& services);

#ifdef _WIN32
#include <windows.h>

// The password change of the farm through ProxyClient, with its dialog
// owned by owner.
int ChangePasswordDialog(const TFarm& farm, HWND owner = nullptr);
#endif
