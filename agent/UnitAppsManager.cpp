/*
 * Window-free geometry, paging, sorting and launch decisions for the application desktop. An
 * icon's position yields its picture and label rectangles, and an area yields its columns, rows,
 * page capacity and page count. PlaceAppItem steps from one icon's position to the next, and
 * AppsDesktopState::Arrange drives it over the current page's slice of the current folder.
 * AppsDesktopState reads the layout and sort key once at construction and writes them back through
 * SaveSettings only when Arrange or SetSortBy changes them.
 */
#include "UnitAppsManager.h"

#include "IniFile.h"

#include <algorithm>

namespace {

const char kSettingsSection[] = "ClientSet";
const char kLayoutKey[] = "DefaultShowType";
const char kSortKey[] = "SortBy";

// Vertical distance from the area's edge to the first row.
constexpr int kEdge = 10;

// Accepts 0 through LayoutKeep (5). PlaceAppItem places 5 like 0, and places nothing for 4.
bool IsKnownLayout(int layout) { return layout >= 0 && layout <= LayoutKeep; }

}  // namespace

DesktopRect AppPictureRect(AppItemPos pos) {
    // The picture is centred over the wider label: (60 - 32) / 2 = 14, so pos.Left 100 gives a
    // picture spanning 114..146.
    const int left = pos.Left + (AppLabelWidth > AppPictureSize ? (AppLabelWidth - AppPictureSize) / 2 : 0);
    return {left, pos.Top, left + AppPictureSize, pos.Top + AppPictureSize};
}

DesktopRect AppLabelRect(AppItemPos pos) {
    const int top = pos.Top + AppPictureSize + AppIconGap;
    return {pos.Left, top, pos.Left + AppLabelWidth, top + AppLabelHeight};
}

PageGrid PageGridOf(const DesktopRect& area) {
    // 64-bit: the difference of two extreme int32 edges does not fit in 32.
    const auto columns = (static_cast<std::int64_t>(area.Right) - area.Left) / (AppItemWidth + AppSpaceX);
    const auto rows = (static_cast<std::int64_t>(area.Bottom) - area.Top) / (AppItemHeight + AppSpaceY);
    return {static_cast<int>(std::max<std::int64_t>(columns, 1)), static_cast<int>(std::max<std::int64_t>(rows, 1))};
}

int PageCapacity(const DesktopRect& area) {
    const PageGrid grid = PageGridOf(area);
    const auto capacity = static_cast<std::int64_t>(grid.Columns) * grid.Rows;
    // Capped at 2^30 so that the product of two int counts still fits an int.
    return static_cast<int>(std::min<std::int64_t>(capacity, 1 << 30));
}

int PageCountOf(std::size_t items, int capacity) {
    // Ceiling division with a capacity of at least 1: 25 items at 10 per page gives 2 + 1 = 3
    // pages.
    if (capacity < 1) capacity = 1;
    const std::size_t cap = static_cast<std::size_t>(capacity);
    return static_cast<int>(items / cap + (items % cap != 0 ? 1 : 0));
}

std::optional<AppItemPos> PlaceAppItem(int layout, const DesktopRect& area, const std::optional<AppItemPos>& previous) {
    AppItemPos pos;
    switch (layout) {
    case 0:
    case LayoutKeep:
        // For example, with the area's top at 0 and its bottom at 200, icon tops run 10, 76, 142.
        // The next would end at 264, past 200, so it starts a new column 70 to the right at top
        // 10.
        if (!previous) return AppItemPos{area.Left + AppSpaceX, area.Top + kEdge};
        pos = {previous->Left, previous->Top + AppItemHeight + AppSpaceY};
        if (pos.Top + AppItemHeight > area.Bottom) pos = {previous->Left + AppItemWidth + AppSpaceX, area.Top + kEdge};
        return pos;
    case 1:
        if (!previous) return AppItemPos{area.Left + kEdge, area.Top + kEdge};
        pos = {previous->Left + AppItemWidth + AppSpaceX, previous->Top};
        if (pos.Left + AppItemWidth > area.Right) pos = {area.Left + kEdge, previous->Top + AppItemHeight + AppSpaceY};
        return pos;
    case 2:
        if (!previous) return AppItemPos{area.Right - AppItemWidth - kEdge, area.Top + kEdge};
        pos = {previous->Left, previous->Top + AppItemHeight + AppSpaceY};
        if (pos.Top + AppItemHeight > area.Bottom) pos = {previous->Left - AppItemWidth - AppSpaceX, area.Top + kEdge};
        return pos;
    case 3:
        // Starts at the bottom left, and each row that fills up wraps to the row above it.
        if (!previous) return AppItemPos{area.Left + kEdge, area.Bottom - AppItemHeight - kEdge};
        pos = {previous->Left + AppItemWidth + AppSpaceX, previous->Top};
        // Rows grow upward by the horizontal spacing; both are 10.
        if (pos.Left + AppItemWidth > area.Right) pos = {area.Left + kEdge, previous->Top - AppItemHeight - AppSpaceX};
        return pos;
    default:
        // No place for any item, so Arrange hides them all.
        return std::nullopt;
    }
}

std::vector<std::size_t> GetFolderItems(const std::vector<const TAppRecord*>& items, std::string_view folderId) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] && items[i]->ParentID.view() == folderId) found.push_back(i);
    return found;
}

