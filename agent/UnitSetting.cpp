/*
 * Reads and writes the client's settings in ini files and holds the rules behind the settings
 * dialog. Farm-wide values live in the ClientSet and AutoFarm sections, and the local session
 * options in Local Property and FingerPrints. Each Read function fills defaults for missing keys,
 * and the Write functions store the dialog's values into the same sections. Picture names make a
 * round trip: an empty stored name shows as the default text, and the default text is stored as
 * empty. Imported names must be local .jpg, .jpeg or .bmp paths. The dialog's flip panels are
 * chosen per page and stacked top to bottom from their heights, and its caption keys and layout
 * IDs come from fixed names.
 */
#include "UnitSetting.h"

#include "KelAgentRes.h"

#include <algorithm>
#include <cctype>

namespace {

// Section names of the farms file; kLocal names the section of the local session options.
constexpr const char* kClientSet = "ClientSet";
constexpr const char* kAutoFarm = "AutoFarm";
constexpr const char* kLocal = "Local Property";

}  // namespace

// The stored scheme counts from 0 and the result from 1, so a missing key gives scheme 1;
// ReadClientSettings keeps the stored count as it is for the dialog's list.
int ColorSchemeOf(const IniFile& farms) { return farms.ReadInteger(kClientSet, "ColorScheme", 0) + 1; }
std::string WallPaperOf(const IniFile& farms) { return farms.ReadString(kClientSet, "WallPaper", ""); }
std::string LoginWallPaperOf(const IniFile& farms) { return farms.ReadString(kClientSet, "LoginWallPaper", ""); }
// Only a stored 1 shows the board, and a missing key counts as 1.
bool AutoShowBoardOf(const IniFile& farms) { return farms.ReadInteger(kAutoFarm, "AutoShowBoard", 1) == 1; }

// Any scheme other than the black and silver ones, 0 and unknown values included, gets the default
// colours.
SchemeColours ColoursOfScheme(int scheme) {
    switch (scheme) {
    case ColorSchemeBlack: return {0x00302820, 0x00181818, 0x00303030, 0x00FFFFFF};
    case ColorSchemeSilver: return {0x00A09890, 0x00787070, 0x00C8C8C8, 0x00000000};
    default: return {0x00984E00, 0x00483020, 0x00804000, 0x00FFFFFF};
    }
}

// List items 0, 1 and 2 become schemes 1, 2 and 3; anything else, such as -1 for no selection,
// gives 0.
int ColorSchemeForItem(int item) { return item >= 0 && item <= 2 ? item + 1 : 0; }

std::string PictureBoxText(std::string_view stored, std::string_view defaultPictureText) {
    // An empty stored name shows the default text in the box.
    return std::string(stored.empty() ? defaultPictureText : stored);
}

std::string StoredPictureName(std::string_view boxText, std::string_view defaultPictureText) {
    // The inverse of PictureBoxText: a box still showing the default text stores an empty name, so
    // the next read shows the default text again.
    return boxText == defaultPictureText ? std::string() : std::string(boxText);
}

bool IsAcceptedPictureFile(std::string_view fileName) {
    // Looks for the last dot or path separator. When a separator comes last, the dot belongs to a
    // folder, so C:\a.d\wall is rejected.
    const std::size_t dot = fileName.find_last_of(".\\/");
    if (dot == std::string_view::npos || fileName[dot] != '.') return false;
    const std::string_view extension = fileName.substr(dot);
    // The extension keeps its dot, so "photo.jpeg" is compared as ".jpeg".
    return SameText(extension, ".jpg") || SameText(extension, ".jpeg") || SameText(extension, ".bmp");
}

