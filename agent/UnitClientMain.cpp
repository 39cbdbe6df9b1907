/*
 * Holds the main form's fixed tables and the calculations that need no window. The action table
 * gives each ActionId its name, starting enabled state and shortcut. TActionStates keeps the
 * enabled and checked flags, with arrangement and sort actions checked one per group. Arrangement
 * and sort actions map to and from plain layout and sort numbers. Layout entries become the places
 * of the desktop, task, login and info areas, from which the normal and maximised geometry is
 * worked out. The last helpers pick text keys and build the tray and info texts.
 */
#include "UnitClientMain.h"

#include "KelAgentRes.h"
#include "TextPattern.h"

#include <optional>
#include <stdexcept>

namespace {

// The empty shortcut, for actions that have no key.
constexpr Shortcut kNone{};

// Entries must stay in ActionId order, because ActionOf indexes this array by the id's value. The
// third field is the enabled state at start, false only for actBoard and actLocalFileExt.
constexpr std::array<ActionDef, ActionCount> kActions{{
    {ActionId::actIconList, "actIconList", true, kNone},
    {ActionId::actRefresh, "actRefresh", true, kNone},
    {ActionId::actHomeDir, "actHomeDir", true, kNone},
    {ActionId::actSetting, "actSetting", true, {ShortcutCtrl, 'S'}},
    {ActionId::actLogout, "actLogout", true, {ShortcutCtrl | ShortcutAlt, 'L'}},
    {ActionId::actExit, "actExit", true, {ShortcutCtrl | ShortcutAlt, 'X'}},
    {ActionId::actAllProgram, "actAllProgram", true, kNone},
    {ActionId::actLogin, "actLogin", true, kNone},
    {ActionId::actHideWin, "actHideWin", true, kNone},
    {ActionId::actShowWin, "actShowWin", true, kNone},
    {ActionId::actAllToDesktop, "actAllToDesktop", true, kNone},
    {ActionId::actListAtLeft, "actListAtLeft", true, kNone},
    {ActionId::actListAtTop, "actListAtTop", true, kNone},
    {ActionId::actListAtRight, "actListAtRight", true, kNone},
    {ActionId::actListAtBottom, "actListAtBottom", true, kNone},
    {ActionId::actListAtNone, "actListAtNone", true, kNone},
    {ActionId::actListByName, "actListByName", true, kNone},
    {ActionId::actListByID, "actListByID", true, kNone},
    {ActionId::actListByType, "actListByType", true, kNone},
    {ActionId::actThumb, "actThumb", true, kNone},
    {ActionId::actFarmManage, "actFarmManage", true, kNone},
    {ActionId::actBoard, "actBoard", false, kNone},
    {ActionId::actLocalFileExt, "actLocalFileExt", false, kNone},
    {ActionId::actSspdfm, "actSspdfm", true, kNone},
    {ActionId::actMaxOrRestor, "actMaxOrRestor", true, kNone},
}};

// An action's position here is its layout number: 0 left, 1 top, 2 right, 3 bottom, 4 none.
constexpr ActionId kArrangements[] = {ActionId::actListAtLeft, ActionId::actListAtTop, ActionId::actListAtRight,
                                      ActionId::actListAtBottom, ActionId::actListAtNone};
// An action's position here is its sort key: 0 name, 1 ID, 2 type.
constexpr ActionId kSorts[] = {ActionId::actListByName, ActionId::actListByID, ActionId::actListByType};

// Pairs each resource id's spelled name with its value, so a layout can be matched by either.
#define KEL_LAYOUT_NAME(id) LayoutName{#id, id}
constexpr LayoutName kMainLayoutNames[] = {
    KEL_LAYOUT_NAME(IDC_IMG_DESKTOP),     KEL_LAYOUT_NAME(IDC_SBTN_MIN1),     KEL_LAYOUT_NAME(IDC_SBTN_MAX1),
    KEL_LAYOUT_NAME(IDC_SBTN_CLOSE1),     KEL_LAYOUT_NAME(IDC_PNL_LOGIN),     KEL_LAYOUT_NAME(IDC_LB_FARM),
    KEL_LAYOUT_NAME(IDC_EDIT_FARM),       KEL_LAYOUT_NAME(IDC_BTN_FARM),      KEL_LAYOUT_NAME(IDC_LB_USER),
    KEL_LAYOUT_NAME(IDC_EDIT_USER),       KEL_LAYOUT_NAME(IDC_LB_PASSWORD),   KEL_LAYOUT_NAME(IDC_EDIT_PASSWORD),
    KEL_LAYOUT_NAME(IDC_CHB_AUTOLOGIN),   KEL_LAYOUT_NAME(IDC_BEVEL1),        KEL_LAYOUT_NAME(IDC_GIF_LOGIN),
    KEL_LAYOUT_NAME(IDC_BTN_LOGIN),       KEL_LAYOUT_NAME(IDC_BTN_EXIT),      KEL_LAYOUT_NAME(IDC_SBTN_SETTING),
    KEL_LAYOUT_NAME(IDC_SBTN_MIN2),       KEL_LAYOUT_NAME(IDC_SBTN_MAX2),     KEL_LAYOUT_NAME(IDC_SBTN_CLOSE2),
    KEL_LAYOUT_NAME(IDC_PNL_TASK),        KEL_LAYOUT_NAME(IDC_BTN_START),     KEL_LAYOUT_NAME(IDC_SBTN_HOME),
    KEL_LAYOUT_NAME(IDC_SBTN_REFRESH),    KEL_LAYOUT_NAME(IDC_SBTN_THUMB),    KEL_LAYOUT_NAME(IDC_SBTN_MIN3),
    KEL_LAYOUT_NAME(IDC_SBTN_MAX3),       KEL_LAYOUT_NAME(IDC_SBTN_CLOSE3),   KEL_LAYOUT_NAME(IDC_CLOCK),
    KEL_LAYOUT_NAME(IDC_PNL_INFO),        KEL_LAYOUT_NAME(IDC_IMAGE1),        KEL_LAYOUT_NAME(IDC_LB_INFO),
    KEL_LAYOUT_NAME(IDC_SBTN_CLOSE_INFO),
};
#undef KEL_LAYOUT_NAME

}  // namespace

