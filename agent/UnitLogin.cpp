/*
 * Runs an agent's logon to a farm. RunLogin first settles the version step, which may end in an
 * update launch. It then fills the farm's credentials by authentication type: a typed name with a
 * hashed or plain password, or a user name and secret read from one of two kinds of hardware
 * token. Finally it calls the farm logon hook and turns the result into a LoginReport for the
 * caller to show. TFarm is the shared state: LoginState tells a typed logon (LoginLoggedOut) from
 * a stored or automatic one, and the token routines write the credential fields the logon then
 * uses. Each hook is tested before use, so an absent one acts as a no or as no reply.
 */
#include "UnitLogin.h"

#include <charconv>
#include <exception>

#include "Encoding.h"
#include "Md5.h"
#include "MwTokenControlIds.h"
#include "UnitProxyClient.h"
#include "UnitRePWD.h"
#include "unitCommon.h"

namespace mw = mwtokencontrol;

namespace {

// The text and caption are language keys, and the last field is false; only FarmRefusalMessage
// sets it true, when the text is the farm's own description.
LogonMessage Message(std::string text, std::string caption, MessageIcon icon) {
    return LogonMessage{std::move(text), std::move(caption), icon, false};
}

LogonMessage MwFailure(const char* key) { return Message(key, "CD_ERRORTITLE", MessageIcon::Error); }
LogonMessage IKeyFailure(const char* key) { return Message(key, "Agent_ErrorTip", MessageIcon::Error); }

// A control that throws has refused the step just as one that says no.
template <class Step>
bool Guarded(Step step) {
    // Gives the step's answer, but any std::exception it throws counts as false, so callers test
    // one boolean whether a control refused or failed.
    try {
        return step();
    } catch (const std::exception&) {
        return false;
    }
}

// The token PIN: typed for a typed logon, else the stored one.
std::string TokenPin(const TFarm& farm, const TypedLogon& typed) {
    // A stored or pending auto-logon has no typed password, so it uses the PIN saved
    // Base64-encoded by the last successful token logon.
    return farm.LoginState != LoginLoggedOut ? Base64Decode(farm.PIN) : typed.password;
}

template <class Device>
std::unique_ptr<Device> Create(const std::function<std::unique_ptr<Device>()>& create) {
    // An empty factory and a factory that throws both give nullptr, which the token routines treat
    // as no device present.
    if (!create) return nullptr;
    try {
        return create();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

// ---- Version step ----

VersionStep VersionStepFor(int checkResult) {
    // Only 0 forces the update and 1 or 2 offer it; every other value, negatives included, goes on
    // with the logon.
    switch (checkResult) {
    case 0:
        return VersionStep::MustUpdate;
    case 1:
    case 2:
        return VersionStep::OfferUpdate;
    default:
        return VersionStep::GoOn;
    }
}

LogonMessage MustUpdateMessage() { return Message("Agent_MustUpdate", "Agent_UpdateTip", MessageIcon::Information); }
LogonMessage OfferUpdateMessage() { return Message("Agent_MaybeUpdate", "Agent_UpdateTip", MessageIcon::Question); }

// The program path is quoted here; the parameters come already quoted from DownloadParameter.
std::string DownloadLaunch::CommandLine() const { return "\"" + program + "\" " + parameters; }

std::string DownloadParameter(const TFarm& farm) {
    // The farm address A becomes the single quoted argument "A/Download.XGI?pram=Client".
    return "\"" + FarmAddressOf(farm) + "/Download.XGI?pram=Client\"";
}

std::optional<DownloadLaunch> ClientDownloadLaunch(std::string_view programFolder, const TFarm& farm) {
    // The check below strips the two quotes added here with substr(1, size − 2); the parameter
    // always has at least those two characters.
    const std::string parameter = DownloadParameter(farm);
    // A quote or blank inside the address would end the argument early and
    // hand the rest to the download program as arguments of its own.
    if (!IsSafeDownloadUrl(std::string_view(parameter).substr(1, parameter.size() - 2))) return std::nullopt;
    return DownloadLaunch{std::string(programFolder) + DownloadProgramName, parameter};
}

// ---- Tokens ----

std::optional<std::string> MakeChallenge(const LogonPlatform& platform) {
    // Two random bytes become four uppercase hex digits, high nibble first: bytes 0x3A and 0xF0
    // give "3AF0". A failing or throwing source gives no challenge.
    unsigned char bytes[2] = {};
    if (!platform.random || !Guarded([&] { return platform.random(bytes, sizeof bytes); })) return std::nullopt;
    static const char kHex[] = "0123456789ABCDEF";
    return std::string{kHex[bytes[0] >> 4], kHex[bytes[0] & 15], kHex[bytes[1] >> 4], kHex[bytes[1] & 15]};
}

bool LoginWithMWToken(TFarm& farm, const std::string& pin, const LogonPlatform& platform, LogonMessage& failure) {
    // An empty PIN fails before any device is touched.
    if (pin.empty()) {
        failure = MwFailure("NoPinKey");
        return false;
    }
    const std::unique_ptr<MwTokenDevice> token = Create(platform.createMwToken);
    std::string name;
    // Slots are tried in order until the first one that names a device; a slot that throws is
    // skipped. Without a token object the loop never runs, so the name stays empty and the logon
    // fails with EkeyErrNoEkey.
    for (std::int32_t i = 0; token && i < mw::kDeviceSlots && name.empty(); ++i)
        Guarded([&] { return !(name = token->EnumDevice(mw::kDeviceFlags, i)).empty(); });
    std::int32_t handle = 0;
    if (!name.empty()) Guarded([&] { return (handle = token->OpenDevice(name, mw::kDeviceFlags)) != 0; });
    if (handle == 0) {
        failure = MwFailure("EkeyErrNoEkey");
        return false;
    }
    // Once the device is open, every failure closes it before returning.
    const auto fail = [&](const char* key) {
        failure = MwFailure(key);
        Guarded([&] { return token->CloseDevice(handle), true; });
        return false;
    };
    if (!Guarded([&] { return token->OpenApplication(handle, mw::kApplicationName) == 0; }))
        return fail("EkeyErrNoUser");
    const auto pinLength = static_cast<std::int32_t>(pin.size());
    if (!Guarded([&] { return token->VerifyPin(handle, pin, pinLength, mw::kUserPin) == 0; }))
        return fail("Agent_iKey_ErrorPIN");
    if (!Guarded([&] { return token->CheckAccess(handle, 0, mw::kItemAccess) == 0; })) return fail("EkeyErrNoUser");
    std::string user, password;
    // Items that cannot be read leave the token as unusable as a refused access.
    if (!Guarded([&] {
            user = token->ReadItem(handle, mw::kUserNameItem, mw::kItemMaxLength);
            password = token->ReadItem(handle, mw::kPasswordItem, mw::kItemMaxLength);
            return true;
        }))
        return fail("EkeyErrNoUser");
    // The close result is ignored. The farm fields are written only after every step has passed,
    // so a failed logon leaves the farm as it was.
    Guarded([&] { return token->CloseDevice(handle), true; });
    farm.PassWord = password;
    farm.UserName = user;
    farm.PIN = Base64Encode(pin);
    return true;
}

bool LoginWithIKey(TFarm& farm, const std::string& pin, const LogonPlatform& platform, LogonMessage& failure) {
    const std::unique_ptr<IKeyTokenDevice> token = Create(platform.createIKeyToken);
    if (!token) {
        failure = IKeyFailure("Agent_iKey_ErrorOpen");
        return false;
    }
    std::string challenge, response, user;
    const char* failed = nullptr;
    // The chain stops at the first refused step and keeps its message key; the steps after it are
    // not tried.
    if (!Guarded([&] { return token->Open(); }))
        failed = "Agent_iKey_ErrorOpen";
    else if (!Guarded([&] { return token->VerifyPin(pin); }))
        failed = "Agent_iKey_ErrorPIN";
    else if (!Guarded([&] { return token->SelectApplication(IKeyApplicationName); }))
        failed = "Agent_iKey_ErroriKey";
    else if (!Guarded([&] {
                 const std::optional<std::string> drawn = MakeChallenge(platform);
                 if (!drawn) return false;
                 challenge = *drawn;
                 // A fresh challenge is drawn for each logon. The token's response to it becomes
                 // PassWord, and the challenge itself becomes AuthFlag.
                 return token->Response(3, 4, challenge, response);
             }))
        failed = "Agent_iKey_ErroriKey";
    else if (!Guarded([&] { return token->ReadItem(2, user); }))
        failed = "Agent_iKey_ErrorUserName";
    // Close runs after any attempt, even one where Open itself failed.
    Guarded([&] { return token->Close(), true; });
    if (failed) {
        failure = IKeyFailure(failed);
        return false;
    }
    farm.PassWord = response;
    farm.AuthFlag = challenge;
    farm.UserName = user;
    farm.PIN = Base64Encode(pin);
    return true;
}

bool FillCredentials(TFarm& farm, const TypedLogon& typed, const LogonPlatform& platform, LogonMessage& failure) {
    // Only a typed logon replaces name and password for types 0 and 3; a stored logon keeps them.
    // Token types read the token on every logon.
    const bool typedLogon = farm.LoginState == LoginLoggedOut;
    switch (farm.AuthType) {
    case 0:
        if (typedLogon) {
            farm.UserName = typed.user;
            // Type 0 keeps the MD5 hex of the password, and its profile is taken from the plain
            // text before hashing. Type 3 below keeps the password as typed. Unknown types change
            // nothing and pass.
            farm.PassWord = Md5Hex(typed.password);
            farm.PwdPolicy = PasswordProfile(typed.password);
        }
        return true;
    case 1:
        return LoginWithMWToken(farm, TokenPin(farm, typed), platform, failure);
    case 2:
        return LoginWithIKey(farm, TokenPin(farm, typed), platform, failure);
    case 3:
        if (typedLogon) {
            farm.UserName = typed.user;
            farm.PassWord = typed.password;
        }
        return true;
    default:
        return true;
    }
}

// ---- Farm logon and afterwards ----

LogonMessage FarmRefusalMessage(int result, const std::string& msgDesc) {
    if (result == FarmNoReply) return Message("Agent_ConnectError", "Agent_LoginErrCaption", MessageIcon::Warning);
    // Any answer other than no reply shows the farm's own description as the text.
    return LogonMessage{msgDesc, "Agent_LoginErrCaption", MessageIcon::Warning, true};
}

bool MsgIdAsksPasswordChange(std::string_view msgId) {
    while (!msgId.empty() && static_cast<unsigned char>(msgId.front()) <= ' ') msgId.remove_prefix(1);
    while (!msgId.empty() && static_cast<unsigned char>(msgId.back()) <= ' ') msgId.remove_suffix(1);
    int id = 0;
    const char* end = msgId.data() + msgId.size();
    const auto [last, error] = std::from_chars(msgId.data(), end, id);
    // Surrounding blanks and control bytes are trimmed, and the rest must be one decimal number
    // from 20 to 27: " 21 " counts, while "21a", "+21", "" and RunLogin's default "0" do not.
    return !msgId.empty() && error == std::errc() && last == end && id >= 20 && id <= 27;
}

// ---- Logon view and auto-logon ----

LogonView ShowLogonView(TFarm& farm) {
    // Showing the view makes the next RunLogin a typed logon.
    farm.LoginState = LoginLoggedOut;
    LogonView view;
    view.farmName = farm.FarmName.view();
    view.user = farm.UserName.view();
    view.autoLogin = farm.AutoLogin;
    // Types 1 and 2 read the user from the token, so the view asks for a PIN and hides the user
    // field.
    const bool token = farm.AuthType == 1 || farm.AuthType == 2;
    view.passwordLabelKey = token ? "Agent_PIN" : "Agent_Password";
    view.userVisible = !token;
    return view;
}

// A farm without a host has nobody to log on to.
bool StartsAutoLogonTimer(const TFarm& farm) { return farm.AutoLogin && !farm.FarmHost.view().empty(); }

// A pending state makes FillCredentials keep the stored credentials and use the stored PIN.
void BeginAutoLogon(TFarm& farm) { farm.LoginState = LoginAutoPending; }

// ---- The whole logon ----

LoginReport RunLogin(TFarm& farm, const TypedLogon& typed, int versionCheck, const LogonServices& services) {
    LoginReport report;
    const VersionStep step = VersionStepFor(versionCheck);
    if (step != VersionStep::GoOn) {
        // When the address fails the download check, the offer is never put to the user and the
        // logon goes on. A forced update still returns Updating, but without a download.
        std::optional<DownloadLaunch> download = ClientDownloadLaunch(services.programFolder, farm);
        const bool update =
            step == VersionStep::MustUpdate ||
            (download && services.askYesNo && services.askYesNo(OfferUpdateMessage()));
        // The window may have closed while the question was open; that abandons everything before
        // any credential is read.
        if (services.windowClosing && services.windowClosing()) {
            report.outcome = LoginReport::Abandoned;
            return report;
        }
        if (update) {
            report.outcome = LoginReport::Updating;
            if (step == VersionStep::MustUpdate) report.message = MustUpdateMessage();
            report.download = std::move(download);
            return report;
        }
    }

    LogonMessage failure;
    if (!FillCredentials(farm, typed, services.platform, failure)) {
        report.outcome = LoginReport::TokenFailed;
        report.message = failure;
        // An auto-logon that the token stopped ends where a typed one would:
        // in the logon view, ready for the user.
        if (farm.LoginState != LoginLoggedOut) {
            farm.LoginState = LoginLoggedOut;
            report.showLogonView = true;
        }
        return report;
    }

    // A farm logon that never sets the id leaves "0", which asks for no password change.
    std::string msgId = "0", msgDesc;
    const int result = services.farmLogon ? services.farmLogon(farm, msgId, msgDesc) : FarmNoReply;
    if (result == 0) {
        farm.LoginState = LoginLoggedOn;
        report.outcome = LoginReport::LoggedOn;
        if (services.store) {
            services.store->SaveFarm(farm);
            services.store->SetAutoFarm(FarmAddressOf(farm), farm.AutoLogin);
        }
        report.autoLoginBox = farm.AutoLogin;
        // The bulletin board is enabled only when the hook answers exactly 1.
        if (services.bulletinShow && services.bulletinShow() == 1) {
            report.enableBoard = true;
            report.openBoard = services.autoShowBoard && services.autoShowBoard();
        }
        report.enableLocalFileExt = true;
        return report;
    }
    report.outcome = LoginReport::FarmRefused;
    report.message = FarmRefusalMessage(result, msgDesc);
    report.changePassword = MsgIdAsksPasswordChange(msgId);
    report.showLogonView = true;
    farm.LoginState = LoginLoggedOut;
    // A refusal turns auto-logon off in the store for this farm's address.
    if (services.store) services.store->SetAutoFarm(FarmAddressOf(farm), false);
    return report;
}
