// KelAgent's main window: a small borderless window at the top right of the
// screen that shows either the logon panel or the icon desktop with its task
// panel, and owns the tray icon and the start, desktop and application menus.
//
// The decisions (which action is which, where panels and menus go in each
// window mode and view, what the texts say) are plain functions so that they
// run without a screen; TfrmClientMain puts them on real windows.
#pragma once

#include "FormLayout.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// ---- Actions ----

// In the order of the window's action list.
enum class ActionId {
    actIconList,
    actRefresh,
    actHomeDir,
    actSetting,
    actLogout,
    actExit,
    actAllProgram,
    actLogin,
    actHideWin,
    actShowWin,
    actAllToDesktop,
    actListAtLeft,
    actListAtTop,
    actListAtRight,
    actListAtBottom,
    actListAtNone,
    actListByName,
    actListByID,
    actListByType,
    actThumb,
    actFarmManage,
    actBoard,
    actLocalFileExt,
    actSspdfm,
    actMaxOrRestor,
};
inline constexpr std::size_t ActionCount = static_cast<std::size_t>(ActionId::actMaxOrRestor) + 1;

// Keyboard shortcuts of the actions that have one.
enum ShortcutKeys : unsigned { ShortcutCtrl = 1, ShortcutAlt = 2 };
struct Shortcut {
    unsigned modifiers = 0;  // ShortcutKeys
    char key = 0;            // upper-case letter; 0: none
};

struct ActionDef {
    ActionId id;
    const char* name;
    bool enabledAtFirst;
    Shortcut shortcut;
};
const std::array<ActionDef, ActionCount>& Actions();
const ActionDef& ActionOf(ActionId id);

// Every action's texts come from the language file under its own name.
std::string ActionCaptionKey(ActionId id);
std::string ActionHintKey(ActionId id);

// The enabled and checked marks of every action.
class TActionStates {
public:
    TActionStates();
    bool Enabled(ActionId id) const { return enabled_[Index(id)]; }
    bool Checked(ActionId id) const { return checked_[Index(id)]; }
    void SetEnabled(ActionId id, bool on) { enabled_[Index(id)] = on; }
    // Marks one action of a radio group and clears the others of that group.
    void CheckInGroup(ActionId id);

private:
    static std::size_t Index(ActionId id) { return static_cast<std::size_t>(id); }
    std::array<bool, ActionCount> enabled_{};
    std::array<bool, ActionCount> checked_{};
};

// ---- Arrangement and sort ----

// The stored arrangement's action: 0 and 5 the left columns, 1 top, 2 right,
// 3 bottom, 4 none; anything else counts as the left columns.
ActionId ArrangementAction(int layout);
// -1 for an action that is no arrangement.
int ArrangementOf(ActionId id);
// 0 name, 1 id, 2 type; anything else counts as by id, the store's default.
ActionId SortAction(int sortKey);
int SortKeyOf(ActionId id);
bool IsArrangementAction(ActionId id);
bool IsSortAction(ActionId id);

// ---- Start-up ----

// Only an exact (case-sensitive) first argument "KelClient" starts the window
// hidden; argv[0] is the program.
bool StartsHidden(int argc, const char* const* argv);

// ---- Geometry ----

struct FormRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool Contains(int x, int y) const { return x >= left && x < Right() && y >= top && y < Bottom(); }
    bool operator==(const FormRect&) const = default;
};

inline constexpr int NormalWidth = 440;
inline constexpr int NormalHeight = 362;
inline constexpr int CornerEllipse = 27;
inline constexpr int NormalTop = 11;
inline constexpr int LoginHeaderHeight = 32;

enum class WindowMode { Normal = 0, Maximised = 2 };
enum class MainView { Logon, Desktop };

// The names of every place in the window's layout resource: each control the
// window creates, and the desktop picture.
std::span<const LayoutName> MainLayoutNames();

FormRect ToFormRect(const LayoutEntry& entry);

