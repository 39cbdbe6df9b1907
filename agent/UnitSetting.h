// KelAgent's settings: the appearance and logon values of "Farms.ini", the
// local resources and fingerprint choice of "KelClient.ini", the readers the
// main window acts on, and the settings dialog TfrmSetting that edits them.
//
// What the dialog decides (what a file holds, what a box shows, what is
// written back) lives in plain functions over IniFile documents and the
// dialog's values, so that it runs without a screen; UnitSetting_win.cpp puts
// it on windows.
#pragma once

#include "FormLayout.h"
#include "IniFile.h"
#include "UnitPrintSetting.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- "Farms.ini": [ClientSet] and [AutoFarm] ----

// The main window's colour scheme: 1 black, 2 blue, 3 silver.
inline constexpr int ColorSchemeBlack = 1;
inline constexpr int ColorSchemeBlue = 2;
inline constexpr int ColorSchemeSilver = 3;

// [ClientSet] ColorScheme (default 0) plus 1.
int ColorSchemeOf(const IniFile& farms);
// [ClientSet] WallPaper and LoginWallPaper (default empty).
std::string WallPaperOf(const IniFile& farms);
std::string LoginWallPaperOf(const IniFile& farms);
// [AutoFarm] AutoShowBoard with default 1; only exactly 1 shows the board.
bool AutoShowBoardOf(const IniFile& farms);
// The main window's colours in a scheme (0x00BBGGRR, as GDI takes them):
// the plain desktop, the frame when maximised, the panels' header strips.
struct SchemeColours {
    unsigned desktop;
    unsigned frame;
    unsigned header;
    unsigned headerText;
};
// Any value outside 1 to 3 gives the blue scheme of the design.
SchemeColours ColoursOfScheme(int scheme);

// The scheme that picking a list item previews: items 0, 1, 2 are schemes
// 1, 2, 3; any other item changes nothing (0).
int ColorSchemeForItem(int item);

// What the dialog shows of a stored picture name: the placeholder text for
// none, and back.
std::string PictureBoxText(std::string_view stored, std::string_view defaultPictureText);
std::string StoredPictureName(std::string_view boxText, std::string_view defaultPictureText);
// The picture dialog takes .jpg, .jpeg and .bmp in any letter case.
bool IsAcceptedPictureFile(std::string_view fileName);
// A picture name that an imported file may set: a full path on a drive
// letter with one of the picture dialog's extensions. Anything else (a
// network path, a device, a relative name) would make KelAgent open it at
// every view change, wherever it points.
bool IsLocalPicturePath(std::string_view fileName);
// What a picture box shows for a name read from an imported file: the name
// when it passes IsLocalPicturePath (and `isRemoteDrive` does not say that
// its drive letter is a network drive), otherwise the placeholder, which is
// stored as no picture.
std::string ImportedPictureText(std::string_view fileValue, std::string_view defaultPictureText,
                                const std::function<bool(std::string_view path)>& isRemoteDrive = {});

// The value a drop-down list stands for: its item, or, while it shows none
// because the stored value lies outside its items, the stored value, which
// another reader of the file may well understand.
int ListValue(int selection, int stored);

// The dialog's first page. Picture boxes hold their texts as shown.
struct TClientSettings {
    std::string loginGraph;
    std::string desktopGraph;
    int colorScheme = 0;  // item index
    int taskTray = 2;     // item index
    std::string defaultFarmName;
    std::string defaultFarmHint;  // the farm's address, written as [AutoFarm] Address
    bool autoLogin = false;
    bool autoStart = false;
    bool autoShowBoard = true;
};

// Everything but the start-with-Windows box and the default farm, which come
// from the registry and the current farm.
void ReadClientSettings(const IniFile& farms, std::string_view defaultPictureText, TClientSettings& out);
void WriteClientSettings(IniFile& farms, const TClientSettings& values, std::string_view defaultPictureText);

// What OK does to the Run value.
enum class AutoStartStep { None, Set, Remove };
AutoStartStep AutoStartStepFor(bool ticked, bool present);

// ---- "KelClient.ini": [Local Property] and [FingerPrints] ----

// The session client's colour limit when "Color" is missing.
inline constexpr int SessionColorDefault = 1;

struct TLocalProperty {
    int winColors = 0;  // item index of the remote-window colour list
    bool mapUSB = true;
    bool mapCOM = true;
    bool mapDisk = true;
    bool mapSound = true;
    bool mapPrinter = false;
    bool savePrinter = true;
    bool mapTray = true;
    bool mapDDE = true;
    bool mapClipboard = true;
    bool serverIME = false;
    int codeConversion = 0;
    bool hardFingerprint = true;
    // Whether the session client's own colour limit "Color" follows the list:
    // only once WinColors is stored or the user picked an item, so that an OK
    // for anything else never raises a limit an administrator set.
    bool colorFollowsList = false;
};

