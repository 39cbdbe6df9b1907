// The password change on Win32: the borderless modal dialog with the farm's
// policy, and the change through the one farm protocol client.
#include "UnitRePWD.h"

#include "Controls.h"
#include "FormLayout.h"
#include "GraphicControls.h"
#include "KelAgentFarmRes.h"
#include "KelAgentRes.h"
#include "LanguageFont_win.h"
#include "LanguageStyle.h"
#include "ModalForm.h"
#include "Panel.h"
#include "SessionManager.h"
#include "UnitProxyClient.h"

#include <stdexcept>
#include <string>

namespace {

// These are the size passed to CreateCentred and the header height given to the header panel.
constexpr int kWidth = 376;
constexpr int kHeight = 323;
constexpr int kHeaderHeight = 28;

// LoadFormLayout reads the layout resource by these names, and Place later looks its entries up by
// the paired control IDs.
constexpr LayoutName kLayoutNames[] = {
    {"IDC_REPWD_HEADER", IDC_REPWD_HEADER}, {"IDC_REPWD_TOP", IDC_REPWD_TOP},
    {"IDC_REPWD_INFO", IDC_REPWD_INFO},     {"IDC_REPWD_POLICY", IDC_REPWD_POLICY},
    {"IDC_REPWD_IMAGE", IDC_REPWD_IMAGE},   {"IDC_REPWD_LB_USER", IDC_REPWD_LB_USER},
    {"IDC_REPWD_USER", IDC_REPWD_USER},     {"IDC_REPWD_LB_OLD", IDC_REPWD_LB_OLD},
    {"IDC_REPWD_OLD", IDC_REPWD_OLD},       {"IDC_REPWD_LB_NEW1", IDC_REPWD_LB_NEW1},
    {"IDC_REPWD_NEW1", IDC_REPWD_NEW1},     {"IDC_REPWD_LB_NEW2", IDC_REPWD_LB_NEW2},
    {"IDC_REPWD_NEW2", IDC_REPWD_NEW2},     {"IDOK", IDOK},
    {"IDCANCEL", IDCANCEL},
};

// The modal password dialog. Build creates it, SetUser and SetPolicy fill it, and Run shows it,
// returning the three passwords only when OK passed the local checks.
class TfrmRePwd : public ModalForm {
public:
    // The window, with the picture box that shows picture_, is destroyed before the icon is freed.
    ~TfrmRePwd() override {
        if (hwnd_) Destroy();
        if (picture_) DestroyIcon(picture_);
    }

    void Build(HWND owner) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        // The layout is loaded before CreateControls because every Place call reads it.
        layout_ = LoadFormLayout(instance, IDR_REPWD_LAYOUT, kLayoutNames);
        picture_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_KELAGENT), IMAGE_ICON, 32, 32, 0));
        owner_ = owner;
        // A window that cannot be created throws out of Build, and so out of the runDialog
        // callback.
        if (!CreateCentred(owner, CurrentText("Agent_PWD_RePwdTitle"), kWidth, kHeight))
            throw std::runtime_error("the password dialog cannot be created");
        CreateControls();
        ApplyLanguage();
    }

    void SetUser(const std::string& user) { edUser_.SetText(user); }

    void SetPolicy(const TRePwdPolicy& policy) {
        // TryClose checks against this copy; the label stays empty without a policy because
        // PolicyInfo returns an empty text then.
        policy_ = policy;
        lbPolicy_.SetText(policy_.PolicyInfo(CurrentText("Agent_PWD_PwdPolicyInfo")));
    }

    std::optional<TypedPasswordChange> Run() {
        // Any end but IDOK, such as IDCANCEL from the cancel button, counts as cancelled, and
        // nothing typed is returned.
        if (ShowModal(owner_, edOldPwd_.Handle()) != IDOK) return std::nullopt;
        return TypedPasswordChange{edOldPwd_.GetText(), edNewPwd1_.GetText(), edNewPwd2_.GetText()};
    }

