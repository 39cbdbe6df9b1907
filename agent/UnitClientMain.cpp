#include "UnitClientMain.h"

#include "TextPattern.h"

namespace {

constexpr Shortcut kNone{};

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

constexpr ActionId kArrangements[] = {ActionId::actListAtLeft, ActionId::actListAtTop, ActionId::actListAtRight,
                                      ActionId::actListAtBottom, ActionId::actListAtNone};
constexpr ActionId kSorts[] = {ActionId::actListByName, ActionId::actListByID, ActionId::actListByType};

// The normal-mode places of the pictures and panels in the 440 x 362 client area.
constexpr FormRect kDesktopNormal{20, 30, 400, 272};
constexpr FormRect kTaskNormal{21, 302, 401, TaskPanelHeight};
constexpr FormRect kLoginPanel{72, 56, 296, 207};
constexpr FormRect kInfoNormal{231, 180, 189, 121};

}  // namespace

const std::array<ActionDef, ActionCount>& Actions() { return kActions; }

const ActionDef& ActionOf(ActionId id) { return kActions.at(static_cast<std::size_t>(id)); }

std::string ActionCaptionKey(ActionId id) { return std::string("Agent_") + ActionOf(id).name; }

std::string ActionHintKey(ActionId id) { return ActionCaptionKey(id) + "Hint"; }

TActionStates::TActionStates() {
    for (const ActionDef& def : kActions) enabled_[Index(def.id)] = def.enabledAtFirst;
}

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
    if (layout >= 0 && layout <= 4) return kArrangements[layout];
    return ActionId::actListAtLeft;
}

int ArrangementOf(ActionId id) {
    for (int i = 0; i < 5; ++i)
        if (kArrangements[i] == id) return i;
    return -1;
}

ActionId SortAction(int sortKey) {
    if (sortKey >= 0 && sortKey <= 2) return kSorts[sortKey];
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
    return argc >= 2 && argv && argv[1] && std::string_view(argv[1]) == "KelClient";
}

FormRect NormalWindowBounds(int screenWidth) {
    return {screenWidth - NormalWidth, NormalTop, NormalWidth, NormalHeight};
}

FormRect MaximisedBounds(bool haveWorkArea, const FormRect& workArea, int fullScreenWidth, int fullScreenHeight) {
    if (haveWorkArea && workArea.width > 0 && workArea.height > 0) return workArea;
    return {0, 0, fullScreenWidth, fullScreenHeight};
}

FormRect DesktopPictureRect(WindowMode mode, MainView view, int clientWidth, int clientHeight) {
    if (mode == WindowMode::Maximised)
        return {0, TaskPanelHeight, clientWidth, clientHeight > TaskPanelHeight ? clientHeight - TaskPanelHeight : 0};
    FormRect rect = kDesktopNormal;
    if (view == MainView::Desktop) rect.height -= TaskPanelHeight;
    return rect;
}

FormRect TaskPanelRect(WindowMode mode, int clientWidth) {
    if (mode == WindowMode::Maximised) return {0, 0, clientWidth, TaskPanelHeight};
    return kTaskNormal;
}

FormRect LoginPanelRect() { return kLoginPanel; }

FormRect InfoPanelRect(int clientWidth, int clientHeight) {
    FormRect rect = kInfoNormal;
    rect.left = clientWidth - (NormalWidth - kInfoNormal.left);
    rect.top = clientHeight - (NormalHeight - kInfoNormal.top);
    return rect;
}

int StartMenuTop(WindowMode mode, int taskPanelScreenTop, int taskPanelHeight, int menuItemHeight,
                 int menuItemCount) {
    if (mode == WindowMode::Maximised) return taskPanelScreenTop + taskPanelHeight + 1;
    return taskPanelScreenTop - menuItemHeight * (menuItemCount - 2);
}

std::string_view SspdfmCaptionKey(bool barShown) { return barShown ? "Agent_actSspdfmHide" : "Agent_actSspdfmShow"; }

std::string TrayHint(bool loggedOn, std::string_view logoutText, std::string_view loginPattern,
                     std::string_view user) {
    if (!loggedOn) return std::string(logoutText);
    return FormatTextPattern(loginPattern, {PatternArg(user)});
}

std::string InfoText(std::string_view pattern, int applications) {
    return FormatTextPattern(pattern, {PatternArg(applications)});
}

bool HasNoFarm(std::string_view farmName, std::string_view farmHost, int farmPort) {
    return farmName.empty() && farmHost.empty() && farmPort == 0;
}
