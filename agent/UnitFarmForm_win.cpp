// The farm manager on Win32: TFarmManager's table on a borderless modal
// form, one radio button a farm on the left, the selected farm's edits on
// the right.
#include "UnitFarmForm.h"

#include "CommaText.h"
#include "Controls.h"
#include "FlatButton.h"
#include "FormLayout.h"
#include "GraphicControls.h"
#include "KelAgentFarmRes.h"
#include "LanguageFont_win.h"
#include "LanguageStyle.h"
#include "ModalForm.h"
#include "NumberEdit.h"
#include "Panel.h"
#include "ScrollPanel.h"
#include "SessionManager.h"
#include "UnitFarm.h"
#include "UnitProxyClient.h"
#include "UnitRePWD.h"
#include "unitCommon.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The form's size, handed to CreateCentred in Build.
constexpr int kWidth = 582;
constexpr int kHeight = 442;
// Passed to the header panel as its headerHeight.
constexpr int kHeaderHeight = 28;
// Each farm's button sits kRadioLeft in from the list's left edge and is kRadioWidth by
// kRadioHeight. RadioTop spaces the buttons 28 apart below an 8-pixel margin, so farm 0 is at 8
// and farm 2 at 64.
constexpr int kRadioLeft = 4;
constexpr int kRadioWidth = 170;
constexpr int kRadioHeight = 20;
// The top of farm `index`'s button in the list's whole band of buttons.
constexpr int RadioTop(std::size_t index) { return (kRadioHeight + 8) * static_cast<int>(index) + 8; }
// The count of icons FARMSTAT0 to FARMSTAT2 loaded in Build; ShowStatus shows icon 0 for any
// status outside 0 to kStatusCount-1.
constexpr int kStatusCount = 3;

// Each name in the layout resource paired with its control id. The table is passed to
// LoadFormLayout, and layout_.At(id) looks entries up by id afterwards.
constexpr LayoutName kLayoutNames[] = {
    {"IDC_FARM_HEADER", IDC_FARM_HEADER},
    {"IDC_FARM_CLOSE", IDC_FARM_CLOSE},
    {"IDC_FARM_CONTAINER", IDC_FARM_CONTAINER},
    {"IDC_FARM_LABEL1", IDC_FARM_LABEL1},
    {"IDC_FARM_LABEL2", IDC_FARM_LABEL2},
    {"IDC_FARM_LABEL3", IDC_FARM_LABEL3},
    {"IDC_FARM_LABEL4", IDC_FARM_LABEL4},
    {"IDC_FARM_LABEL5", IDC_FARM_LABEL5},
    {"IDC_FARM_LABEL6", IDC_FARM_LABEL6},
    {"IDC_FARM_LABEL7", IDC_FARM_LABEL7},
    {"IDC_FARM_LABEL8", IDC_FARM_LABEL8},
    {"IDC_FARM_LABEL9", IDC_FARM_LABEL9},
    {"IDC_FARM_LABEL10", IDC_FARM_LABEL10},
    {"IDC_FARM_NAME", IDC_FARM_NAME},
    {"IDC_FARM_URL", IDC_FARM_URL},
    {"IDC_FARM_AUTHTYPE", IDC_FARM_AUTHTYPE},
    {"IDC_FARM_TEST", IDC_FARM_TEST},
    {"IDC_FARM_STATUS", IDC_FARM_STATUS},
    {"IDC_FARM_LB_USER", IDC_FARM_LB_USER},
    {"IDC_FARM_USER", IDC_FARM_USER},
    {"IDC_FARM_LB_PASSWORD", IDC_FARM_LB_PASSWORD},
    {"IDC_FARM_PASSWORD", IDC_FARM_PASSWORD},
    {"IDC_FARM_REPWD", IDC_FARM_REPWD},
    {"IDC_FARM_PROXYTYPE", IDC_FARM_PROXYTYPE},
    {"IDC_FARM_PROXYADDRESS", IDC_FARM_PROXYADDRESS},
    {"IDC_FARM_PROXYPORT", IDC_FARM_PROXYPORT},
    {"IDC_FARM_PROXYUSER", IDC_FARM_PROXYUSER},
    {"IDC_FARM_PROXYPWD", IDC_FARM_PROXYPWD},
    {"IDC_FARM_NEW", IDC_FARM_NEW},
    {"IDC_FARM_DELETE", IDC_FARM_DELETE},
    {"IDOK", IDOK},
    {"IDCANCEL", IDCANCEL},
};