const std::array<ActionDef, ActionCount>& Actions() { return kActions; }

// at throws std::out_of_range for an id beyond the table.
const ActionDef& ActionOf(ActionId id) { return kActions.at(static_cast<std::size_t>(id)); }

// For example, actExit gives the key "Agent_actExit", and its hint key is "Agent_actExitHint".
std::string ActionCaptionKey(ActionId id) { return std::string("Agent_") + ActionOf(id).name; }

std::string ActionHintKey(ActionId id) { return ActionCaptionKey(id) + "Hint"; }

TActionStates::TActionStates() {
    for (const ActionDef& def : kActions) enabled_[Index(def.id)] = def.enabledAtFirst;
}

// Arrangement and sort actions behave like radio items: checking actListAtTop sets it and clears
// the other four. Any other action is only set here, never cleared.
void TActionStates::CheckInGroup(ActionId id) {
    auto mark = [&](const auto& group) {
        for (ActionId member : group) checked_[Index(member)] = member == id;
    };
    if (IsArrangementAction(id))
        mark(kArrangements);
    else if (IsSortAction(id))
        mark(kSorts);
    else
        checked_[Index(id)] = true;
}

ActionId ArrangementAction(int layout) {
    // A layout number outside 0 to 4 falls back to the left arrangement: 7 gives actListAtLeft.
    if (layout >= 0 && layout <= 4) return kArrangements[layout];
    return ActionId::actListAtLeft;
}

int ArrangementOf(ActionId id) {
    // The reverse of the lookup above; -1 means the action is not an arrangement, which
    // IsArrangementAction tests.
    for (int i = 0; i < 5; ++i)
        if (kArrangements[i] == id) return i;
    return -1;
}

ActionId SortAction(int sortKey) {
    if (sortKey >= 0 && sortKey <= 2) return kSorts[sortKey];
    // The fallback is sorting by ID, key 1, not the table's first entry.
    return ActionId::actListByID;
}

int SortKeyOf(ActionId id) {
    for (int i = 0; i < 3; ++i)
        if (kSorts[i] == id) return i;
    return -1;
}

bool IsArrangementAction(ActionId id) { return ArrangementOf(id) >= 0; }
bool IsSortAction(ActionId id) { return SortKeyOf(id) >= 0; }

bool StartsHidden(int argc, const char* const* argv) {
    // A hidden start needs the first argument to be exactly "KelClient"; a missing argv, argument
    // or null string gives false.
    return argc >= 2 && argv && argv[1] && std::string_view(argv[1]) == "KelClient";
}

FormRect NormalWindowBounds(int screenWidth) {
    // The normal window is docked at the right screen edge: a screen 1920 wide puts its left side
    // at 1920 - NormalWidth.
    return {screenWidth - NormalWidth, NormalTop, NormalWidth, NormalHeight};
}