bool AppSortsAfter(const TAppRecord& a, const TAppRecord& b, int key) {
    // string_view compares as unsigned bytes, which is the order wanted.
    switch (key) {
    case SortByName: return a.Name.view() > b.Name.view();
    case SortById: return a.ID.view() > b.ID.view();
    case SortByType: return a.AppType > b.AppType;
    // A key that is never "after" leaves the stable sort's order unchanged.
    default: return false;
    }
}

// ---- AppsDesktopState ----

AppsDesktopState::AppsDesktopState(std::string farmsIni) : farmsIni_(std::move(farmsIni)) {
    IniFile ini;
    if (!farmsIni_.empty()) ini.LoadFromFile(farmsIni_);
    const int layout = ini.ReadInteger(kSettingsSection, kLayoutKey, 0);
    // A stored value outside 0..5 falls back to layout 0.
    layout_ = IsKnownLayout(layout) ? layout : 0;
    const int sortBy = ini.ReadInteger(kSettingsSection, kSortKey, SortById);
    sortBy_ = sortBy >= SortByName && sortBy <= SortByType ? sortBy : SortById;
}

void AppsDesktopState::SaveSettings() const {
    if (farmsIni_.empty()) return;
    // The file holds the farm list and other settings too: only these two
    // keys change.
    IniFile ini;
    // An unreadable file is left alone rather than replaced by one that holds only these two keys.
    if (!ini.LoadFromFile(farmsIni_)) return;
    ini.WriteInteger(kSettingsSection, kLayoutKey, layout_);
    ini.WriteInteger(kSettingsSection, kSortKey, sortBy_);
    ini.SaveToFile(farmsIni_);
}

void AppsDesktopState::SetSortBy(int key) {
    if (key == sortBy_) return;
    // A key outside 0..2 is kept and saved as well.
    sortBy_ = key;
    SaveSettings();
}

int AppsDesktopState::PageCount(const std::vector<const TAppRecord*>& items) const {
    return PageCountOf(GetFolderItems(items, currentFolder_).size(), ItemsPerPage());
}

void AppsDesktopState::ClampPage(const std::vector<const TAppRecord*>& items) {
    const int pages = PageCount(items);
    // Page 4 of 3 pages becomes 2; zero pages still clamps the page to 0.
    currentPage_ = std::clamp(currentPage_, 0, std::max(pages - 1, 0));
}

std::vector<std::optional<AppItemPos>> AppsDesktopState::Arrange(int layout, std::string folderId,
                                                                 const std::vector<const TAppRecord*>& items) {
    // Only a known layout that is not LayoutKeep and differs from the current one is stored and
    // saved.
    if (layout != LayoutKeep && IsKnownLayout(layout) && layout != layout_) {
        layout_ = layout;
        SaveSettings();
    }
    currentFolder_ = std::move(folderId);
    std::vector<std::optional<AppItemPos>> places(items.size());
    // A negative page leaves every item without a place, so all of them are hidden.
    if (currentPage_ < 0) return places;
    const std::vector<std::size_t> inFolder = GetFolderItems(items, currentFolder_);
    // 64-bit: a large page number times the capacity overflows a 32-bit size.
    const auto capacity = static_cast<std::uint64_t>(ItemsPerPage());
    // Page 2 at a capacity of 10 starts at index 20 and covers at most inFolder[20..29]. Items
    // outside that range keep no place.
    const std::uint64_t first = static_cast<std::uint64_t>(currentPage_) * capacity;
    std::optional<AppItemPos> previous;
    for (std::uint64_t i = first; i < inFolder.size() && i < first + capacity; ++i) {
        auto& place = places[inFolder[static_cast<std::size_t>(i)]];
        place = PlaceAppItem(layout_, area_, previous);
        if (place) previous = place;
    }
    return places;
}

// ---- launch helpers ----

bool LaunchClickGuard::Accept(std::uint64_t nowMs) {
    // The boundary counts as inside: after a run at 1000, a click at 4000 is refused and one at
    // 4001 is accepted. Refused clicks leave lastRun_ unchanged.
    if (lastRun_ && nowMs <= *lastRun_ + LaunchGuardMs) return false;
    lastRun_ = nowMs;
    return true;
}

bool MovedBeyondDragRect(int dx, int dy, int dragX, int dragY) {
    // Both signs are checked, so the rectangle is symmetric; a move of exactly dragX stays inside
    // it.
    return dx > dragX || -dx > dragX || dy > dragY || -dy > dragY;
}

std::uint32_t LabelTextColourOn(std::uint32_t background) {
    // The background is read as 0x00BBGGRR: red is the low byte.
    const std::uint32_t red = background & 0xFF, green = (background >> 8) & 0xFF, blue = (background >> 16) & 0xFF;
    // Rec. 601 luma, in thousandths.
    const std::uint32_t luma = 299 * red + 587 * green + 114 * blue;
    // Mid grey 0x808080 gives exactly 128000 and takes black text.
    return luma >= 128 * 1000 ? 0x000000 : 0xFFFFFF;
}

bool IsSafeLaunchArgument(std::string_view argument) {
    if (argument.empty()) return false;
    return std::none_of(argument.begin(), argument.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, control bytes, the double quote and DEL are refused; bytes above 0x7F pass.
        return byte <= ' ' || byte == '"' || byte == 0x7F;
    });
}

std::string_view LaunchProgramName(std::int32_t appType) { return appType == 2 ? "Zandrow.exe" : "KelClient.exe"; }