// The farm list: the selected farm's button in the active caption's colours,
// and a scroll bar once more farms are listed than the panel can show.
class FarmListPanel : public ScrollPanel {
public:
    FarmListPanel() { lineStep = kRadioHeight + 8; }  // one button and its gap
    // Both the old and the new button are invalidated, so each one repaints and asks WndProc for
    // its colours again. Passing nullptr removes the highlight.
    void SetSelected(HWND button) {
        HWND previous = selected_;
        selected_ = button;
        if (previous) InvalidateRect(previous, nullptr, TRUE);
        if (button) InvalidateRect(button, nullptr, TRUE);
    }

protected:
    // Child statics and buttons ask their parent for colours through these two messages, with the
    // child's handle in lParam. Only the selected child gets window-coloured text on the active
    // caption's system brush; every other message goes to ScrollPanel.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if ((msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) && selected_ &&
            reinterpret_cast<HWND>(lParam) == selected_) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOW));
            SetBkColor(dc, GetSysColor(COLOR_ACTIVECAPTION));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_ACTIVECAPTION));
        }
        return ScrollPanel::WndProc(msg, wParam, lParam);
    }

private:
    // The highlighted button, or null when none is highlighted; it is compared by handle only and
    // not owned.
    HWND selected_ = nullptr;
};

// The farm connection test uses the one farm protocol client when the main
// window has made it, else one of its own (a dialog opened before it).
int RequestAuthType(const TFarm& farm, std::int32_t& authType) {
    // The result of GetAuthType is passed straight back. The local client lives only for this one
    // call.
    if (ProxyClient) return ProxyClient->GetAuthType(farm, authType);
    TProxyClient client;
    return client.GetAuthType(farm, authType);
}

}  // namespace

// The dialog behind TfrmFarm. It owns the farm store and the TFarmManager that edits it, and it
// mirrors the manager's farms as one radio button each.
class TfrmFarm::Form : public ModalForm {
public:
    // manager_ is built from store_, which works only because store_ is declared above it: members
    // initialise in declaration order.
    Form() : store_(UserFarmStore()), manager_(store_) {}
    ~Form() override;

    // Must run once, before ShowModal; it returns false only when the window cannot be created.
    bool Build(HWND owner);
    TFarm SelectedFarm() const { return manager_.SelectedFarm(); }
    HWND FirstFocus() const { return edtFarmName_.Handle(); }
    HWND Owner() const { return owner_; }

protected:
    // Confirm ends the modal loop only when the manager accepts the edits; Cancel ends it with
    // IDCANCEL and passes no edits to manager_.
    void OnOk() override { Confirm(); }
    void OnCancel() override { EndModal(IDCANCEL); }

private:
    void CreateControls();
    void Place(ControlArgs& args, int id) const;
    void ApplyLanguage();

    void ShowFarms();
    void AddRadio(std::size_t index);
    void CheckRadio(int index);
    void ShowRadioName(int index);
    void ShowCurrent();
    FarmEdits CollectEdits() const;
    void SetEditText(Edit& edit, std::string_view text);
    void SelectPlaceholder(Edit& edit, bool touched);
    void ApplyAuthType(int authType, bool byUser);
    void ApplyProxyType(int proxyType, bool byUser);
    void ShowStatus(std::int32_t status);
    void ShowWarning(const LogonMessage& message);

    void RadioClicked(std::size_t index);
    void TestConnection();
    void ChangePassword();
    void NewFarm();
    void DeleteFarm();
    void Confirm();

