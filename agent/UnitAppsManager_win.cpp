#include "UnitAppsManager.h"

#include "AppImage_win.h"
#include "CodePage.h"
#include "Dialog.h"
#include "GraphicControls.h"
#include "LanguageStyle.h"
#include "Menu.h"
#include "ProgramFolder.h"
#include "UnitAppShortcuts.h"
#include "UnitFarm.h"
#include "UnitLogin.h"
#include "UnitProxyClient.h"
#include "Wnd.h"
#include "unitCommon.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace {

HCURSOR HandCursor() { return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)); }

class UniqueIcon {
public:
    UniqueIcon() = default;
    explicit UniqueIcon(HICON icon) : icon_(icon) {}
    ~UniqueIcon() { Reset(); }
    UniqueIcon(const UniqueIcon&) = delete;
    UniqueIcon& operator=(const UniqueIcon&) = delete;
    HICON Get() const { return icon_; }
    void Reset(HICON icon = nullptr) {
        if (icon_) DestroyIcon(icon_);
        icon_ = icon;
    }

private:
    HICON icon_ = nullptr;
};

// The icon as the image list draws it in the selected style: blended with
// the system highlight colour, with the source's mask.
HICON SelectedStyleIcon(HICON source) {
    if (!source) return nullptr;
    int width = AppPictureSize;
    int height = AppPictureSize;
    ICONINFO info{};
    if (GetIconInfo(source, &info)) {
        BITMAP bits{};
        if (info.hbmColor && GetObjectA(info.hbmColor, sizeof(bits), &bits)) {
            width = bits.bmWidth;
            height = bits.bmHeight;
        } else if (info.hbmMask && GetObjectA(info.hbmMask, sizeof(bits), &bits)) {
            width = bits.bmWidth;
            height = bits.bmHeight / 2;  // a monochrome icon's mask holds both halves
        }
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (!list) return nullptr;
    HICON result = nullptr;
    if (ImageList_AddIcon(list, source) == 0) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP color = CreateCompatibleBitmap(screen, width, height);
        HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
        ReleaseDC(nullptr, screen);
        if (dc && color && mask) {
            const RECT all{0, 0, width, height};
            // An icon's colour image is black where its mask lets the screen through.
            HGDIOBJ old = SelectObject(dc, color);
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            ImageList_DrawEx(list, 0, dc, 0, 0, width, height, CLR_NONE, CLR_DEFAULT, ILD_TRANSPARENT | ILD_SELECTED);
            SelectObject(dc, mask);
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            ImageList_DrawEx(list, 0, dc, 0, 0, width, height, CLR_NONE, CLR_NONE, ILD_MASK);
            SelectObject(dc, old);
            ICONINFO made{TRUE, 0, 0, mask, color};
            result = CreateIconIndirect(&made);
        }
        if (color) DeleteObject(color);
        if (mask) DeleteObject(mask);
        if (dc) DeleteDC(dc);
    }
    ImageList_Destroy(list);
    return result;
}

// The hourglass for as long as a launch runs, whichever way it ends.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(previous_ ? previous_ : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW))); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

RECT ToRect(const DesktopRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

RECT BoundsInParent(HWND child) {
    RECT box{};
    if (!child) return box;
    GetWindowRect(child, &box);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&box), 2);
    return box;
}

