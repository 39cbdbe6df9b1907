// The application desktop: the farm's folders and applications as icons with
// a label under each, laid out in pages on the main window's desktop picture,
// in a chosen arrangement and sort order, with one level of folders; the
// application menu under the start menu; and the launch of an application
// from a click.
//
// The geometry, paging and sorting are plain functions over records so that
// they run without a screen; TAppsManager and TVULApplication put them on
// real child windows of the main window.
#pragma once

#include "AppList.h"
#include "ClientDefine.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Portable core ----

// Arrangements: 0 columns from the top left, 1 rows from the top left,
// 2 columns from the top right, 3 rows from the bottom left upward,
// 4 hidden; 5 only as an argument of Arrange: keep the current one.
inline constexpr std::uint8_t LayoutKeep = 5;
inline constexpr int LayoutHidden = 4;
// Sort keys: 0 Name, 1 ID, 2 AppType.
inline constexpr int SortByName = 0;
inline constexpr int SortById = 1;
inline constexpr int SortByType = 2;

// Left, top, right, bottom in the owner's client coordinates.
struct DesktopRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    bool operator==(const DesktopRect&) const = default;
};

// One icon: a 32 x 32 picture centred over a 60 x 24 label.
inline constexpr int AppPictureSize = 32;
inline constexpr int AppLabelWidth = 60;
inline constexpr int AppLabelHeight = 24;
inline constexpr int AppIconGap = 0;
inline constexpr int AppSpaceX = 10;
inline constexpr int AppSpaceY = 10;
inline constexpr int AppItemWidth = AppLabelWidth > AppPictureSize ? AppLabelWidth : AppPictureSize;
inline constexpr int AppItemHeight = AppPictureSize + AppLabelHeight + AppIconGap;

// Where an icon sits: its label's left and its picture's top.
struct AppItemPos {
    int Left = 0;
    int Top = 0;
    bool operator==(const AppItemPos&) const = default;
};
DesktopRect AppPictureRect(AppItemPos pos);
DesktopRect AppLabelRect(AppItemPos pos);

// Columns and rows of a page, each at least 1 however small the area.
struct PageGrid {
    int Columns = 1;
    int Rows = 1;
};
PageGrid PageGridOf(const DesktopRect& area);
int PageCapacity(const DesktopRect& area);
// Pages for `items` icons; 0 items: 0 pages.
int PageCountOf(std::size_t items, int capacity);

// The place of the next icon of a page in `layout`, after the icon placed
// just before it on the same page (none for the first); none for layout 4
// or an unknown layout.
std::optional<AppItemPos> PlaceAppItem(int layout, const DesktopRect& area, const std::optional<AppItemPos>& previous);

// The indices of the items whose ParentID is folderId, in list order.
std::vector<std::size_t> GetFolderItems(const std::vector<const TAppRecord*>& items, std::string_view folderId);

// True when `a` sorts after `b` by `key`: Name and ID byte by byte (a
// shorter text first on a common prefix), AppType as a signed number; never
// for another key.
bool AppSortsAfter(const TAppRecord& a, const TAppRecord& b, int key);

// The order a bubble sort by AppSortsAfter gives: equal items keep their
// order. Sorted in n log n, as a farm may publish thousands of applications.
// recordOf(item) gives the item's TAppRecord.
template <typename T, typename RecordOf>
void BubbleSortApps(std::vector<T>& items, int key, RecordOf recordOf) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return AppSortsAfter(recordOf(b), recordOf(a), key); });
}

// The desktop's arrangement, sort key, page and folder, and the decisions
// of arranging, without windows. Layout and sort key live in [ClientSet]
// of "Farms.ini" and are written back when they change.
class AppsDesktopState {
public:
    // Reads DefaultShowType (0) and SortBy (1); values out of range give
    // the defaults.
    explicit AppsDesktopState(std::string farmsIni);

    int Layout() const { return layout_; }
    int SortBy() const { return sortBy_; }
    int CurrentPage() const { return currentPage_; }
    const std::string& CurrentFolder() const { return currentFolder_; }
    const DesktopRect& Area() const { return area_; }
    int ItemsPerPage() const { return PageCapacity(area_); }

    void SetArea(const DesktopRect& area) { area_ = area; }
    void SetPage(int page) { currentPage_ = page; }
    // A key outside 0..2 is kept but sorts nothing.
    void SetSortBy(int key);
    // Pages of the current folder among `items` (in Items order).
    int PageCount(const std::vector<const TAppRecord*>& items) const;
    // After a new list: back to the last page that exists, or 0.
    void ClampPage(const std::vector<const TAppRecord*>& items);

    // Takes the layout (5 or an unknown value keeps the current one) and the
    // folder, and gives each of `items` its place on the current page of that
    // folder, or none when it is hidden. The page is left as it is, even when
    // the folder has no such page.
    std::vector<std::optional<AppItemPos>> Arrange(int layout, std::string folderId,
                                                   const std::vector<const TAppRecord*>& items);

private:
    void SaveSettings() const;

    std::string farmsIni_;
    int layout_ = 0;
    int sortBy_ = SortById;
    int currentPage_ = 0;
    std::string currentFolder_;
    DesktopRect area_;
};