    // The window the form is centred over and modal to.
    HWND owner_ = nullptr;
    TFarmStore store_;
    TFarmManager manager_;
    FormLayout layout_;
    LanguageFonts fonts_;
    // The close glyph and status icons are loaded in Build and freed in the destructor; an entry
    // stays null when its icon failed to load.
    HICON closeGlyph_ = nullptr;
    std::array<HICON, kStatusCount> statusIcons_{};
    // Set while the form fills the edits, so that only the user's own
    // changes count as changes.
    bool filling_ = false;
    // Set once the user changes the password edit, or when a user-chosen auth type clears it.
    // CollectEdits passes it to the manager, and ShowCurrent resets it for each farm it shows.
    bool passwordTouched_ = false;
    bool proxyPwdTouched_ = false;

    Panel header_;
    FlatButton sbtnClose_;
    FarmListPanel container_;
    // Button i stands for manager_.At(i) and its click lambda holds i, so the list is only ever
    // appended to or rebuilt whole.
    std::vector<std::unique_ptr<OwnerRadioButton>> radios_;
    std::array<Label, 10> labels_;
    Edit edtFarmName_, edtFarmURL_, edtFarmUser_, edtFarmPassword_;
    ComboBox cmbAuthType_, cmbProxyType_;
    Button btnTestConnect_, btnRePWD_, btnNew_, btnDelete_, btnOK_, btnCancel_;
    PictureBox imgFarmStat_;
    Label lbUserName_, lbPassword_;
    Edit edtProxyAddress_, edtProxyUser_, edtProxyPwd_;
    NumberEdit edtProxyPort_;
};

// The window is destroyed while the icons it shows still exist; then the icons that did load are
// freed.
TfrmFarm::Form::~Form() {
    if (hwnd_) Destroy();
    if (closeGlyph_) DestroyIcon(closeGlyph_);
    for (HICON icon : statusIcons_)
        if (icon) DestroyIcon(icon);
}

bool TfrmFarm::Form::Build(HWND owner) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The layout has to come first: every Place call in CreateControls reads layout_.
    layout_ = LoadFormLayout(instance, IDR_FARM_LAYOUT, kLayoutNames);
    closeGlyph_ = static_cast<HICON>(LoadImageA(instance, "CLOSE", IMAGE_ICON, 16, 16, 0));
    for (int i = 0; i < kStatusCount; ++i) {
        const std::string name = "FARMSTAT" + std::to_string(i);
        statusIcons_[static_cast<std::size_t>(i)] =
            static_cast<HICON>(LoadImageA(instance, name.c_str(), IMAGE_ICON, 32, 32, 0));
    }

    owner_ = owner;
    // A false return here makes the TfrmFarm constructor throw.
    if (!CreateCentred(owner, CurrentText("Agent_Farm_Title"), kWidth, kHeight)) return false;
    CreateControls();
    ApplyLanguage();
    // The farms must be read before ShowFarms lists manager_.Count() buttons.
    manager_.Open();
    ShowFarms();
    return true;
}

// The layout entry picks the parent: 0 is the form and IDC_FARM_HEADER is the header panel, which
// is why the header is created first. Any other parent throws, and the throw escapes Build and the
// TfrmFarm constructor.
void TfrmFarm::Form::Place(ControlArgs& args, int id) const {
    const LayoutEntry& entry = layout_.At(id);
    if (entry.parent == 0)
        args.parent = hwnd_;
    else if (entry.parent == IDC_FARM_HEADER)
        args.parent = header_.Handle();
    else
        throw std::runtime_error("farm layout: control " + std::to_string(id) + " has an unknown parent");
    PlaceFromLayout(entry, args);
}