// A missing WinColors starts the list where the session client's "Color"
// stands (its default when that is missing too).
TLocalProperty ReadLocalProperty(const IniFile& kelClient);
// Besides WinColors, the session client's "Color" gets the chosen item when
// it follows the list, so that the choice reaches the sessions.
void WriteLocalProperty(IniFile& kelClient, const TLocalProperty& values);

// ---- The dialog's pages ----

// Outlook items and the flip panels each shows, top to bottom.
enum class FlipPanel {
    Style,
    Login,
    SaveLoad,
    PrintType,
    PrinterSet,
    PaperSet,
    Optimization,
    RemoteWindows,
    LocalProperty,
    ImeSet,
    ClientFingerprints,
};
inline constexpr int FlipPanelCount = 11;
inline constexpr int SettingPageCount = 3;

struct PagePanel {
    FlipPanel panel;
    bool expanded;
};
// The panels of an outlook item, with their expanded state; empty for no item.
std::vector<PagePanel> PanelsOfPage(int page);

// Where the shown panels go: stacked from the top of the container, a
// collapsed one only its header high.
struct PanelPlace {
    FlipPanel panel;
    int top;
    int height;
};
std::vector<PanelPlace> StackPanels(std::span<const PagePanel> panels, std::span<const int> fullHeights,
                                    int headerHeight);

// Every language key of the dialog's check boxes: "Agent_Set_" and the box's
// name, the board box excepted.
std::string CheckBoxCaptionKey(std::string_view controlName);

// The dialog's control places (the layout resource's names).
std::span<const LayoutName> SettingLayoutNames();

#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "ClientDefine.h"

// The readers of the current user's "Farms.ini".
int GetColorScheme();
std::string GetWallPaper();
std::string GetLoginWallPaper();
bool IsAutoShowBoard();

// Notification-area mode: no taskbar button for `appWindow` (the window that
// owns it), the tray icon shown by `activateTray`.
void ApplyTaskTrayMode(HWND appWindow, bool mainVisible, const std::function<void()>& activateTray);

// The "KELClientAgent" value under HKLM's Run key. The path is written in
// double quotes so that a folder with blanks starts the right program.
bool IsAutoStart();
// False when the value cannot be written (no write access to HKLM).
bool SetAutoStart();
bool RemoveAutoStart();

// What the dialog needs of the main window.
struct SettingHost {
    // Where "KelClient.ini" and "Offset.ini" live, and "Farms.ini"; empty:
    // the program folder and the user's data folder.
    std::string programFolder;
    std::string dataFolder;
    // The module whose resources hold the layout and pictures; null: the program.
    HMODULE resources = nullptr;
    std::function<int()> colorScheme;
    std::function<void(int scheme)> setColorScheme;
    std::function<bool()> loginPanelVisible;
    // Loads a chosen picture into the desktop picture at once; false when
    // the file could not be read as a picture.
    std::function<bool(const std::string& path)> previewPicture;
    std::function<void()> applyTaskTrayMode;
    // The farm manager's choice, the manager owned by (and disabling) `owner`;
    // nothing when the user cancelled or there is no such dialog.
    std::function<std::optional<TFarm>(HWND owner)> chooseFarm;
    // Whether the desktop view shows a logged-on farm (an import then leaves CurrentFarm alone).
    std::function<bool()> loggedOn;
};

// The settings dialog, run modally with no owner.
class TfrmSetting {
public:
    explicit TfrmSetting(SettingHost host);
    ~TfrmSetting();
    TfrmSetting(const TfrmSetting&) = delete;
    TfrmSetting& operator=(const TfrmSetting&) = delete;

    // IDOK or IDCANCEL; -1 when the window cannot be made.
    INT_PTR ShowModal();
    // The window shown without a modal loop, for tests that drive its
    // controls; null when it cannot be made.
    HWND ShowModeless();
    // IDOK or IDCANCEL once the window was closed, 0 while it is open.
    INT_PTR Result() const;
    // An import changed the current farm or saved its values, whichever
    // button then closed the dialog and also when its save failed half-way:
    // what the main window shows of the farm and the pictures is then to be
    // read from the files again.
    bool ImportApplied() const;

private:
    class Form;
    std::unique_ptr<Form> form_;
};

// The dialog's layout from the program's resources.
FormLayout LoadSettingLayout(HMODULE module);
#endif