FormRect MaximisedBounds(bool haveWorkArea, const FormRect& workArea, int fullScreenWidth, int fullScreenHeight) {
    // A reported work area is used only when it has a positive size; otherwise the whole screen is
    // used.
    if (haveWorkArea && workArea.width > 0 && workArea.height > 0) return workArea;
    return {0, 0, fullScreenWidth, fullScreenHeight};
}

std::span<const LayoutName> MainLayoutNames() { return kMainLayoutNames; }

FormRect ToFormRect(const LayoutEntry& entry) { return {entry.x, entry.y, entry.width, entry.height}; }

MainPlaces MainPlacesFrom(const FormLayout& layout) {
    // The places go in the order desktop, task, login, info.
    return {ToFormRect(layout.At(IDC_IMG_DESKTOP)), ToFormRect(layout.At(IDC_PNL_TASK)),
            ToFormRect(layout.At(IDC_PNL_LOGIN)), ToFormRect(layout.At(IDC_PNL_INFO))};
}

FormRect DesktopPictureRect(const MainPlaces& places, WindowMode mode, MainView view, int clientWidth,
                            int clientHeight) {
    const int taskHeight = places.task.height;
    // When maximised, the picture fills the width below the task panel: a client 800 tall with a
    // task panel 40 tall gives top 40 and height 760. The height clamps to 0 if the client is
    // shorter than the panel.
    if (mode == WindowMode::Maximised)
        return {0, taskHeight, clientWidth, clientHeight > taskHeight ? clientHeight - taskHeight : 0};
    FormRect rect = places.desktop;
    // In the normal desktop view, the task panel takes the bottom strip of the desktop place, so
    // the picture loses that height.
    if (view == MainView::Desktop) rect.height -= taskHeight;
    return rect;
}

FormRect AppsAreaRect(const MainPlaces& places, WindowMode mode, int clientWidth, int clientHeight) {
    // When maximised, the apps area is the desktop-view picture area below the task panel.
    if (mode == WindowMode::Maximised)
        return DesktopPictureRect(places, mode, MainView::Desktop, clientWidth, clientHeight);
    return places.desktop;
}

FormRect TaskPanelRect(const MainPlaces& places, WindowMode mode, int clientWidth) {
    // When maximised, the task panel runs along the top at full client width.
    if (mode == WindowMode::Maximised) return {0, 0, clientWidth, places.task.height};
    return places.task;
}

FormRect InfoPanelRect(const MainPlaces& places, int clientWidth, int clientHeight) {
    FormRect rect = places.info;
    // Keeps the info panel's distances from the right and bottom edges the same as in the normal
    // layout. For example, if NormalWidth were 300 with info.left at 200, a client 1000 wide puts
    // the panel's left side at 900.
    rect.left = clientWidth - (NormalWidth - places.info.left);
    rect.top = clientHeight - (NormalHeight - places.info.top);
    return rect;
}

int StartMenuTop(WindowMode mode, int taskPanelScreenTop, int taskPanelHeight, int menuItemHeight,
                 int menuItemCount) {
    // When maximised, the menu opens just below the task panel with a one-pixel gap. Otherwise it
    // opens upward, raised by menuItemCount - 2 item heights: 10 items of 20 pixels start 160
    // above the panel.
    if (mode == WindowMode::Maximised) return taskPanelScreenTop + taskPanelHeight + 1;
    return taskPanelScreenTop - menuItemHeight * (menuItemCount - 2);
}

// The key names what the item will do: "hide" while the bar is shown, "show" while it is not.
std::string_view SspdfmCaptionKey(bool barShown) { return barShown ? "Agent_actSspdfmHide" : "Agent_actSspdfmShow"; }

std::string TrayHint(bool loggedOn, std::string_view logoutText, std::string_view loginPattern,
                     std::string_view user) {
    // Logged off, the fixed text is used as it is; logged on, the pattern is filled in with the
    // user name.
    if (!loggedOn) return std::string(logoutText);
    return FormatTextPattern(loginPattern, {PatternArg(user)});
}

std::string InfoText(std::string_view pattern, int applications) {
    return FormatTextPattern(pattern, {PatternArg(applications)});
}

bool HasNoFarm(std::string_view farmName, std::string_view farmHost, int farmPort) {
    // Only a farm with all three values unset counts as no farm; any one of them set counts as a
    // farm.
    return farmName.empty() && farmHost.empty() && farmPort == 0;
}