void TfrmFarm::Form::CreateControls() {
    Panel::CreateArgs pa;
    Place(pa, IDC_FARM_HEADER);
    pa.headerHeight = kHeaderHeight;
    header_.Create(pa);

    FlatButton::CreateArgs fa;
    Place(fa, IDC_FARM_CLOSE);
    fa.glyph = closeGlyph_;
    fa.hint = "sbtnClose";
    sbtnClose_.Create(fa);
    // The close glyph cancels, just as the Cancel button does.
    sbtnClose_.onClick = [this] { OnCancel(); };

    Panel::CreateArgs ca;
    Place(ca, IDC_FARM_CONTAINER);
    ca.extraStyle = WS_BORDER;
    container_.Create(ca);

    // These helpers share the Place-then-Create steps for each kind of control.
    auto label = [this](Label& control, int id) {
        Label::CreateArgs a;
        Place(a, id);
        a.extraStyle = SS_NOPREFIX;
        control.Create(a);
    };
    auto edit = [this](Edit& control, int id, bool password, int maxLength) {
        Edit::CreateArgs a;
        Place(a, id);
        a.password = password;
        a.maxLength = maxLength;
        control.Create(a);
    };
    auto button = [this](Button& control, int id, std::function<void()> click, bool isDefault = false) {
        Button::CreateArgs a;
        Place(a, id);
        a.isDefault = isDefault;
        control.Create(a);
        control.onClick = std::move(click);
    };
    auto combo = [this](ComboBox& control, int id) {
        ComboBox::CreateArgs a;
        Place(a, id);
        control.Create(a);
    };

    // Creation order is the tab order.
    label(labels_[0], IDC_FARM_LABEL1);
    label(labels_[1], IDC_FARM_LABEL2);
    edit(edtFarmName_, IDC_FARM_NAME, false, 50);
    label(labels_[2], IDC_FARM_LABEL3);
    edit(edtFarmURL_, IDC_FARM_URL, false, 300);
    label(labels_[3], IDC_FARM_LABEL4);
    combo(cmbAuthType_, IDC_FARM_AUTHTYPE);
    button(btnTestConnect_, IDC_FARM_TEST, [this] { TestConnection(); });
    PictureBox::CreateArgs ia;
    Place(ia, IDC_FARM_STATUS);
    imgFarmStat_.Create(ia);
    label(lbUserName_, IDC_FARM_LB_USER);
    edit(edtFarmUser_, IDC_FARM_USER, false, 255);
    label(lbPassword_, IDC_FARM_LB_PASSWORD);
    edit(edtFarmPassword_, IDC_FARM_PASSWORD, true, 255);
    button(btnRePWD_, IDC_FARM_REPWD, [this] { ChangePassword(); });
    label(labels_[4], IDC_FARM_LABEL5);
    label(labels_[5], IDC_FARM_LABEL6);
    combo(cmbProxyType_, IDC_FARM_PROXYTYPE);
    label(labels_[6], IDC_FARM_LABEL7);
    edit(edtProxyAddress_, IDC_FARM_PROXYADDRESS, false, 255);
    label(labels_[7], IDC_FARM_LABEL8);
    // The port edit takes at most 5 digits, which is enough for 65535.
    NumberEdit::CreateArgs port;
    Place(port, IDC_FARM_PROXYPORT);
    port.maxLength = 5;
    edtProxyPort_.Create(port);
    label(labels_[8], IDC_FARM_LABEL9);
    edit(edtProxyUser_, IDC_FARM_PROXYUSER, false, 50);
    label(labels_[9], IDC_FARM_LABEL10);
    edit(edtProxyPwd_, IDC_FARM_PROXYPWD, true, 50);
    button(btnNew_, IDC_FARM_NEW, [this] { NewFarm(); });
    button(btnDelete_, IDC_FARM_DELETE, [this] { DeleteFarm(); });
    button(btnOK_, IDOK, [this] { OnOk(); }, true);
    button(btnCancel_, IDCANCEL, [this] { OnCancel(); });

    // Typing in the name renames the current farm's button as you go. The range check covers a
    // current index of -1 when there is no farm.
    edtFarmName_.onTextChanged = [this] {
        if (filling_) return;
        const int current = manager_.CurrentIndex();
        if (current >= 0 && static_cast<std::size_t>(current) < radios_.size())
            radios_[static_cast<std::size_t>(current)]->SetText(edtFarmName_.GetText());
    };
    // Only the user's typing marks a password as changed; text set through SetEditText does not.
    edtFarmPassword_.onTextChanged = [this] {
        if (!filling_) passwordTouched_ = true;
    };
    edtProxyPwd_.onTextChanged = [this] {
        if (!filling_) proxyPwdTouched_ = true;
    };
    // What is typed replaces the placeholder rather than adding to it.
    edtFarmPassword_.onFocused = [this] { SelectPlaceholder(edtFarmPassword_, passwordTouched_); };
    edtProxyPwd_.onFocused = [this] { SelectPlaceholder(edtProxyPwd_, proxyPwdTouched_); };
    // A choice in either list counts as the user's, so it may move the focus and clear the
    // passwords.
    cmbAuthType_.onSelectionChanged = [this](int index) { ApplyAuthType(index, true); };
    cmbProxyType_.onSelectionChanged = [this](int index) { ApplyProxyType(index, true); };
}