// Launch clicks: one per item every 3 seconds of a monotonic clock.
class LaunchClickGuard {
public:
    bool Accept(std::uint64_t nowMs);

private:
    std::optional<std::uint64_t> lastRun_;
};

inline constexpr int LaunchGuardMs = 3000;

// A press turns into a drag only once the pointer leaves the system's drag
// rectangle (dragX, dragY pixels on either side of the press point).
bool MovedBeyondDragRect(int dx, int dy, int dragX, int dragY);

// The colour of the labels under the icons on a background of this colour
// (0x00BBGGRR): black on a light one, white on a dark one.
std::uint32_t LabelTextColourOn(std::uint32_t background);

// An address handed as the one argument of a program: empty, or holding
// white space, a double quote or a control character, it could split into
// more arguments or change the command, and is refused.
bool IsSafeLaunchArgument(std::string_view argument);
// "Zandrow.exe" for application type 2, "KelClient.exe" otherwise.
std::string_view LaunchProgramName(std::int32_t appType);

#ifdef _WIN32
#include <windows.h>

struct MenuItem;
class Menu;
class TAppsManager;

// What a launch needs from outside the desktop; the main window fills it.
struct AppsLaunchServices {
    // TProxyClient::GetApplication for CurrentFarm.
    std::function<int(TKELFile& kel, std::string& msgId, std::string& msgDesc)> getApplication;
    // TSessionList::OpenApplication; may throw std::runtime_error.
    std::function<void(const TKELFile& kel)> openApplication;
    // CurrentFarm's DefaultAppID := the application's ID.
    std::function<void(const std::string& appId)> setDefaultAppId;
    // KelAgent's own folder, ending in "\".
    std::string programFolder;
    // The current farm's folder, ending in "\": where the launcher files,
    // shortcuts and folder exports go. Unset: none are written.
    std::function<std::string()> farmFolder;
};

// One icon on the desktop: a folder or an application.
class TVULApplication {
public:
    virtual ~TVULApplication() = default;
    virtual const TAppRecord& AppRecord() const = 0;
    // The click action: opens a folder or launches an application, at most
    // once every 3 seconds.
    virtual void Execute() = 0;
    // Both the picture and the label are shown.
    virtual bool IsShown() const = 0;
    // The picture's and the label's rectangles in the owner's client coordinates.
    virtual RECT PictureBounds() const = 0;
    virtual RECT LabelBounds() const = 0;
};

class TAppsManager {
public:
    // Icons become child windows of owner; [ClientSet] DefaultShowType and
    // SortBy of farmsIni ("Farms.ini" of the data folder) are read now.
    TAppsManager(HWND owner, std::string farmsIni, AppsLaunchServices services);
    ~TAppsManager();
    TAppsManager(const TAppsManager&) = delete;
    TAppsManager& operator=(const TAppsManager&) = delete;

    // Re-arranges the current folder at once.
    void SetArea(const RECT& area);
    // The application menu is built as root's sub-menu (made when root has
    // none); null: no menu. The root must outlive the manager, or be taken
    // back with SetMenu(nullptr) first: its items call into the icons.
    void SetMenu(MenuItem* root);
    // Copied; the manager owns its copies.
    void SetFolderIcon(HICON icon);
    void SetOverlayIcon(HICON icon);
    // The labels' font; the owner keeps it alive.
    void SetFont(HFONT font);
    // The owner's background under the icons changed (colour scheme,
    // picture); `average` is its mean colour. The labels take a colour that
    // reads on it, and every icon, which shows a copy of the background,
    // is painted again.
    void BackgroundChanged(COLORREF average);
    // A right click on an icon: the main window pops its application menu
    // for that item (it is Selected() by then).
    std::function<void(TVULApplication& item, POINT screen)> onIconMenu;

    // The number of applications, folders not counted.
    int Load(const TAppList& list);
    // Removes every icon and the application menu.
    void Clear();
    void Arrange(int layout, const std::string& folderId);
    void OpenFolder(const std::string& folderId);
    void SetPage(int page);
    void Sort(int key);
    int PageCount() const;
    // Pages of another folder on the same area.
    int PageCount(const std::string& folderId) const;
    int ItemsPerPage() const;
    void DeselectAll();

    int Layout() const;
    int SortBy() const;
    int CurrentPage() const;
    const std::string& CurrentFolder() const;
    TVULApplication* Selected() const;
    size_t ItemCount() const;
    TVULApplication& Item(size_t index);

    // Writes at once the launcher files still waiting for an idle moment:
    // before the session ends, and before anything hands their paths on.
    void FinishLauncherFiles();

    // The item's shortcut (a folder's export) copied to the user's desktop.
    void CopyToDesktop(const TVULApplication& item);
    // CopyToDesktop of every item of the current folder, all its pages.
    void SendFolderToDesktop();
    // The safe name of the folder the item lies in; empty at the top level.
    std::string ParentFolderName(const TVULApplication& item) const;

    // Page `page` of the current folder drawn into a new bitmap of the
    // area's size (the caller deletes it), over what the owner paints on
    // WM_PRINTCLIENT; null when the page does not exist.
    HBITMAP RenderPage(int page) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
#endif