bool IsLocalPicturePath(std::string_view fileName) {
    const auto letter = static_cast<unsigned char>(fileName.empty() ? 0 : fileName[0]);
    // OR-ing with 0x20 folds an ASCII capital to lower case, so both "C:\" and "c:\" count. The
    // size above 3 demands a name after the drive root, so "D:/x.bmp" passes this step.
    const bool driveRoot = fileName.size() > 3 && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') &&
                           fileName[1] == ':' && (fileName[2] == '\\' || fileName[2] == '/');
    if (!driveRoot) return false;
    // Doubled separators after the drive (C:\\server\share) make no plain file name either.
    if (fileName.find("\\\\", 2) != std::string_view::npos || fileName.find("//", 2) != std::string_view::npos)
        return false;
    // Any control char below 0x20, tabs and line breaks among them, rejects the name.
    if (std::any_of(fileName.begin(), fileName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    return IsAcceptedPictureFile(fileName);
}

std::string ImportedPictureText(std::string_view fileValue, std::string_view defaultPictureText,
                                const std::function<bool(std::string_view path)>& isRemoteDrive) {
    // A null isRemoteDrive counts every drive as local. A rejected name falls back to the default
    // text, so the picture is stored as empty on write.
    if (!IsLocalPicturePath(fileValue) || (isRemoteDrive && isRemoteDrive(fileValue)))
        return std::string(defaultPictureText);
    return std::string(fileValue);
}

// A negative selection, such as -1 when no list item is chosen, keeps the stored value.
int ListValue(int selection, int stored) { return selection >= 0 ? selection : stored; }

void ReadClientSettings(const IniFile& farms, std::string_view defaultPictureText, TClientSettings& out) {
    // Missing picture names show the default text.
    out.loginGraph = PictureBoxText(LoginWallPaperOf(farms), defaultPictureText);
    out.desktopGraph = PictureBoxText(WallPaperOf(farms), defaultPictureText);
    // TaskTray defaults to 2 and ColorScheme to 0; auto login is on only when AutoLogin is 1.
    out.taskTray = farms.ReadInteger(kClientSet, "TaskTray", 2);
    out.colorScheme = farms.ReadInteger(kClientSet, "ColorScheme", 0);
    out.autoLogin = farms.ReadInteger(kAutoFarm, "AutoLogin", 0) == 1;
    out.autoShowBoard = AutoShowBoardOf(farms);
}

void WriteClientSettings(IniFile& farms, const TClientSettings& values, std::string_view defaultPictureText) {
    // A picture box showing the default text is written as an empty name.
    farms.WriteString(kClientSet, "LoginWallPaper", StoredPictureName(values.loginGraph, defaultPictureText));
    farms.WriteString(kClientSet, "WallPaper", StoredPictureName(values.desktopGraph, defaultPictureText));
    farms.WriteInteger(kClientSet, "ColorScheme", values.colorScheme);
    farms.WriteInteger(kClientSet, "TaskTray", values.taskTray);
    farms.WriteString(kAutoFarm, "Address", values.defaultFarmHint);
    farms.WriteInteger(kAutoFarm, "AutoLogin", values.autoLogin ? 1 : 0);
    // AutoShowBoard is written as the text 1 or 0, while AutoLogin goes in as an integer.
    farms.WriteString(kAutoFarm, "AutoShowBoard", values.autoShowBoard ? "1" : "0");
}

AutoStartStep AutoStartStepFor(bool ticked, bool present) {
    // Unticked asks for removal even when no entry is present; ticked sets the entry only when it
    // is missing.
    if (!ticked) return AutoStartStep::Remove;
    return present ? AutoStartStep::None : AutoStartStep::Set;
}

TLocalProperty ReadLocalProperty(const IniFile& ini) {
    TLocalProperty p;
    // WinColors falls back to Color, which falls back to SessionColorDefault; colorFollowsList
    // records whether WinColors itself was stored.
    const int sessionColor = ini.ReadInteger(kLocal, "Color", SessionColorDefault);
    p.colorFollowsList = ini.ValueExists(kLocal, "WinColors");
    p.winColors = ini.ReadInteger(kLocal, "WinColors", sessionColor);
    // The mapping and save options default to on, MapPrinter excepted; the server IME defaults to
    // off.
    p.mapUSB = ini.ReadBool(kLocal, "MapUSB", true);
    p.mapCOM = ini.ReadBool(kLocal, "MapCOM", true);
    p.mapDisk = ini.ReadBool(kLocal, "MapDisk", true);
    p.mapSound = ini.ReadBool(kLocal, "MapSound", true);
    p.mapPrinter = ini.ReadBool(kLocal, "MapPrinter", false);
    p.savePrinter = ini.ReadBool(kLocal, "SavePrinter", true);
    p.mapTray = ini.ReadBool(kLocal, "MapTray", true);
    p.mapDDE = ini.ReadBool(kLocal, "MapDDE", true);
    p.mapClipboard = ini.ReadBool(kLocal, "MapClipboard", true);
    p.serverIME = ini.ReadBool(kLocal, "UseServerIME", false);
    p.codeConversion = ini.ReadInteger(kLocal, "CodeConversion", 0);
    // The hard fingerprint is on when FingerPrints USE is 0 or missing; WriteLocalProperty stores
    // it back inverted, 0 for on and 1 for off.
    p.hardFingerprint = ini.ReadInteger("FingerPrints", "USE", 0) == 0;
    return p;
}

void WriteLocalProperty(IniFile& ini, const TLocalProperty& p) {
    // WinColors is written on every save, so colorFollowsList is true on the next read of the same
    // file.
    ini.WriteInteger(kLocal, "WinColors", p.winColors);
    ini.WriteBool(kLocal, "MapUSB", p.mapUSB);
    ini.WriteBool(kLocal, "MapCOM", p.mapCOM);
    ini.WriteBool(kLocal, "MapDisk", p.mapDisk);
    ini.WriteBool(kLocal, "MapSound", p.mapSound);
    ini.WriteBool(kLocal, "MapPrinter", p.mapPrinter);
    ini.WriteBool(kLocal, "SavePrinter", p.savePrinter);
    ini.WriteBool(kLocal, "MapTray", p.mapTray);
    ini.WriteBool(kLocal, "MapDDE", p.mapDDE);
    ini.WriteBool(kLocal, "MapClipboard", p.mapClipboard);
    ini.WriteBool(kLocal, "UseServerIME", p.serverIME);
    ini.WriteInteger(kLocal, "CodeConversion", p.codeConversion);
    // The colour list's items are the session client's depth codes (8, 15,
    // 16 and 24 bits); without this key the choice would never reach a session.
    if (p.colorFollowsList) ini.WriteInteger(kLocal, "Color", p.winColors);
    ini.WriteInteger("FingerPrints", "USE", p.hardFingerprint ? 0 : 1);
}

// Pages 0 to 2 of the settings dialog; any other page has no panels. Only the paper panel starts
// collapsed.
std::vector<PagePanel> PanelsOfPage(int page) {
    switch (page) {
    case 0:
        return {{FlipPanel::Style, true}, {FlipPanel::Login, true}, {FlipPanel::SaveLoad, true}};
    case 1:
        return {{FlipPanel::PrintType, true}, {FlipPanel::PrinterSet, true}, {FlipPanel::PaperSet, false}};
    case 2:
        return {{FlipPanel::RemoteWindows, true},
                {FlipPanel::LocalProperty, true},
                {FlipPanel::ImeSet, true},
                {FlipPanel::ClientFingerprints, true}};
    default:
        return {};
    }
}

std::vector<PanelPlace> StackPanels(std::span<const PagePanel> panels, std::span<const int> fullHeights,
                                    int headerHeight) {
    std::vector<PanelPlace> places;
    // Each panel starts where the one above it ended.
    int top = 0;
    for (const PagePanel& p : panels) {
        const auto index = static_cast<std::size_t>(p.panel);
        // A panel without an entry in fullHeights is header-high; an expanded panel is never
        // shorter than the header, and a collapsed one is exactly header-high.
        const int full = index < fullHeights.size() ? fullHeights[index] : headerHeight;
        const int height = p.expanded ? std::max(full, headerHeight) : headerHeight;
        // With a header of 20 and full heights 80, 120 and 90 for page 1's panels, the places are
        // top 0 height 80, top 80 height 120, and top 200 height 20 for the collapsed paper panel.
        places.push_back({p.panel, top, height});
        top += height;
    }
    return places;
}

std::string CheckBoxCaptionKey(std::string_view controlName) {
    // Only chbAutoShowBoard drops its prefix; any other name is appended as it is, so
    // "chbAutoLogin" gives "Agent_Set_chbAutoLogin".
    if (controlName == "chbAutoShowBoard") return "Agent_Set_AutoShowBoard";
    return "Agent_Set_" + std::string(controlName);
}

std::span<const LayoutName> SettingLayoutNames() {
    // Static storage keeps the array alive after return, so the span stays valid; each entry pairs
    // a layout name with the control ID of the same name.
    static const LayoutName names[] = {
        {"IDC_SET_CLOSE", IDC_SET_CLOSE},
        {"IDC_SET_BAR", IDC_SET_BAR},
        {"IDC_SET_BAR0", IDC_SET_BAR0},
        {"IDC_SET_BAR1", IDC_SET_BAR1},
        {"IDC_SET_BAR2", IDC_SET_BAR2},
        {"IDC_SET_IMAGE1", IDC_SET_IMAGE1},
        {"IDC_SET_PRODUCTNAME", IDC_SET_PRODUCTNAME},
        {"IDC_SET_VERSION", IDC_SET_VERSION},
        {"IDC_SET_VEROWNER", IDC_SET_VEROWNER},
        {"IDC_SET_COMPANY", IDC_SET_COMPANY},
        {"IDC_SET_LINKURL", IDC_SET_LINKURL},
        {"IDC_SET_FLIPS", IDC_SET_FLIPS},
        {"IDC_SET_OK", IDC_SET_OK},
        {"IDC_SET_CANCEL", IDC_SET_CANCEL},
        {"IDC_SET_FPNL_STYLE", IDC_SET_FPNL_STYLE},
        {"IDC_SET_LABEL1", IDC_SET_LABEL1},
        {"IDC_SET_LOGINGRAPH", IDC_SET_LOGINGRAPH},
        {"IDC_SET_LOGINGRAPH_BTN", IDC_SET_LOGINGRAPH_BTN},
        {"IDC_SET_LABEL2", IDC_SET_LABEL2},
        {"IDC_SET_DESKTOPGRAPH", IDC_SET_DESKTOPGRAPH},
        {"IDC_SET_DESKTOPGRAPH_BTN", IDC_SET_DESKTOPGRAPH_BTN},
        {"IDC_SET_LABEL3", IDC_SET_LABEL3},
        {"IDC_SET_COLORSCHEME", IDC_SET_COLORSCHEME},
        {"IDC_SET_LABEL19", IDC_SET_LABEL19},
        {"IDC_SET_TASKTRAY", IDC_SET_TASKTRAY},
        {"IDC_SET_FPNL_LOGIN", IDC_SET_FPNL_LOGIN},
        {"IDC_SET_LABEL4", IDC_SET_LABEL4},
        {"IDC_SET_DEFAULTFARM", IDC_SET_DEFAULTFARM},
        {"IDC_SET_DEFAULTFARM_BTN", IDC_SET_DEFAULTFARM_BTN},
        {"IDC_SET_AUTOLOGIN", IDC_SET_AUTOLOGIN},
        {"IDC_SET_AUTOSTART", IDC_SET_AUTOSTART},
        {"IDC_SET_AUTOSHOWBOARD", IDC_SET_AUTOSHOWBOARD},
        {"IDC_SET_FPNL_SAVELOAD", IDC_SET_FPNL_SAVELOAD},
        {"IDC_SET_LNKSAVE", IDC_SET_LNKSAVE},
        {"IDC_SET_LNKLOAD", IDC_SET_LNKLOAD},
        {"IDC_SET_FPNL_PRINTTYPE", IDC_SET_FPNL_PRINTTYPE},
        {"IDC_SET_PRINTLOCAL", IDC_SET_PRINTLOCAL},
        {"IDC_SET_PRINTPDF", IDC_SET_PRINTPDF},
        {"IDC_SET_LABEL15", IDC_SET_LABEL15},
        {"IDC_SET_PREVIEWPIXELS", IDC_SET_PREVIEWPIXELS},
        {"IDC_SET_FPNL_PRINTERSET", IDC_SET_FPNL_PRINTERSET},
        {"IDC_SET_LABEL5", IDC_SET_LABEL5},
        {"IDC_SET_DEFAULTPRINT", IDC_SET_DEFAULTPRINT},
        {"IDC_SET_LABEL6", IDC_SET_LABEL6},
        {"IDC_SET_LBLXPOS", IDC_SET_LBLXPOS},
        {"IDC_SET_XPOS", IDC_SET_XPOS},
        {"IDC_SET_LBLYPOS", IDC_SET_LBLYPOS},
        {"IDC_SET_YPOS", IDC_SET_YPOS},
        {"IDC_SET_AUTOOFFSET", IDC_SET_AUTOOFFSET},
        {"IDC_SET_FPNL_PAPERSET", IDC_SET_FPNL_PAPERSET},
        {"IDC_SET_AUTOSELECTPAPER", IDC_SET_AUTOSELECTPAPER},
        {"IDC_SET_SPECIFIESPAPER", IDC_SET_SPECIFIESPAPER},
        {"IDC_SET_DEFAULTPAPER", IDC_SET_DEFAULTPAPER},
        {"IDC_SET_TESTPRINTER", IDC_SET_TESTPRINTER},
        {"IDC_SET_CONTINUSPRINT", IDC_SET_CONTINUSPRINT},
        {"IDC_SET_LABEL16", IDC_SET_LABEL16},
        {"IDC_SET_PAGECOUNT", IDC_SET_PAGECOUNT},
        {"IDC_SET_LABEL17", IDC_SET_LABEL17},
        {"IDC_SET_SPLITEMM", IDC_SET_SPLITEMM},
        {"IDC_SET_LABEL18", IDC_SET_LABEL18},
        {"IDC_SET_LABEL9", IDC_SET_LABEL9},
        {"IDC_SET_ORIENTATION", IDC_SET_ORIENTATION},
        {"IDC_SET_FPNL_OPTIMIZATION", IDC_SET_FPNL_OPTIMIZATION},
        {"IDC_SET_LABEL10", IDC_SET_LABEL10},
        {"IDC_SET_PRINTCOLOR", IDC_SET_PRINTCOLOR},
        {"IDC_SET_LABEL11", IDC_SET_LABEL11},
        {"IDC_SET_LABEL12", IDC_SET_LABEL12},
        {"IDC_SET_COLORMIN", IDC_SET_COLORMIN},
        {"IDC_SET_LABEL13", IDC_SET_LABEL13},
        {"IDC_SET_COLORMAX", IDC_SET_COLORMAX},
        {"IDC_SET_LABEL14", IDC_SET_LABEL14},
        {"IDC_SET_PRINTPROJECT", IDC_SET_PRINTPROJECT},
        {"IDC_SET_FPNL_REMOTEWINDOWS", IDC_SET_FPNL_REMOTEWINDOWS},
        {"IDC_SET_LABEL7", IDC_SET_LABEL7},
        {"IDC_SET_CLIENTWINCOLORS", IDC_SET_CLIENTWINCOLORS},
        {"IDC_SET_FPNL_LOCALPROPERTY", IDC_SET_FPNL_LOCALPROPERTY},
        {"IDC_SET_MAPUSB", IDC_SET_MAPUSB},
        {"IDC_SET_MAPCOM", IDC_SET_MAPCOM},
        {"IDC_SET_MAPDISK", IDC_SET_MAPDISK},
        {"IDC_SET_MAPSOUND", IDC_SET_MAPSOUND},
        {"IDC_SET_MAPPRINTER", IDC_SET_MAPPRINTER},
        {"IDC_SET_SAVEPRINTER", IDC_SET_SAVEPRINTER},
        {"IDC_SET_MAPTRAY", IDC_SET_MAPTRAY},
        {"IDC_SET_MAPDDE", IDC_SET_MAPDDE},
        {"IDC_SET_MAPCLIPBOARD", IDC_SET_MAPCLIPBOARD},
        {"IDC_SET_FPNL_IMESET", IDC_SET_FPNL_IMESET},
        {"IDC_SET_LOCALIME", IDC_SET_LOCALIME},
        {"IDC_SET_SERVERIME", IDC_SET_SERVERIME},
        {"IDC_SET_LABEL8", IDC_SET_LABEL8},
        {"IDC_SET_CONVERSIONCODE", IDC_SET_CONVERSIONCODE},
        {"IDC_SET_FPNL_FINGERPRINTS", IDC_SET_FPNL_FINGERPRINTS},
        {"IDC_SET_HARDFP", IDC_SET_HARDFP},
        {"IDC_SET_HARDFP_EDIT", IDC_SET_HARDFP_EDIT},
        {"IDC_SET_SOFTFP", IDC_SET_SOFTFP},
        {"IDC_SET_SOFTFP_EDIT", IDC_SET_SOFTFP_EDIT},
    };
    return names;
}