void TfrmFarm::Form::ApplyLanguage() {
    // The children's font is applied first, so the header font given to the two headings below is
    // the one that stays.
    fonts_.ApplyToChildren(hwnd_);
    header_.SetHeaderFont(fonts_.HeaderFont());
    header_.SetCaption(CurrentText("Agent_Farm_Title"));
    for (std::size_t i = 0; i < labels_.size(); ++i)
        labels_[i].SetText(CurrentText("Agent_Farm_NxLabel" + std::to_string(i + 1)));
    // The two headings stand out from the labels under them.
    labels_[0].SetFont(fonts_.HeaderFont());
    labels_[4].SetFont(fonts_.HeaderFont());
    lbUserName_.SetText(CurrentText("Agent_Farm_lbUserName"));
    lbPassword_.SetText(CurrentText("Agent_Farm_lbPassword"));
    btnTestConnect_.SetText(CurrentText("Agent_Farm_btnTestConnect"));
    btnRePWD_.SetText(CurrentText("Agent_Farm_btnRePWD"));
    btnNew_.SetText(CurrentText("Agent_Farm_btnNew"));
    btnDelete_.SetText(CurrentText("Agent_Farm_btnDelete"));
    btnOK_.SetText(CurrentText("Agent_Farm_btnOK"));
    btnCancel_.SetText(CurrentText("Agent_Farm_btnCancel"));
    sbtnClose_.SetTip(CurrentText("Agent_Farm_btnCancel"));
    // A missing or empty list leaves the box with no selection, and CollectEdits falls back to the
    // farm's own type.
    cmbAuthType_.SetItems(SplitCommaText(CurrentText("Agent_Farm_AuthType")));
    cmbProxyType_.SetItems(SplitCommaText(CurrentText("Agent_Farm_ProxyType")));
    for (ComboBox* list : {&cmbAuthType_, &cmbProxyType_}) list->FitDropDownToItems();
}

// Rebuilds the list from scratch; Build and DeleteFarm call it after the manager's farms change.
void TfrmFarm::Form::ShowFarms() {
    for (auto& radio : radios_) radio->Destroy();
    radios_.clear();
    // Drops the highlight from a button that has just been destroyed.
    container_.SetSelected(nullptr);
    // AddRadio adds container_.Offset() to each top, so the list is rewound first and the new
    // buttons start from the top.
    container_.Rewind();
    for (std::size_t i = 0; i < manager_.Count(); ++i) AddRadio(i);
    CheckRadio(manager_.CurrentIndex());
    ShowCurrent();
}

