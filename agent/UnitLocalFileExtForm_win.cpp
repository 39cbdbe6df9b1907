// The dialog of local file types: one row per extension that the farm's
// applications open, with the Open and OpenAs boxes.
#include "UnitLocalFileExt.h"

#include "Dialog.h"
#include "LanguageStyle.h"
#include "TextPattern.h"
#include "UnitAppShortcuts.h"
#include "UnitAppsManager.h"

#include <shlobj.h>

#include <stdexcept>

namespace {

constexpr int kHeaderHeight = 24;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

std::string Text(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

}  // namespace

TfrmLocalFileExt::TfrmLocalFileExt(FileExtFarm farm) : farm_(std::move(farm)) {}

TfrmLocalFileExt::~TfrmLocalFileExt() {
    Destroy();
}

bool TfrmLocalFileExt::Build() {
    if (!CreateCentred(nullptr, "frmLocalFileExt", ClientWidth, ClientHeight)) return false;

    HeaderPanel::CreateArgs header;
    header.parent = hwnd_;
    header.width = ClientWidth;
    header.height = ClientHeight;
    header.headerHeight = kHeaderHeight;
    if (!NxHeaderPanel1_.Create(header)) throw std::runtime_error("cannot create the file types panel");
    HWND panel = NxHeaderPanel1_.Handle();
    NxHeaderPanel1_.onClose = [this] { EndModal(IDCANCEL); };

    CheckGrid::CreateArgs grid;
    grid.parent = panel;
    grid.x = kMargin;
    grid.y = kHeaderHeight + kMargin;
    grid.width = ClientWidth - 2 * kMargin;
    grid.height = ClientHeight - grid.y - kButtonHeight - 2 * kMargin;
    grid.columns = {{"", 40}, {"", 76}, {"", 290}, {"Open", 49}, {"OpenAs", 44}};
    grid.checkColumns = {NxOpen, NxOpenAs};
    if (!NextGrid1_.Create(grid)) throw std::runtime_error("cannot create the file types grid");

    Button::CreateArgs button;
    button.parent = panel;
    button.width = kButtonWidth;
    button.height = kButtonHeight;
    button.y = ClientHeight - kMargin - kButtonHeight;
    button.x = ClientWidth - kMargin - 3 * kButtonWidth - 2 * kMargin;
    button.isDefault = true;
    btnOK_.Create(button);
    button.isDefault = false;
    button.x += kButtonWidth + kMargin;
    btnCancel_.Create(button);
    button.x += kButtonWidth + kMargin;
    btnApply_.Create(button);
    btnOK_.onClick = [this] {
        if (Apply()) EndModal(IDOK);
    };
    btnCancel_.onClick = [this] { EndModal(IDCANCEL); };
    btnApply_.onClick = [this] { Apply(); };

    ApplyLanguage();
    return true;
}

void TfrmLocalFileExt::ApplyLanguage() {
    fonts_.ApplyToChildren(hwnd_);
    NxHeaderPanel1_.SetHeaderFont(fonts_.HeaderFont());
    NxHeaderPanel1_.SetCaption(Text("Agent_FileExt_Title"));
    NextGrid1_.SetColumnTitle(NxNo, Text("Agent_FileExt_No"));
    NextGrid1_.SetColumnTitle(NxExt, Text("Agent_FileExt_Ext"));
    NextGrid1_.SetColumnTitle(NxAppName, Text("Agent_FileExt_AppName"));
    btnOK_.SetText(Text("Agent_FileExt_btnOK"));
    btnCancel_.SetText(Text("Agent_FileExt_btnCancel"));
    btnApply_.SetText(Text("Agent_FileExt_btnApply"));
}

FileTypeBinding TfrmLocalFileExt::BindingOf(const FileExtRow& row) const {
    FileTypeBinding binding;
    binding.ext = row.ext;
    binding.appKey = MakeAppKey(farm_.host, farm_.port, row.appId);
    binding.iconPath = IconFilePath(farm_.farmFolder, row.appId);
    binding.command = OpenCommand(farm_.programFolder, row.url);
    binding.caption = FormatTextPattern(Text("Agent_FileExt_OpenAsLink"), {row.appName});
    for (const FileExtRow& other : rows_)
        if (other.appId == row.appId && other.ext != row.ext) binding.siblings.push_back(other.ext);
    return binding;
}

void TfrmLocalFileExt::AddExtensionRow(FileExtRow row) {
    const std::string appKey = MakeAppKey(farm_.host, farm_.port, row.appId);
    row.open = IsOpenRegistered(row.ext, appKey);
    row.openAs = IsOpenAsRegistered(row.ext, appKey);
    NextGrid1_.AddRow({std::to_string(rows_.size() + 1), row.ext, row.appName, row.open ? "1" : "0",
                       row.openAs ? "1" : "0"});
    rows_.push_back(std::move(row));
}

void TfrmLocalFileExt::LoadApplications(const std::vector<const TAppRecord*>& items) {
    for (FileExtRow& row : FileExtRowsOf(items)) AddExtensionRow(std::move(row));
}

FileExtRow TfrmLocalFileExt::Row(int row) const {
    FileExtRow copy = rows_.at(static_cast<std::size_t>(row));
    copy.open = NextGrid1_.IsChecked(row, NxOpen);
    copy.openAs = NextGrid1_.IsChecked(row, NxOpenAs);
    return copy;
}

void TfrmLocalFileExt::SetChecks(int row, bool open, bool openAs) {
    NextGrid1_.SetChecked(row, NxOpen, open);
    NextGrid1_.SetChecked(row, NxOpenAs, openAs);
}

bool TfrmLocalFileExt::Apply() {
    try {
        for (int i = 0; i < RowCount(); ++i) {
            const FileExtRow row = Row(i);
            const FileTypeBinding binding = BindingOf(row);
            // An address that could break out of its quotes is never written
            // into a command; what this application bound before still goes.
            const bool bindable = IsBindableLaunchAddress(row.url);
            SetOpenAssociation(binding, !(row.open && bindable));
            SetOpenAsAssociation(binding, !(row.openAs && bindable));
        }
    } catch (const std::exception& error) {
        ShowMessageBox(hwnd_, error.what(), Text("Agent_ErrorTip"), MB_OK | MB_ICONERROR);
        return false;
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    return true;
}

void RunLocalFileExt(HWND owner, TAppsManager& apps, const FileExtFarm& farm) {
    // The types take the launcher files' icons.
    apps.FinishLauncherFiles();
    std::vector<const TAppRecord*> items;
    for (std::size_t i = 0; i < apps.ItemCount(); ++i) items.push_back(&apps.Item(i).AppRecord());
    TfrmLocalFileExt form(farm);
    if (!form.Build()) return;
    form.LoadApplications(items);
    form.ShowModal(owner);
}