protected:
    // OK ends the dialog only through TryClose's checks, while cancel ends it at once.
    void OnOk() override { TryClose(); }
    void OnCancel() override { EndModal(IDCANCEL); }

private:
    // Sets the parent from the layout entry's parent ID and then the position; the header and top
    // panels must already exist, since their handles are taken here.
    void Place(ControlArgs& args, int id) const {
        const LayoutEntry& entry = layout_.At(id);
        switch (entry.parent) {
        case 0: args.parent = hwnd_; break;
        case IDC_REPWD_HEADER: args.parent = pnlRePwd_.Handle(); break;
        case IDC_REPWD_TOP: args.parent = panel1_.Handle(); break;
        // A parent other than the form or the two panels stops the build with an exception.
        default: throw std::runtime_error("password layout: control " + std::to_string(id) + " has an unknown parent");
        }
        PlaceFromLayout(entry, args);
    }

    void CreateControls() {
        Panel::CreateArgs pa;
        // The two panels come first because the other controls may name them as parents.
        Place(pa, IDC_REPWD_HEADER);
        pa.headerHeight = kHeaderHeight;
        pnlRePwd_.Create(pa);
        // Reset so nothing from the header panel, such as headerHeight, carries over to the top
        // panel.
        pa = {};
        Place(pa, IDC_REPWD_TOP);
        pa.background = RGB(255, 255, 255);
        panel1_.Create(pa);

        auto label = [this](Label& control, int id) {
            Label::CreateArgs a;
            Place(a, id);
            // SS_NOPREFIX shows an ampersand in the text as itself rather than as a mnemonic
            // underline.
            a.extraStyle = SS_NOPREFIX;
            control.Create(a);
        };
        auto edit = [this](Edit& control, int id, bool password) {
            Edit::CreateArgs a;
            Place(a, id);
            a.password = password;
            // Each edit takes at most 255 chars.
            a.maxLength = 255;
            control.Create(a);
        };
        label(lbRePwdInfo_, IDC_REPWD_INFO);
        label(lbPolicy_, IDC_REPWD_POLICY);
        PictureBox::CreateArgs ia;
        Place(ia, IDC_REPWD_IMAGE);
        ia.icon = picture_;
        ia.background = RGB(255, 255, 255);
        image_.Create(ia);
        label(lbUser_, IDC_REPWD_LB_USER);
        edit(edUser_, IDC_REPWD_USER, false);
        // The user name is shown but cannot be edited.
        edUser_.SetEnabled(false);
        label(lbOldPwd_, IDC_REPWD_LB_OLD);
        edit(edOldPwd_, IDC_REPWD_OLD, true);
        label(lbNewPwd1_, IDC_REPWD_LB_NEW1);
        edit(edNewPwd1_, IDC_REPWD_NEW1, true);
        label(lbNewPwd2_, IDC_REPWD_LB_NEW2);
        edit(edNewPwd2_, IDC_REPWD_NEW2, true);
        Button::CreateArgs ba;
        Place(ba, IDOK);
        ba.isDefault = true;
        btnOK_.Create(ba);
        // The buttons reach the dialog through OnOk and OnCancel, so a click on OK runs the same
        // checks as any other route to OnOk.
        btnOK_.onClick = [this] { OnOk(); };
        ba = {};
        Place(ba, IDCANCEL);
        btnCancel_.Create(ba);
        btnCancel_.onClick = [this] { OnCancel(); };
    }

    void ApplyLanguage() {
        // The language fonts go to every child first; the header font then replaces them on the
        // panel caption and the info label.
        fonts_.ApplyToChildren(hwnd_);
        pnlRePwd_.SetHeaderFont(fonts_.HeaderFont());
        pnlRePwd_.SetCaption(CurrentText("Agent_PWD_RePwdTitle"));
        lbRePwdInfo_.SetFont(fonts_.HeaderFont());
        const std::pair<Wnd*, const char*> texts[] = {
            {&lbRePwdInfo_, "lbRePwdInfo"}, {&lbUser_, "lbUser"},         {&lbOldPwd_, "lbOldPwd"},
            {&lbNewPwd1_, "lbNewPwd1"},     {&lbNewPwd2_, "lbNewPwd2"},   {&btnOK_, "btnOK"},
            {&btnCancel_, "btnCancel"},
        };
        // Each key is Agent_PWD_ followed by the control name, such as "Agent_PWD_lbUser";
        // lbPolicy_ is left out because SetPolicy fills it.
        for (const auto& [control, name] : texts) control->SetText(CurrentText(std::string("Agent_PWD_") + name));
    }

    // OK closes only when the new password passes the local checks; the
    // dialog keeps what was typed otherwise.
    void TryClose() {
        // The check reads the edits at the moment of the click, against the policy copy from
        // SetPolicy.
        switch (policy_.CheckNewPassword(edNewPwd1_.GetText(), edNewPwd2_.GetText())) {
        case TRePwdPolicy::Check::Differ:
            // A mismatch is reported with a fixed text key, whatever the policy says.
            ShowLogonMessage(hwnd_, LogonMessage{"NewPwd2Error", "sWaringCaption", MessageIcon::Warning, false}, MB_OK);
            return;
        case TRePwdPolicy::Check::BreaksPolicy:
            // BreaksPolicy only comes with a non-empty policy, so the label holds the filled
            // policy pattern that the box then shows.
            ShowLogonMessage(hwnd_, LogonMessage{lbPolicy_.GetText(), "sWaringCaption", MessageIcon::Warning, true},
                             MB_OK);
            return;
        case TRePwdPolicy::Check::Accepted:
            EndModal(IDOK);
            return;
        }
    }

    // Kept from Build so that Run shows the dialog over the same owner.
    HWND owner_ = nullptr;
    FormLayout layout_;
    LanguageFonts fonts_;
    // Loaded in Build and freed in the destructor.
    HICON picture_ = nullptr;
    TRePwdPolicy policy_;
    Panel pnlRePwd_, panel1_;
    Label lbRePwdInfo_, lbPolicy_, lbUser_, lbOldPwd_, lbNewPwd1_, lbNewPwd2_;
    PictureBox image_;
    Edit edUser_, edOldPwd_, edNewPwd1_, edNewPwd2_;
    Button btnOK_, btnCancel_;
};