// The button gets id IDC_FARM_RADIO_FIRST plus index and a y position shifted by the current
// scroll offset. The content height then grows to the next slot, so three buttons give RadioTop(3)
// = 92: the last button's bottom at 84 plus its 8-pixel gap.
void TfrmFarm::Form::AddRadio(std::size_t index) {
    auto radio = std::make_unique<OwnerRadioButton>();
    OwnerRadioButton::CreateArgs a;
    a.parent = container_.Handle();
    a.id = IDC_FARM_RADIO_FIRST + static_cast<int>(index);
    a.x = kRadioLeft;
    a.y = RadioTop(index) + container_.Offset();
    a.width = kRadioWidth;
    a.height = kRadioHeight;
    a.text = manager_.At(index).farm.FarmName.str();
    a.extraStyle = BS_NOTIFY;
    radio->Create(a);
    radio->SetFont(fonts_.Font());
    radio->onClick = [this, index] { RadioClicked(index); };
    radios_.push_back(std::move(radio));
    container_.SetContentHeight(RadioTop(radios_.size()));
}

// Checks only the button at index and unchecks every other one; -1 leaves none checked and none
// highlighted.
void TfrmFarm::Form::CheckRadio(int index) {
    for (std::size_t i = 0; i < radios_.size(); ++i) radios_[i]->SetChecked(static_cast<int>(i) == index);
    const bool listed = index >= 0 && static_cast<std::size_t>(index) < radios_.size();
    container_.SetSelected(listed ? radios_[static_cast<std::size_t>(index)]->Handle() : nullptr);
    if (listed) {
        // For index 2 the top is 64, so the band from 56 to 92 is scrolled into view.
        const int top = RadioTop(static_cast<std::size_t>(index));
        container_.ShowBand(top - 8, top + kRadioHeight + 8);
    }
}

// The farm left keeps the name its edits gave it, cut as the record cuts it.
void TfrmFarm::Form::ShowRadioName(int index) {
    // previous may be -1 (no farm) or past the list.
    if (index < 0 || static_cast<std::size_t>(index) >= radios_.size()) return;
    const auto at = static_cast<std::size_t>(index);
    radios_[at]->SetText(manager_.At(at).farm.FarmName.view());
}

// filling_ brackets the change, so the onTextChanged handlers leave the touched flags and the
// button captions alone.
void TfrmFarm::Form::SetEditText(Edit& edit, std::string_view text) {
    filling_ = true;
    edit.SetText(text);
    filling_ = false;
}

void TfrmFarm::Form::SelectPlaceholder(Edit& edit, bool touched) {
    // Only an untouched edit that still holds the stored-password placeholder gets its text
    // selected.
    if (touched || edit.GetText() != StoredPasswordPlaceholder) return;
    // Posted: a click that gave the focus places the caret after this runs.
    PostMessageA(edit.Handle(), EM_SETSEL, 0, -1);
}

// Fills every edit from the manager's current farm. Each touched flag is reset after its edit is
// filled, and the two Apply calls with byUser false lay out and enable the controls without
// clearing or moving the focus.
void TfrmFarm::Form::ShowCurrent() {
    const FarmEdits edits = manager_.EditsOfCurrent();
    SetEditText(edtFarmName_, edits.name);
    SetEditText(edtFarmURL_, edits.url);
    cmbAuthType_.SetSelection(edits.authType);
    SetEditText(edtFarmUser_, edits.user);
    SetEditText(edtFarmPassword_, edits.password);
    passwordTouched_ = false;
    cmbProxyType_.SetSelection(edits.proxyType);
    SetEditText(edtProxyAddress_, edits.proxyServer);
    SetEditText(edtProxyPort_, edits.proxyPort);
    SetEditText(edtProxyUser_, edits.proxyUser);
    SetEditText(edtProxyPwd_, edits.proxyPwd);
    proxyPwdTouched_ = false;
    ApplyAuthType(edits.authType, false);
    ApplyProxyType(edits.proxyType, false);
    ShowStatus(manager_.SelectedFarm().Status);
}