// The normal-mode places that the geometry below starts from.
struct MainPlaces {
    FormRect desktop;
    FormRect task;
    FormRect login;
    FormRect info;
};
// Throws std::runtime_error when the layout lacks one of them.
MainPlaces MainPlacesFrom(const FormLayout& layout);

// The window's place in normal mode: at the right edge of the screen.
FormRect NormalWindowBounds(int screenWidth);
// The work area when the system gave one, else the full-screen size.
FormRect MaximisedBounds(bool haveWorkArea, const FormRect& workArea, int fullScreenWidth, int fullScreenHeight);

// The desktop picture's rectangle in the client area; the desktop view gives
// up the task panel's height in normal mode, while maximised the task panel
// sits above it in both views.
FormRect DesktopPictureRect(const MainPlaces& places, WindowMode mode, MainView view, int clientWidth,
                            int clientHeight);
FormRect TaskPanelRect(const MainPlaces& places, WindowMode mode, int clientWidth);
// Where the apps manager lays out its icons. In normal mode the icons keep
// the picture's designed place in both views: the desktop view's shorter
// picture must not cost a page its last row of icons (5 x 4 a page).
// Maximised, it is the picture itself.
FormRect AppsAreaRect(const MainPlaces& places, WindowMode mode, int clientWidth, int clientHeight);
// The information popup stays at the same distance from the right and bottom
// edges as in the normal-size window.
FormRect InfoPanelRect(const MainPlaces& places, int clientWidth, int clientHeight);

// The start menu opens upward above the task panel in normal mode and below
// it (the panel is at the top of the screen) when maximised.
int StartMenuTop(WindowMode mode, int taskPanelScreenTop, int taskPanelHeight, int menuItemHeight,
                 int menuItemCount);

// ---- Texts ----

// The caption key of the floating bar's switch, by whether the bar shows.
std::string_view SspdfmCaptionKey(bool barShown);
// The tray icon's hint: logged out the plain text, logged on the pattern with the user.
std::string TrayHint(bool loggedOn, std::string_view logoutText, std::string_view loginPattern,
                     std::string_view user);
// The information popup's text: the pattern with the number of applications.
std::string InfoText(std::string_view pattern, int applications);
// The farm box when no farm is chosen.
bool HasNoFarm(std::string_view farmName, std::string_view farmHost, int farmPort);

#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <memory>

// The main window's layout from the program's resources (KelAgent.exe, or a
// module loaded as data); throws std::runtime_error when it is missing or malformed.
FormLayout LoadMainLayout(HMODULE module);

// What the main window paints beneath its controls. Every see-through icon
// and label has it painted again beneath itself, so its cost counts once
// per control.
struct MainWindowLayers {
    WindowMode mode = WindowMode::Normal;
    // The frame picture, shown in normal mode only; null: frameColour.
    HBITMAP frame = nullptr;
    // The desktop picture, stretched over `desktop`; null: desktopColour.
    HBITMAP wallpaper = nullptr;
    RECT desktop{};
    COLORREF frameColour = 0;
    COLORREF desktopColour = 0;
};
void PaintMainWindowLayers(HDC dc, const RECT& client, const MainWindowLayers& layers);

// The main window; Create makes it and runs the start-up steps.
class TfrmClientMain {
public:
    TfrmClientMain();
    ~TfrmClientMain();
    TfrmClientMain(const TfrmClientMain&) = delete;
    TfrmClientMain& operator=(const TfrmClientMain&) = delete;

    // False when the window cannot be made. startHidden leaves it hidden.
    bool Create(bool startHidden);
    HWND Handle() const;
    // The shortcuts, for the message loop.
    HACCEL Accelerators() const;
    // Runs once when the window goes for good, before the exit writes what
    // it still holds (the launcher files): a new start need not wait for that.
    void SetOnExit(std::function<void()> onExit);

private:
    class Form;
    std::unique_ptr<Form> form_;
};

// The window message by which a second start asks the running one to show.
inline constexpr UINT WM_AGENT_SHOWWINDOW = WM_USER + 1000;
#endif