// The dialog may open before the main window has made the farm protocol
// client (the settings' farm manager): a client of its own then.
template <class Request>
int WithProxyClient(Request request) {
    // The shared client serves the request when it exists. Otherwise a client is made for this one
    // request and is gone when it returns, so the policy request and the change request may each
    // use a separate client.
    if (ProxyClient) return request(*ProxyClient);
    TProxyClient client;
    return request(client);
}

}  // namespace

// Wires the shared change flow to the Win32 pieces: requests go through WithProxyClient, each run
// gets a new dialog, and message boxes are owned by owner.
int ChangePasswordDialog(const TFarm& farm, HWND owner) {
    PasswordChangeServices services;
    services.getPwdPolicy = [](const TFarm& f, std::string& policy, std::string& msgId, std::string& msgDesc) {
        return WithProxyClient([&](TProxyClient& client) { return client.GetPwdPolicy(f, policy, msgId, msgDesc); });
    };
    services.changePassword = [](const TFarm& f, std::string_view oldPwd, std::string_view newPwd,
                                 std::string_view newPwd2, std::string& msgId, std::string& msgDesc) {
        return WithProxyClient(
            [&](TProxyClient& client) { return client.ChangePassword(f, oldPwd, newPwd, newPwd2, msgId, msgDesc); });
    };
    services.runDialog = [owner](const std::string& user, const TRePwdPolicy& policy) {
        // The dialog lives only for this call; it is destroyed when it goes out of scope after Run
        // returns.
        TfrmRePwd dialog;
        dialog.Build(owner);
        dialog.SetUser(user);
        dialog.SetPolicy(policy);
        return dialog.Run();
    };
    services.showMessage = [owner](const LogonMessage& message) { ShowLogonMessage(owner, message, MB_OK); };
    return ChangePasswordFlow(farm, services);
}