// Reads the edits back for the shown farm. It runs before each manager call that leaves this farm
// or saves it: Select, AddNew, TestConnection, StoreEdits and Confirm.
FarmEdits TfrmFarm::Form::CollectEdits() const {
    const TFarm shown = manager_.SelectedFarm();
    FarmEdits edits;
    edits.name = edtFarmName_.GetText();
    edits.url = edtFarmURL_.GetText();
    // A language file without the item lists leaves nothing selected: the
    // farm keeps its own types then.
    edits.authType = cmbAuthType_.Selection() >= 0 ? cmbAuthType_.Selection() : shown.AuthType;
    edits.user = edtFarmUser_.GetText();
    edits.password = edtFarmPassword_.GetText();
    edits.passwordTouched = passwordTouched_;
    edits.proxyType = cmbProxyType_.Selection() >= 0 ? cmbProxyType_.Selection() : shown.ProxySet.ProxyType;
    edits.proxyServer = edtProxyAddress_.GetText();
    edits.proxyPort = edtProxyPort_.GetText();
    edits.proxyUser = edtProxyUser_.GetText();
    edits.proxyPwd = edtProxyPwd_.GetText();
    edits.proxyPwdTouched = proxyPwdTouched_;
    return edits;
}

// byUser: the user chose the type (or the connection test did), so the
// password edit no longer holds anything of the farm's.
void TfrmFarm::Form::ApplyAuthType(int authType, bool byUser) {
    const AuthTypeLayout shape = AuthTypeLayoutFor(authType);
    lbUserName_.SetVisible(shape.userVisible);
    edtFarmUser_.SetVisible(shape.userVisible);
    lbPassword_.SetText(CurrentText(shape.passwordLabelKey));
    // When the user row is hidden, the password label and edit move up to its y position and keep
    // their own x, width and height.
    const LayoutEntry& labelPlace = layout_.At(shape.passwordAtUserPlace ? IDC_FARM_LB_USER : IDC_FARM_LB_PASSWORD);
    const LayoutEntry& editPlace = layout_.At(shape.passwordAtUserPlace ? IDC_FARM_USER : IDC_FARM_PASSWORD);
    const LayoutEntry& label = layout_.At(IDC_FARM_LB_PASSWORD);
    const LayoutEntry& edit = layout_.At(IDC_FARM_PASSWORD);
    lbPassword_.SetBounds(label.x, labelPlace.y, label.width, label.height);
    edtFarmPassword_.SetBounds(edit.x, editPlace.y, edit.width, edit.height);
    btnRePWD_.SetVisible(shape.rePwdVisible);
    // During Build and ShowCurrent the form is hidden or byUser is false, so only the layout
    // changes.
    if (!byUser || !IsWindowVisible(hwnd_)) return;
    if (shape.userVisible)
        edtFarmUser_.Focus();
    else
        edtFarmPassword_.Focus();
    // The emptied password is marked as touched, so the manager takes the empty text as the user's
    // entry.
    SetEditText(edtFarmPassword_, "");
    passwordTouched_ = true;
}

void TfrmFarm::Form::ApplyProxyType(int proxyType, bool byUser) {
    const ProxyEditsState state = ProxyEditsFor(proxyType);
    // Address, port and user are cleared and disabled together when the proxy type uses none of
    // them.
    for (Edit* edit : std::initializer_list<Edit*>{&edtProxyAddress_, &edtProxyPort_, &edtProxyUser_}) {
        if (!state.serverPortUser) SetEditText(*edit, "");
        edit->SetEnabled(state.serverPortUser);
    }
    if (!state.password) SetEditText(edtProxyPwd_, "");
    // A clearing that comes from ShowCurrent does not mark the proxy password as touched; one the
    // user caused does.
    if (!state.password && byUser) proxyPwdTouched_ = true;
    edtProxyPwd_.SetEnabled(state.password);
    if (byUser && state.serverPortUser && IsWindowVisible(hwnd_)) edtProxyAddress_.Focus();
}