bool HasVisibleStyle(HWND hwnd) { return hwnd && (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

POINT ToScreen(HWND hwnd, POINT point) {
    ClientToScreen(hwnd, &point);
    return point;
}

class VulItem;

// The manager's state, outside the class so that its icons can reach it.
class DesktopCore {
public:
    DesktopCore(TAppsManager& self, HWND owner, std::string farmsIni, AppsLaunchServices services)
        : self(self), owner(owner), services(std::move(services)), state(std::move(farmsIni)) {}

    std::vector<const TAppRecord*> Records() const;
    void Arrange(int layout, std::string folderId);
    // The icons show copies of the owner's background: they paint again.
    void RepaintIcons();
    void DeselectAll();
    void BuildMenu(Menu& menu, std::string_view folderId, bool topLevel);
    void ClearMenu();
    void Clear();
    HWND MainWindow() const { return owner ? GetAncestor(owner, GA_ROOT) : nullptr; }
    // Empty farm folder: no farm, nothing to write.
    ShortcutPlace Place() const;
    // Place for a shortcut, which points at the launcher files: they are
    // written first.
    ShortcutPlace ShortcutsPlace() {
        launchers.Finish();
        return Place();
    }

    TAppsManager& self;
    HWND owner;
    AppsLaunchServices services;
    AppsDesktopState state;
    std::vector<std::unique_ptr<VulItem>> items;
    MenuItem* menuRoot = nullptr;
    std::shared_ptr<const AppImage> folderIcon;
    std::shared_ptr<const AppImage> overlayIcon;
    HFONT font = nullptr;
    COLORREF labelColour = SystemColor;
    VulItem* selected = nullptr;
    LauncherFileQueue launchers;
};

}  // namespace

class TAppsManager::Impl : public DesktopCore {
public:
    using DesktopCore::DesktopCore;
};

namespace {

class VulItem final : public TVULApplication {
public:
    VulItem(DesktopCore& manager, const TAppRecord& record);

    const TAppRecord& AppRecord() const override { return record_; }
    void Execute() override;
    bool IsShown() const override { return HasVisibleStyle(picture_.Handle()) && HasVisibleStyle(label_.Handle()); }
    RECT PictureBounds() const override { return BoundsInParent(picture_.Handle()); }
    RECT LabelBounds() const override { return BoundsInParent(label_.Handle()); }

    void SetVisible(bool visible);
    // Shows the item there, making its windows first when it has none.
    void PlaceAt(AppItemPos pos);
    void SetFont(HFONT font) { label_.SetFont(font); }
    void SetLabelColour(COLORREF colour);
    bool IsHighlighted() const { return highlighted_; }
    void Highlight();
    void Unhighlight();

private:
    // Makes the two windows, shown at these places, when the item has none;
    // false when it had them.
    bool EnsureWindows(const DesktopRect& pictureRect, const DesktopRect& labelRect);
    HICON RecordIcon() const { return IconHandle(record_.Icon.get()); }
    void MouseDown(HWND source, MouseButton button, POINT point);
    void MouseMove(HWND source, POINT point);
    void MouseUp(HWND source, MouseButton button, POINT point);
    // Starts the program folder's `program` with the one argument; an
    // argument that could break out of it is refused with a message.
    void StartProgram(std::string_view program, const std::string& argument);
    void ShowError(const std::string& text);
    void ShowError(const std::u16string& text);

    DesktopCore& manager_;
    TAppRecord record_;
    PictureBox picture_;
    TextLabel label_;
    UniqueIcon selectedIcon_;
    AppItemPos pos_;
    bool highlighted_ = false;
    bool dragPending_ = false;
    POINT pressPoint_{};  // screen coordinates
    LaunchClickGuard clickGuard_;
    // Held while this item launches. The launch and a click that a message
    // box's loop lets through run on the same thread, so a flag, not a mutex.
    bool launching_ = false;
    std::string commandLine_;
    // Made at the first launch: a desktop holds thousands of items, and the
    // record is large.
    std::unique_ptr<TKELFile> connectionData_;
    std::string msgId_;
    std::string msgDesc_;
    int lastResult_ = 0;
};

}  // namespace

// ---- VulItem ----

VulItem::VulItem(DesktopCore& manager, const TAppRecord& record) : manager_(manager), record_(record) {
    commandLine_ = std::string(record_.Url());
}

// A farm may publish thousands of applications, and every window costs the
// window system a round trip (many, under Wine): an item gets its two
// windows only when it is first placed on the shown page, made in their
// place and shown, which spares two more round trips per window.
bool VulItem::EnsureWindows(const DesktopRect& pictureRect, const DesktopRect& labelRect) {
    if (picture_.Handle() && label_.Handle()) return false;
    // A failed earlier attempt may have left one of the two.
    picture_.Destroy();
    label_.Destroy();
    const std::string hint(record_.Desc.view());
    PictureBox::CreateArgs picture;
    picture.parent = manager_.owner;
    picture.x = pictureRect.Left;
    picture.y = pictureRect.Top;
    picture.width = picture.height = AppPictureSize;
    picture.icon = RecordIcon();
    picture.stretch = true;
    picture.transparent = true;
    picture.cursor = HandCursor();
    picture.hint = hint;
    if (!picture_.Create(picture)) throw std::runtime_error("cannot create an application icon");

    TextLabel::CreateArgs label;
    label.parent = manager_.owner;
    label.x = labelRect.Left;
    label.y = labelRect.Top;
    label.width = AppLabelWidth;
    label.height = AppLabelHeight;
    label.text = record_.Name.str();
    label.centred = true;
    label.wordWrap = true;
    label.transparent = true;
    label.textColor = manager_.labelColour;
    label.cursor = HandCursor();
    label.hint = hint;
    if (!label_.Create(label)) throw std::runtime_error("cannot create an application label");
    if (manager_.font) label_.SetFont(manager_.font);

    for (GraphicControl* control : {static_cast<GraphicControl*>(&picture_), static_cast<GraphicControl*>(&label_)}) {
        HWND source = control->Handle();
        control->onMouseDown = [this, source](MouseButton button, POINT point) { MouseDown(source, button, point); };
        control->onMouseMove = [this, source](UINT, POINT point) { MouseMove(source, point); };
        control->onMouseUp = [this, source](MouseButton button, POINT point) { MouseUp(source, button, point); };
    }
    return true;
}

void VulItem::SetVisible(bool visible) {
    picture_.SetVisible(visible);
    label_.SetVisible(visible);
}

void VulItem::PlaceAt(AppItemPos pos) {
    pos_ = pos;
    const DesktopRect picture = AppPictureRect(pos);
    const DesktopRect label = AppLabelRect(pos);
    if (EnsureWindows(picture, label)) return;
    picture_.SetBounds(picture.Left, picture.Top, AppPictureSize, AppPictureSize);
    label_.SetBounds(label.Left, label.Top, AppLabelWidth, AppLabelHeight);
    SetVisible(true);
}

void VulItem::Highlight() {
    if (!selectedIcon_.Get()) selectedIcon_.Reset(SelectedStyleIcon(RecordIcon()));
    picture_.SetIcon(selectedIcon_.Get() ? selectedIcon_.Get() : RecordIcon());
    label_.SetColors(RGB(255, 255, 255), GetSysColor(COLOR_ACTIVECAPTION));
    label_.SetUnderline(true);
    label_.SetTransparent(false);
    // Grows to show the whole name, longer than two lines or with a word
    // wider than the label, and stays centred under the picture.
    const SIZE needed = label_.MeasureText(AppLabelWidth);
    const DesktopRect normal = AppLabelRect(pos_);
    const DesktopRect& area = manager_.state.Area();
    const int left = std::clamp<int>(normal.Left - (needed.cx - AppLabelWidth) / 2, area.Left,
                                     std::max<int>(area.Left, area.Right - needed.cx));
    label_.SetBounds(left, normal.Top, needed.cx, needed.cy);
    label_.BringToFront();
    highlighted_ = true;
}

void VulItem::SetLabelColour(COLORREF colour) {
    if (!highlighted_) label_.SetColors(colour, SystemColor);
}

void VulItem::Unhighlight() {
    picture_.SetIcon(RecordIcon());
    label_.SetColors(manager_.labelColour, SystemColor);
    label_.SetUnderline(false);
    label_.SetTransparent(true);
    const DesktopRect label = AppLabelRect(pos_);
    label_.SetBounds(label.Left, label.Top, AppLabelWidth, AppLabelHeight);
    highlighted_ = false;
}

void VulItem::MouseDown(HWND source, MouseButton button, POINT point) {
    if (button != MouseButton::Left) return;
    dragPending_ = true;
    pressPoint_ = ToScreen(source, point);
}

void VulItem::MouseMove(HWND source, POINT point) {
    if (dragPending_) {
        const POINT now = ToScreen(source, point);
        if (MovedBeyondDragRect(now.x - pressPoint_.x, now.y - pressPoint_.y, GetSystemMetrics(SM_CXDRAG),
                                GetSystemMetrics(SM_CYDRAG))) {
            // A real move ends the click and drags the shortcut out instead.
            dragPending_ = false;
            const ShortcutPlace place = manager_.ShortcutsPlace();
            if (!place.farmFolder.empty()) DragShortcutOut(manager_.Records(), record_, place);
        }
    }
    if (!highlighted_) {
        manager_.DeselectAll();
        Highlight();
        manager_.selected = this;
    }
}

void VulItem::MouseUp(HWND source, MouseButton button, POINT point) {
    if (button == MouseButton::Left) {
        if (!dragPending_) return;
        dragPending_ = false;
        Execute();
        return;
    }
    if (button != MouseButton::Right || !manager_.self.onIconMenu) return;
    if (!highlighted_) {
        manager_.DeselectAll();
        Highlight();
        manager_.selected = this;
    }
    manager_.self.onIconMenu(*this, ToScreen(source, point));
}

void VulItem::ShowError(const std::string& text) {
    ShowMessageBox(manager_.MainWindow(), text, CurrentTextOr("Agent_ErrorTip", "Error"), MB_OK | MB_ICONERROR);
}

void VulItem::ShowError(const std::u16string& text) {
    ShowMessageBox(manager_.MainWindow(), text, CurrentTextOr("Agent_ErrorTip", "Error"), MB_OK | MB_ICONERROR);
}

void VulItem::StartProgram(std::string_view program, const std::string& argument) {
    if (!IsSafeLaunchArgument(argument)) {
        ShowError(CurrentTextOr("Agent_LaunchAddressRefused",
                            "The application's launch address is not valid, so it was not started."));
        return;
    }
    const std::string& given = manager_.services.programFolder;
    const std::string folder = given.empty() ? ProgramFolder() : given;
    const std::string path = folder + std::string(program);
    std::string commandLine = DownloadLaunch{path, argument}.CommandLine();
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // A program that does not start is not reported: the user sees nothing happen.
    if (CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void VulItem::Execute() {
    if (!clickGuard_.Accept(GetTickCount64())) return;
    // A message box of this launch runs a message loop in which the icon can
    // be clicked again: that click is dropped, not run inside this one.
    if (launching_) return;
    launching_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{launching_};
    WaitCursor wait;

    if (record_.IsDir) {
        manager_.Arrange(LayoutKeep, record_.ID.str());
        return;
    }
    const AppsLaunchServices& services = manager_.services;
    if (services.setDefaultAppId) services.setDefaultAppId(record_.ID.str());
    if (!commandLine_.empty()) {
        StartProgram(LaunchProgramName(record_.AppType), commandLine_);
        return;
    }
    if (!services.getApplication) return;
    connectionData_ = std::make_unique<TKELFile>();
    msgId_.clear();
    msgDesc_.clear();
    lastResult_ = services.getApplication(*connectionData_, msgId_, msgDesc_);
    if (lastResult_ == -9) {
        StartProgram(LaunchProgramName(2), msgDesc_);
    } else if (lastResult_ != 0 && msgDesc_ == FarmUnreachableText) {
        // The preset is code page 936 bytes, which an ANSI box shows as
        // garbage on every system with another code page.
        ShowError(CodePageToUtf16(CodePageGBK, msgDesc_));
    } else if (lastResult_ != 0) {
        ShowError(msgDesc_);
    } else if (services.openApplication) {
        try {
            services.openApplication(*connectionData_);
        } catch (const DataFolderWriteError&) {
            ShowDataFolderError(manager_.MainWindow());
        } catch (const std::runtime_error& error) {
            ShowError(error.what());
        }
    }
}

// ---- DesktopCore ----

ShortcutPlace DesktopCore::Place() const {
    ShortcutPlace place;
    if (services.farmFolder) place.farmFolder = services.farmFolder();
    place.programFolder = services.programFolder.empty() ? ProgramFolder() : services.programFolder;
    return place;
}

std::vector<const TAppRecord*> DesktopCore::Records() const {
    std::vector<const TAppRecord*> records;
    records.reserve(items.size());
    for (const auto& item : items) records.push_back(&item->AppRecord());
    return records;
}

void DesktopCore::DeselectAll() {
    for (const auto& item : items)
        if (item->IsHighlighted()) item->Unhighlight();
    selected = nullptr;
}

void DesktopCore::Arrange(int layout, std::string folderId) {
    // The highlight belongs to the pointer's place, which now shows another icon.
    DeselectAll();
    const std::vector<std::optional<AppItemPos>> places = state.Arrange(layout, std::move(folderId), Records());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!places[i]) items[i]->SetVisible(false);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (places[i]) items[i]->PlaceAt(*places[i]);
    // A moved icon takes its old picture along, background and all.
    RepaintIcons();
}

void DesktopCore::RepaintIcons() {
    if (!owner) return;
    const RECT area = ToRect(state.Area());
    RedrawWindow(owner, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void DesktopCore::BuildMenu(Menu& menu, std::string_view folderId, bool topLevel) {
    for (const auto& holder : items) {
        VulItem* item = holder.get();
        const TAppRecord& record = item->AppRecord();
        if (record.ParentID.view() != folderId) continue;
        // One folder level: a folder inside a folder (or one whose ID is
        // empty, listing the top level again) would never end.
        if (record.IsDir && !topLevel) continue;
        MenuItem* entry = nullptr;
        if (record.IsDir) {
            Menu& sub = menu.AddSubMenu(record.Name.str());
            entry = &menu.Item(menu.Count() - 1);
            BuildMenu(sub, record.ID.view(), false);
        } else {
            entry = &menu.Add(record.Name.str(), [item] { item->Execute(); });
        }
        // Thousands of entries: each picture is made when the menu first shows it.
        if (record.Icon) entry->iconSource = [image = record.Icon] { return IconHandle(image.get()); };
    }
}

void DesktopCore::ClearMenu() {
    if (menuRoot && menuRoot->subMenu) menuRoot->subMenu->Clear();
}

void DesktopCore::Clear() {
    DeselectAll();
    ClearMenu();
    for (auto& item : items) {
        item->SetVisible(false);
        // One of the item's own handlers may be on the stack (a launch whose
        // message box let the user log off).
        DeleteLater(std::move(item));
    }
    items.clear();
}

// ---- TAppsManager ----

TAppsManager::TAppsManager(HWND owner, std::string farmsIni, AppsLaunchServices services)
    : impl_(std::make_unique<Impl>(*this, owner, std::move(farmsIni), std::move(services))) {}

TAppsManager::~TAppsManager() {
    impl_->ClearMenu();
    impl_->items.clear();
}

void TAppsManager::SetArea(const RECT& area) {
    impl_->state.SetArea({area.left, area.top, area.right, area.bottom});
    impl_->Arrange(LayoutKeep, impl_->state.CurrentFolder());
}

void TAppsManager::SetMenu(MenuItem* root) {
    if (root == impl_->menuRoot) return;
    impl_->ClearMenu();
    impl_->menuRoot = root;
    if (!root || impl_->items.empty()) return;
    if (!root->subMenu) root->subMenu = std::make_unique<Menu>();
    impl_->BuildMenu(*root->subMenu, {}, true);
}

void TAppsManager::SetFolderIcon(HICON icon) {
    HICON copy = icon ? CopyIcon(icon) : nullptr;
    impl_->folderIcon = copy ? std::make_shared<GdiIcon>(copy, AppPictureSize, AppPictureSize) : nullptr;
}

void TAppsManager::SetOverlayIcon(HICON icon) {
    HICON copy = icon ? CopyIcon(icon) : nullptr;
    impl_->overlayIcon = copy ? std::make_shared<GdiIcon>(copy, AppPictureSize, AppPictureSize) : nullptr;
}

void TAppsManager::SetFont(HFONT font) {
    impl_->font = font;
    for (const auto& item : impl_->items) item->SetFont(font);
}

void TAppsManager::BackgroundChanged(COLORREF average) {
    impl_->labelColour = LabelTextColourOn(average);
    for (const auto& item : impl_->items) item->SetLabelColour(impl_->labelColour);
    impl_->RepaintIcons();
}

int TAppsManager::Load(const TAppList& list) {
    Clear();
    int applications = 0;
    for (const auto& entry : list) {
        if (!entry) continue;
        TAppRecord record = *entry;
        if (record.IsDir)
            record.Icon = impl_->folderIcon;
        else
            ++applications;
        impl_->items.push_back(std::make_unique<VulItem>(*impl_, record));
    }
    const ShortcutPlace place = impl_->Place();
    if (!place.farmFolder.empty())
        for (const auto& item : impl_->items)
            impl_->launchers.Add(item->AppRecord(), impl_->overlayIcon, place.farmFolder);
    BubbleSortApps(impl_->items, impl_->state.SortBy(),
                   [](const std::unique_ptr<VulItem>& item) -> const TAppRecord& { return item->AppRecord(); });
    if (impl_->menuRoot) {
        if (!impl_->menuRoot->subMenu) impl_->menuRoot->subMenu = std::make_unique<Menu>();
        impl_->BuildMenu(*impl_->menuRoot->subMenu, {}, true);
    }
    // A list shorter than the last one must not leave the desktop on a page
    // that no longer exists.
    impl_->state.ClampPage(impl_->Records());
    return applications;
}

void TAppsManager::Clear() { impl_->Clear(); }

void TAppsManager::Arrange(int layout, const std::string& folderId) { impl_->Arrange(layout, folderId); }

void TAppsManager::OpenFolder(const std::string& folderId) { impl_->Arrange(impl_->state.Layout(), folderId); }

void TAppsManager::SetPage(int page) {
    impl_->state.SetPage(page);
    impl_->Arrange(LayoutKeep, impl_->state.CurrentFolder());
}

void TAppsManager::Sort(int key) {
    impl_->state.SetSortBy(key);
    BubbleSortApps(impl_->items, key,
                   [](const std::unique_ptr<VulItem>& item) -> const TAppRecord& { return item->AppRecord(); });
}

int TAppsManager::PageCount() const { return impl_->state.PageCount(impl_->Records()); }
int TAppsManager::PageCount(const std::string& folderId) const {
    return PageCountOf(GetFolderItems(impl_->Records(), folderId).size(), impl_->state.ItemsPerPage());
}
int TAppsManager::ItemsPerPage() const { return impl_->state.ItemsPerPage(); }
void TAppsManager::DeselectAll() { impl_->DeselectAll(); }
int TAppsManager::Layout() const { return impl_->state.Layout(); }
int TAppsManager::SortBy() const { return impl_->state.SortBy(); }
int TAppsManager::CurrentPage() const { return impl_->state.CurrentPage(); }
const std::string& TAppsManager::CurrentFolder() const { return impl_->state.CurrentFolder(); }
TVULApplication* TAppsManager::Selected() const { return impl_->selected; }
size_t TAppsManager::ItemCount() const { return impl_->items.size(); }
TVULApplication& TAppsManager::Item(size_t index) { return *impl_->items.at(index); }

void TAppsManager::FinishLauncherFiles() { impl_->launchers.Finish(); }

void TAppsManager::CopyToDesktop(const TVULApplication& item) {
    const ShortcutPlace place = impl_->ShortcutsPlace();
    if (!place.farmFolder.empty()) ::CopyToDesktop(impl_->Records(), item.AppRecord(), place);
}

void TAppsManager::SendFolderToDesktop() {
    const ShortcutPlace place = impl_->ShortcutsPlace();
    if (place.farmFolder.empty()) return;
    const auto records = impl_->Records();
    for (const TAppRecord* record : records)
        if (record->ParentID.view() == impl_->state.CurrentFolder()) ::CopyToDesktop(records, *record, place);
}

std::string TAppsManager::ParentFolderName(const TVULApplication& item) const {
    return ::ParentFolderName(impl_->Records(), item.AppRecord());
}

HBITMAP TAppsManager::RenderPage(int page) const {
    const auto records = impl_->Records();
    if (page < 0 || page >= PageCount()) return nullptr;
    const DesktopRect& area = impl_->state.Area();
    const int width = std::max(area.Right - area.Left, 1);
    const int height = std::max(area.Bottom - area.Top, 1);

    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HDC dc = bitmap ? CreateCompatibleDC(screen) : nullptr;
    ReleaseDC(nullptr, screen);
    if (!dc) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    // The owner's background under the area, as the transparent icons show it.
    if (impl_->owner) {
        const int saved = SaveDC(dc);
        OffsetViewportOrgEx(dc, -area.Left, -area.Top, nullptr);
        SendMessageA(impl_->owner, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        RestoreDC(dc, saved);
    }
    // The same arrangement on a desktop of the area's size at the origin.
    AppsDesktopState pageState = impl_->state;
    pageState.SetArea({0, 0, width, height});
    pageState.SetPage(page);
    const auto places = pageState.Arrange(LayoutKeep, impl_->state.CurrentFolder(), records);
    const COLORREF textColor =
        impl_->labelColour == SystemColor ? GetSysColor(COLOR_WINDOWTEXT) : impl_->labelColour;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!places[i]) continue;
        const TAppRecord& record = *records[i];
        DrawPicture(dc, ToRect(AppPictureRect(*places[i])), IconHandle(record.Icon.get()), nullptr, true);
        DrawLabelText(dc, ToRect(AppLabelRect(*places[i])), record.Name.view(), impl_->font, textColor, true, true);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}
