/*
 * Builds and runs the modal property sheet of one desktop item. Build must come first: it makes
 * the window and a header panel that is the parent of every control, then sets the fixed captions.
 * ShowApplication or ShowRecord then fills the value fields from the record through
 * AppPropertyValuesOf. The form keeps its own copy of the item's icon and releases it when the
 * sheet is refilled or the form is destroyed. RunAppProperty runs the whole sequence on a form
 * held on the stack and returns when the dialog closes.
 */
#include "UnitAppProperty.h"

#include "AppImage_win.h"
#include "LanguageStyle.h"
#include "UnitAppsManager.h"

#include <stdexcept>

namespace {

// Layout in client pixels: value labels start at kValueLeft, 6 pixels right of where the captions
// end (20 + 90 = 110).
constexpr int kHeaderHeight = 24;
constexpr int kLabelLeft = 20;
constexpr int kLabelWidth = 90;
constexpr int kValueLeft = 116;
constexpr int kValueWidth = 280;
constexpr int kRowHeight = 24;

// With no language loaded, every caption and the kind come out empty rather than failing.
std::string Text(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

}  // namespace

TfrmAppProperty::TfrmAppProperty() = default;

TfrmAppProperty::~TfrmAppProperty() {
    // The window and its controls are destroyed before the icon handle they show is released.
    Destroy();
    if (icon_) DestroyIcon(icon_);
}

bool TfrmAppProperty::Build() {
    RECT frame{0, 0, ClientWidth, ClientHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    // This grows the rectangle by the frame and caption, so the client area, not the outer window,
    // is 417 x 296.
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    Wnd::CreateArgs args;
    args.title = "frmAppProperty";
    args.style = style;
    args.exStyle = WS_EX_CONTROLPARENT;
    args.width = frame.right - frame.left;
    args.height = frame.bottom - frame.top;
    args.x = 0;
    args.y = 0;
    // A window that cannot be made gives false, while a missing panel throws instead, because
    // every control below uses the panel as its parent.
    if (!Create(args)) return false;
    CentreOnScreen();

    HeaderPanel::CreateArgs header;
    header.parent = hwnd_;
    header.width = ClientWidth;
    header.height = ClientHeight;
    header.headerHeight = kHeaderHeight;
    if (!NxHeaderPanel1_.Create(header)) throw std::runtime_error("cannot create the properties panel");
    HWND panel = NxHeaderPanel1_.Handle();
    // The header's close button ends with IDCANCEL, while OK ends with IDOK.
    NxHeaderPanel1_.onClose = [this] { EndModal(IDCANCEL); };

    // The one sheet of the page control, whose tabs are hidden: its caption
    // is never shown, only kept.
    Label::CreateArgs sheet;
    sheet.parent = panel;
    sheet.visible = false;
    NxTabSheet1_.Create(sheet);

    PictureBox::CreateArgs picture;
    picture.parent = panel;
    picture.x = kLabelLeft;
    picture.y = kHeaderHeight + 14;
    picture.width = picture.height = AppPictureSize;
    Image1_.Create(picture);

    Edit::CreateArgs name;
    name.parent = panel;
    name.x = kLabelLeft + AppPictureSize + 16;
    name.y = kHeaderHeight + 20;
    name.width = ClientWidth - name.x - 20;
    name.height = 21;
    name.readOnly = true;
    editName_.Create(name);
    // The name is shown greyed and cannot be focused or edited.
    editName_.SetEnabled(false);

    Label::CreateArgs bevel;
    bevel.parent = panel;
    bevel.x = 12;
    bevel.width = ClientWidth - 24;
    bevel.height = 2;
    bevel.extraStyle = SS_ETCHEDHORZ;
    bevel.y = kHeaderHeight + 58;
    bevel1_.Create(bevel);

    // Rows fall at 94, 118, 142 and 166. The fourth row has only a caption, with the multi-line
    // address box beside it at the same 166.
    const int firstRow = kHeaderHeight + 70;
    auto row = [&](Label& caption, Label* value, int index) {
        Label::CreateArgs a;
        a.parent = panel;
        a.x = kLabelLeft;
        a.y = firstRow + index * kRowHeight;
        a.width = kLabelWidth;
        a.height = 18;
        caption.Create(a);
        if (!value) return;
        a.x = kValueLeft;
        a.width = kValueWidth;
        // Names and folders may hold "&", which is shown as is; long values end in an ellipsis
        // instead of wrapping.
        a.extraStyle = SS_NOPREFIX | SS_ENDELLIPSIS;
        value->Create(a);
    };
    row(NxLabel4_, &lbAppID_, 0);
    row(NxLabel3_, &lbLocation_, 1);
    row(NxLabel1_, &lbFileType_, 2);
    row(NxLabel2_, nullptr, 3);

    Edit::CreateArgs memo;
    memo.parent = panel;
    memo.x = kValueLeft;
    memo.y = firstRow + 3 * kRowHeight;
    memo.width = kValueWidth;
    memo.height = 64;
    memo.readOnly = true;
    memo.multiLine = true;
    memo.leavesDialogKeys = true;
    memo.extraStyle = WS_VSCROLL;
    NxMemo1_.Create(memo);

    // The second rule sits under the address box: 166 + 64 + 10 = 240.
    bevel.y = memo.y + memo.height + 10;
    bevel2_.Create(bevel);

    Button::CreateArgs ok;
    ok.parent = panel;
    ok.width = 75;
    ok.height = 25;
    // Bottom right of the client area: x = 417 - 75 - 16 = 326, and y = 296 - 25 - 10 = 261.
    ok.x = ClientWidth - ok.width - 16;
    ok.y = ClientHeight - ok.height - 10;
    ok.isDefault = true;
    btnOK_.Create(ok);
    btnOK_.onClick = [this] { EndModal(IDOK); };

    ApplyLanguage();
    return true;
}

void TfrmAppProperty::OnSize(int width, int height) {
    // WM_SIZE already arrives while Create runs, before the panel exists, so the handle is checked
    // first.
    if (NxHeaderPanel1_.Handle()) NxHeaderPanel1_.SetBounds(0, 0, width, height);
}

void TfrmAppProperty::ApplyLanguage() {
    // Fonts reach the children before the captions are set; the value labels get their texts
    // later, in ShowRecord.
    fonts_.ApplyToChildren(hwnd_);
    NxHeaderPanel1_.SetHeaderFont(fonts_.HeaderFont());
    NxHeaderPanel1_.SetCaption(Text("Agent_AppProperty_Title"));
    NxTabSheet1_.SetText(Text("Agent_AppProperty_NxTabSheet1"));
    NxLabel1_.SetText(Text("Agent_AppProperty_NxLabel1"));
    NxLabel2_.SetText(Text("Agent_AppProperty_NxLabel2"));
    NxLabel3_.SetText(Text("Agent_AppProperty_NxLabel3"));
    NxLabel4_.SetText(Text("Agent_AppProperty_NxLabel4"));
    btnOK_.SetText(Text("Agent_AppProperty_btnOK"));
}

void TfrmAppProperty::ShowApplication(const TVULApplication& item, const TAppsManager& manager) {
    // Only a pointer is kept, so the item must outlive the form.
    item_ = &item;
    ShowRecord(item.AppRecord(), manager.ParentFolderName(item));
}

void TfrmAppProperty::ShowRecord(const TAppRecord& record, std::string_view parentFolderName) {
    values_ = AppPropertyValuesOf(record, parentFolderName, [](std::string_view key) { return Text(key); });
    // The previous copy is released before it is replaced; a record without an icon handle leaves
    // the picture empty.
    if (icon_) DestroyIcon(icon_);
    HICON source = IconHandle(record.Icon.get());
    // This is a copy, so the form destroys only a handle it owns and the record's icon is left
    // untouched.
    icon_ = source ? CopyIcon(source) : nullptr;
    Image1_.SetIcon(icon_);
    editName_.SetText(values_.name);
    lbFileType_.SetText(values_.kind);
    NxMemo1_.SetText(values_.url);
    lbLocation_.SetText(values_.location);
    lbAppID_.SetText(values_.id);
}

void RunAppProperty(const TVULApplication& item, const TAppsManager& manager) {
    TfrmAppProperty form;
    // A failed Build returns quietly, without showing any dialog.
    if (!form.Build()) return;
    form.ShowApplication(item, manager);
    form.ShowModal(nullptr);
}