void TfrmFarm::Form::ShowStatus(std::int32_t status) {
    // A status of 5 or -1 shows icon 0 with the text "0".
    const std::size_t entry = status >= 0 && status < kStatusCount ? static_cast<std::size_t>(status) : 0;
    imgFarmStat_.SetIcon(statusIcons_[entry]);
    // The picture's text is the status, for whoever cannot see the picture.
    imgFarmStat_.SetText(std::to_string(entry));
}

void TfrmFarm::Form::ShowWarning(const LogonMessage& message) { ShowLogonMessage(hwnd_, message, MB_OK); }

// Select stores the edits of the farm being left and moves to index, after which the old button
// takes the name the record kept.
void TfrmFarm::Form::RadioClicked(std::size_t index) {
    const int previous = manager_.CurrentIndex();
    if (static_cast<int>(index) != previous) {
        manager_.Select(index, CollectEdits());
        ShowRadioName(previous);
        ShowCurrent();
    }
    // This runs even when the click stayed on the same farm, so the check marks and highlight
    // follow whatever the manager reports as current.
    CheckRadio(manager_.CurrentIndex());
}

void TfrmFarm::Form::TestConnection() {
    // The wait cursor is restored on every path, including when the test throws and the exception
    // is passed on.
    HCURSOR normal = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    std::optional<int> answered;
    try {
        answered = manager_.TestConnection(CollectEdits(), RequestAuthType);
    } catch (...) {
        SetCursor(normal);
        throw;
    }
    // A returned auth type is applied as if the user had chosen it, so the password edit is
    // cleared and marked as touched.
    if (answered) {
        cmbAuthType_.SetSelection(*answered);
        ApplyAuthType(*answered, true);
    }
    ShowStatus(manager_.SelectedFarm().Status);
    SetCursor(normal);
}

void TfrmFarm::Form::ChangePassword() {
    // The dialog receives the farm with the edits as they are shown.
    manager_.StoreEdits(CollectEdits());
    ChangePasswordDialog(manager_.SelectedFarm(), hwnd_);
}

void TfrmFarm::Form::NewFarm() {
    const int previous = manager_.CurrentIndex();
    // AddNew stores the edits of the farm being left, then appends a new farm and selects it; only
    // its one button is added.
    manager_.AddNew(CollectEdits());
    ShowRadioName(previous);
    AddRadio(manager_.Count() - 1);
    CheckRadio(manager_.CurrentIndex());
    ShowCurrent();
}

void TfrmFarm::Form::DeleteFarm() {
    if (!manager_.DeleteCurrent()) {
        ShowWarning(LogonMessage{"Agent_Farm_NoFarmError", "Agent_WarningTip", MessageIcon::Warning, false});
        return;
    }
    // Deleting shifts the indices that the buttons' ids and click lambdas hold, so the whole list
    // is rebuilt.
    ShowFarms();
}

void TfrmFarm::Form::Confirm() {
    TFarmManager::ConfirmResult result;
    try {
        // Exceptions other than DataFolderWriteError pass on to the caller.
        result = manager_.Confirm(CollectEdits(), FarmAddress(CurrentFarm));
    } catch (const DataFolderWriteError&) {
        // The edits stay in the dialog, to be confirmed again once the folder can be written.
        ShowDataFolderError(hwnd_);
        return;
    }
    // A refusal shows its message and keeps the dialog open.
    if (result.refusal != TFarmManager::ConfirmRefusal::None) {
        ShowWarning(ConfirmRefusalMessage(result, CurrentText));
        return;
    }
    EndModal(IDOK);
}

// Throws when the window cannot be built; nothing is shown until ShowModal.
TfrmFarm::TfrmFarm(HWND owner) : form_(std::make_unique<Form>()) {
    if (!form_->Build(owner)) throw std::runtime_error("the farm manager cannot be created");
}

TfrmFarm::~TfrmFarm() = default;

// The name edit gets the first focus.
int TfrmFarm::ShowModal() { return static_cast<int>(form_->ShowModal(form_->Owner(), form_->FirstFocus())); }

TFarm TfrmFarm::GetSelectedFarm() const { return form_->SelectedFarm(); }
