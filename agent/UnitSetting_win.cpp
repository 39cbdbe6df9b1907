// The settings dialog on Win32, the readers the main window acts on, the
// notification-area mode and the start with Windows. The decisions come from
// UnitSetting.h, UnitPrintSetting.h and UnitSettingXml.h.
#include "UnitSetting.h"

#include "CodePage.h"
#include "CommaText.h"
#include "Controls.h"
#include "Dialog.h"
#include "FlatButton.h"
#include "FormLayout.h"
#include "IniFile.h"
#include "KelAgentRes.h"
#include "LanguageFont_win.h"
#include "LanguageStyle.h"
#include "LinkLabel.h"
#include "NumberEdit.h"
#include "Panel.h"
#include "ProgramFolder.h"
#include "Registry.h"
#include "SessionManager.h"
#include "SecretStore.h"
#include "TextPattern.h"
#include "ThreadModal.h"
#include "UnitFarm.h"
#include "UnitFinger.h"
#include "UnitPrintSetting.h"
#include "UnitSettingXml.h"
#include "UnitVersion.h"
#include "Wnd.h"
#include "unitCommon.h"

#include <commdlg.h>
#include <shellapi.h>
#include <winspool.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

// Every auto-start read and write goes to this value under the machine-wide Run key in
// HKEY_LOCAL_MACHINE. A write that the system refuses shows up as a false result from SetAutoStart
// or RemoveAutoStart.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "KELClientAgent";
// Height of the dark title strip that WM_ERASEBKGND paints. A left press within it goes to the
// system command in WndProc instead of to the controls.
constexpr int kHeaderSize = 27;
// The same height is given to every flip panel when it is created and to StackPanels in Relayout,
// so the stacking and the header-click test in FlipPanelWnd measure the same strip.
constexpr int kFlipHeader = 22;
// Client-area size. Build turns it into a window size with AdjustWindowRectEx and centres that
// window on the screen.
constexpr int kClientWidth = 702;
constexpr int kClientHeight = 537;
constexpr COLORREF kDialogBack = RGB(236, 240, 246);
// OPENFILENAME wants pairs of display text and pattern, each ended by a NUL. The literal's own
// terminator adds the final NUL that ends the list.
constexpr const char* kPictureFilter =
    "All (*.jpg;*.jpeg;*.bmp)\0*.jpg;*.jpeg;*.bmp\0JPEG Image File (*.jpg)\0*.jpg\0"
    "JPEG Image File (*.jpeg)\0*.jpeg\0Bitmaps (*.bmp)\0*.bmp\0";
constexpr const char* kXmlFilter = "XML Document(*.xml)\0*.xml\0";

// With no language loaded, every caption and message text is empty rather than a failure.
// CaptionOr depends on this to fall back to its built-in text.
std::string Text(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

// An empty dataFolder means the user's application-data folder. If that is empty too, the result
// is an empty path, which LoadIni reads as an empty file and SaveIni refuses.
std::string FarmsIniOf(const std::string& dataFolder) {
    const std::string folder = dataFolder.empty() ? GetAppDataDir() : dataFolder;
    return folder.empty() ? std::string() : folder + "Farms.ini";
}

// Same folder rule as FarmsIniOf. The store's secrets go through UserSecretProtector.
TFarmStore FarmStoreOf(const std::string& dataFolder) {
    return TFarmStore(dataFolder.empty() ? GetAppDataDir() : dataFolder, UserSecretProtector());
}

// An empty path gives an empty IniFile, so settings read as their defaults. A failed load throws,
// which ShowModeless or SaveOrShowError turns into a message.
IniFile LoadIni(const std::string& path) {
    IniFile ini;
    if (!path.empty() && !ini.LoadFromFile(path)) throw std::runtime_error("Cannot read " + path);
    return ini;
}

// An empty path counts as a failure here too, so a save never silently writes nothing.
void SaveIni(const IniFile& ini, const std::string& path) {
    if (path.empty() || !ini.SaveToFile(path)) throw std::runtime_error("Cannot write " + path);
}

// The system allocates the message buffer. When it knows no text for the code, the result is
// "error" followed by the number. Trailing CR/LF is cut so the text sits cleanly in a message box.
std::string SystemErrorText(DWORD code) {
    char* buffer = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = buffer ? buffer : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The returned length bounds the string, so the zero padding of the buffer is not copied.
std::string RunningProgramPath() {
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

std::string FarmHint(const TFarm& farm) {
    return std::string(farm.FarmProtocol.view()) + "://" + std::string(farm.FarmHost.view()) + ":" +
           std::to_string(farm.FarmPort);
}

// A flip panel: a click on its header strip folds it to the strip or opens it again.
class FlipPanelWnd : public Panel {
public:
    // Set by CreateControls to toggle this panel through ToggleFlip.
    std::function<void()> onHeaderClick;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The y coordinate is read as a signed short, as client coordinates can be negative. A
        // press inside the header strip is consumed here and never reaches Panel; any other press
        // goes on unchanged.
        if (msg == WM_LBUTTONDOWN && static_cast<short>(HIWORD(lParam)) < HeaderHeight()) {
            if (onHeaderClick) Guarded("flip panel", onHeaderClick);
            return 0;
        }
        return Panel::WndProc(msg, wParam, lParam);
    }
};

// Owned by the settings window, which it disables while it runs: nothing
// beneath can close the dialog or start a second one meanwhile.
bool RunFileDialog(HWND owner, bool save, const char* filter, const char* defaultExtension, std::string& path) {
    // The buffer is seeded with the caller's path so the dialog opens at it. lstrcpynA truncates
    // and terminates at the buffer size.
    char file[MAX_PATH * 2] = {};
    lstrcpynA(file, path.c_str(), sizeof file);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = defaultExtension;
    // OFN_NOCHANGEDIR keeps the process's current directory as it was. A save asks before
    // overwriting. An open demands an existing file and path.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR |
                (save ? OFN_OVERWRITEPROMPT : (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
    const BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!chosen) return false;
    // The path changes only on a confirmed choice. Cancel or a dialog error leaves the caller's
    // path as it was.
    path = file;
    return true;
}

// A caption that older language files lack: the file's text where it has
// one, else the built-in Chinese text, which is of code page 936 whatever
// the system's code page is.
std::u16string CaptionOr(std::string_view key, std::string_view gbkFallback) {
    // A key whose text is empty counts as missing. For example, a language file without
    // "Agent_Set_rbLocalIME" makes the radio show the fallback bytes, read as code page 936.
    const std::string text = Text(key);
    if (!text.empty()) return CodePageToUtf16(GetACP(), text);
    return CodePageToUtf16(CodePageGBK, gbkFallback);
}

// Whether a full path lies on a network drive.
bool IsRemoteDrive(std::string_view path) {
    // Takes the first two characters plus a backslash as the root, e.g. "D:\pics\a.jpg" gives
    // "D:\".
    const std::string root = std::string(path.substr(0, 2)) + "\\";
    return GetDriveTypeA(root.c_str()) == DRIVE_REMOTE;
}

}  // namespace

// ---- readers ----

// The main window reads these while it builds its views: a file that cannot
// be read gives the defaults, as a missing one does, and never stops the window.
namespace {
// Unlike LoadIni, this ignores a failed load, so an unreadable Farms.ini gives an empty file and
// every reader below returns its default.
IniFile UserFarmsIni() {
    IniFile ini;
    const std::string path = FarmsIniOf("");
    if (!path.empty()) ini.LoadFromFile(path);
    return ini;
}
}  // namespace

// Each reader reloads Farms.ini on every call, so the main window sees what the dialog last saved
// without caching anything.
int GetColorScheme() { return ColorSchemeOf(UserFarmsIni()); }
std::string GetWallPaper() { return WallPaperOf(UserFarmsIni()); }
std::string GetLoginWallPaper() { return LoginWallPaperOf(UserFarmsIni()); }
bool IsAutoShowBoard() { return AutoShowBoardOf(UserFarmsIni()); }

// The extended style always loses WS_EX_APPWINDOW and gains WS_EX_TOOLWINDOW, whatever it held
// before. activateTray runs after the style change. The minimise and restore commands are posted,
// so they run once the message loop reaches them, after this call has returned.
void ApplyTaskTrayMode(HWND appWindow, bool mainVisible, const std::function<void()>& activateTray) {
    if (appWindow) {
        const LONG_PTR exStyle = GetWindowLongPtrA(appWindow, GWL_EXSTYLE);
        // The taskbar looks at the style only when a window is shown, so a
        // shown window is hidden around the change.
        const bool minimised = IsIconic(appWindow) != FALSE;
        const bool visible = IsWindowVisible(appWindow) != FALSE;
        // The window is hidden only when it had WS_EX_APPWINDOW and was shown or minimised. A
        // minimised window comes back minimised without activation. A shown one comes back normal
        // only when mainVisible says so; otherwise it stays hidden.
        const bool hide = (exStyle & WS_EX_APPWINDOW) != 0 && (visible || minimised);
        if (hide) ShowWindow(appWindow, SW_HIDE);
        SetWindowLongPtrA(appWindow, GWL_EXSTYLE, (exStyle & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);
        if (hide) {
            if (minimised)
                ShowWindow(appWindow, SW_SHOWMINNOACTIVE);
            else if (visible && mainVisible)
                ShowWindow(appWindow, SW_SHOWNORMAL);
        }
    }
    if (activateTray) activateTray();
    if (appWindow && mainVisible) {
        PostMessageA(appWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        PostMessageA(appWindow, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

// True only when the Run key opens for reading and the value exists. What the value holds is not
// checked, so a value naming another path also counts as on.
bool IsAutoStart() {
    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kRunKey, KEY_READ);
    return key.IsOpen() && key.ValueExists(kRunValue);
}

// Creates the Run key if it is missing. The program path is quoted so that a path with spaces
// stays one command.
bool SetAutoStart() {
    RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kRunKey, KEY_READ | KEY_WRITE);
    return key.IsOpen() && key.WriteString(kRunValue, '"' + RunningProgramPath() + '"');
}

// When the key cannot be opened for writing, success means the value is already absent, checked by
// reading. Otherwise the result is DeleteValue's.
bool RemoveAutoStart() {
    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kRunKey, KEY_READ | KEY_WRITE);
    if (!key.IsOpen()) return !IsAutoStart();
    return key.DeleteValue(kRunValue);
}

// Every control's parent, position and size come from this resource, found by control id through
// Place, ParentOf and Relayout.
FormLayout LoadSettingLayout(HMODULE module) {
    return LoadFormLayout(module, IDR_SETTING_LAYOUT, SettingLayoutNames());
}

// ---- the dialog ----

class TfrmSetting::Form : public Wnd {
public:
    // Build must run before RunModalLoop. Everything the window needs comes from host_, whose
    // callbacks are each checked before use and may be empty.
    explicit Form(SettingHost host) : host_(std::move(host)) {}
    ~Form() override;

    // False when the window cannot be created. A layout or ini error throws instead, and
    // ShowModeless catches it.
    bool Build();
    INT_PTR Result() const { return result_; }
    bool ImportApplied() const { return importApplied_; }
    void RunModalLoop();

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnClose() override;

private:
    // ---- building ----
    HWND ParentOf(int parentId) const;
    template <typename Args>
    void Place(Args& args, int id) const;
    void CreateControls();
    void ApplyLanguage();

    // ---- files ----
    std::string KelClientIni() const { return programFolder_ + "KelClient.ini"; }
    // Offset.ini in the program folder holds each printer's X/Y offsets. KelClient.ini sits beside
    // it, while Farms.ini lives in the data folder.
    std::string OffsetIni() const { return programFolder_ + "Offset.ini"; }
    void LoadClientSettings();
    void SaveClientSettings();
    void LoadLocalProperty();
    void ShowLocalProperty(const TLocalProperty& values);
    void SaveLocalProperty();
    void LoadPrintSettings();
    void SavePrintSettings();
    void SaveOffsets();
    void SaveAll();
    bool SaveOrShowError();

    // ---- controls and values ----
    TClientSettings ClientFromControls() const;
    TLocalProperty LocalFromControls() const;
    TPrintSettings PrintFromControls() const;
    static double DecimalOf(const NumberEdit& edit);
    static int IntegerOf(const NumberEdit& edit);
    void ShowPicture(Edit& box, std::string_view stored);

    // ---- printing ----
    void FillPrinterList();
    void FillPaperList();
    void DefaultPrintChange();
    void TestPrinter();
    void PrintPdfChange();
    void SpecifiesThePaperChange();
    void ContinusPrintChange();
    void PrintColorChange();
    void PrintProjectChange();

    // ---- handlers ----
    void SelectPage(int page);
    void ToggleFlip(FlipPanel panel);
    void Relayout();
    void Ok();
    void Cancel();
    void BrowsePicture(Edit& box, bool loginPicture);
    void ChooseDefaultFarm();
    void Export();
    void Import();
    void ShowError(const std::string& text);
    // Closed (Cancel, the close button) or gone while a dialog of its own ran.
    bool Closing() const { return !hwnd_ || result_ != 0; }

    // The main window's callbacks and folders. Every member used here is checked before it is
    // called.
    SettingHost host_;
    // Set by Build: the host's folder, or ProgramFolder() when the host gives none.
    std::string programFolder_;
    std::string farmsIni_;
    FormLayout layout_;
    LanguageFonts fonts_;
    HFONT linkFont_ = nullptr;
    HICON appIcon_ = nullptr;
    HICON closeIcon_ = nullptr;
    // Zero while the dialog is open. Ok and Cancel set IDOK or IDCANCEL, and WM_DESTROY sets
    // IDCANCEL if it is still zero. RunModalLoop stops as soon as it is nonzero.
    INT_PTR result_ = 0;
    // An import changed the current farm or saved what it read: the main
    // window reloads its farm and view whatever closes the dialog, also when
    // the save failed half-way.
    bool importApplied_ = false;

    // The scheme in effect when the dialog opened, since picking in the list previews schemes at
    // once. Cancel restores it, and a saved import replaces it.
    int oldColorScheme_ = 0;
    // The language's text for "no picture". Each picture box refills itself with it when emptied,
    // and reading and writing the client settings compare against it.
    std::string defaultPictureText_;
    // The stored paper name, which FillPaperList selects in every refill.
    std::string paperName_;
    // The default-farm box's hint: the farm's address, which OK stores.
    std::string defaultFarmHint_;
    // Entry 0 is the language's default-printer item and the rest are the listed printers.
    // offsets_ runs index by index beside it, and both are rebuilt together by FillPrinterList.
    std::vector<std::string> printers_;
    std::vector<TPrintOffset> offsets_;
    // The printer whose offsets the X/Y boxes show. DefaultPrintChange stores the boxes back under
    // this name before it shows another printer's.
    std::string lastPrinter_;
    // The papers of the printer last filled in. TestPrinter picks a test-form name against them.
    std::vector<PrinterPaper> papers_;
    // The values as loaded, for lists that show no item because the stored
    // value lies outside their items: OK keeps that value.
    TClientSettings loadedClient_;
    TLocalProperty loadedLocal_;
    TPrintSettings loadedPrint_;
    // -1 until Build calls SelectPage(0).
    int page_ = -1;
    // Open state of each flip panel, indexed by FlipPanel. SelectPage resets it and ToggleFlip
    // flips single entries.
    std::array<bool, FlipPanelCount> expanded_{};
    bool loadingPrintProject_ = false;

    FlatButton sbtnClose_;
    Panel bar_;
    // One button per settings page. Relayout shows the current page's button pushed.
    Button barItems_[SettingPageCount];
    Label image1_, lbProductName_, lbVersion_, lbVerOwner_, lbCompany_;
    LinkLabel linkURL_;
    Panel flips_;
    // Indexed by FlipPanel value. Their layout ids run from IDC_SET_FPNL_STYLE in the same order,
    // which ParentOf and Relayout rely on.
    FlipPanelWnd fpnl_[FlipPanelCount];
    // labels_[n - 1] holds the layout's label n. Only those with a layout entry are created.
    Label labels_[19];
    Label lblXPos_, lblYPos_;
    Button btnOK_, btnCancel_;

    Edit editLoginGraph_, editDesktopGraph_, editDefaultFarm_;
    Button btnLoginGraph_, btnDesktopGraph_, btnDefaultFarm_;
    ComboBox cmbColorScheme_, cmbTaskTray_;
    CheckBox chbAutoLogin_, chbAutoStart_, chbAutoShowBoard_;
    LinkLabel lnkSave_, lnkLoad_;

    CheckBox rbtnPrintLocalPrinter_, rbtnPrintPDF_;
    ComboBox cbbPreviewPixels_, cmbDefaultPrint_;
    NumberEdit edtXPos_, edtYPos_;
    CheckBox chbAutoOffset_;
    CheckBox rbtnAutoSelectPaper_, rbtnSpecifiesThePaper_;
    ComboBox cmbDefaultPaper_;
    Button btnTestPrinter_;
    CheckBox chbContinusPrint_;
    NumberEdit sePageCount_, seSpliteMM_;
    ComboBox cbbOrientation_, cbbPrintColor_, cbbPrintProject_;
    NumberEdit seColorMin_, seColorMax_;

    ComboBox cmbClientWinColors_;
    CheckBox chbMapUSB_, chbMapCOM_, chbMapDisk_, chbMapSound_, chbMapPrinter_, chbSavePrinter_, chbMapTray_,
        chbMapDDE_, chbMapClipboard_;
    CheckBox rbLocalIME_, rbServerIME_;
    ComboBox cmbConversionCode_;
    CheckBox rbtnHardFingerprints_, rbtnSoftFingerprints_;
    Edit editHardFingerprints_, editSoftFingerprints_;
};

// Frees only the GDI and icon handles this form created. The window itself is destroyed by
// DestroyLater or TfrmSetting's destructor.
TfrmSetting::Form::~Form() {
    if (linkFont_) DeleteObject(linkFont_);
    if (appIcon_) DestroyIcon(appIcon_);
    if (closeIcon_) DestroyIcon(closeIcon_);
}

// Maps a layout parent id to a window: 0 is the dialog, then the bar, then the flip area. Panel
// ids are contiguous, e.g. IDC_SET_FPNL_STYLE + 3 gives fpnl_[3]. Any other id is a layout error
// and throws, so Build fails as a whole.
HWND TfrmSetting::Form::ParentOf(int parentId) const {
    if (parentId == 0) return hwnd_;
    if (parentId == IDC_SET_BAR) return bar_.Handle();
    if (parentId == IDC_SET_FLIPS) return flips_.Handle();
    const int panel = parentId - IDC_SET_FPNL_STYLE;
    if (panel >= 0 && panel < FlipPanelCount) return fpnl_[panel].Handle();
    throw std::runtime_error("settings layout: control " + std::to_string(parentId) + " holds no controls");
}

// ParentOf reads the parent's handle, so a parent must be created before its children.
// CreateControls keeps that order: bar before bar buttons, flip area before panels, panels before
// their contents.
template <typename Args>
void TfrmSetting::Form::Place(Args& args, int id) const {
    const LayoutEntry& entry = layout_.At(id);
    args.parent = ParentOf(entry.parent);
    PlaceFromLayout(entry, args);
}

bool TfrmSetting::Form::Build() {
    // Resources come from host_.resources when given, else from the running program. A missing
    // icon leaves a null handle, which the destructor skips.
    programFolder_ = host_.programFolder.empty() ? ProgramFolder() : host_.programFolder;
    farmsIni_ = FarmsIniOf(host_.dataFolder);
    HINSTANCE instance = host_.resources ? host_.resources : GetModuleHandleA(nullptr);
    layout_ = LoadSettingLayout(instance);
    appIcon_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_KELAGENT), IMAGE_ICON, 32, 32, 0));
    closeIcon_ = static_cast<HICON>(LoadImageA(instance, "CLOSE", IMAGE_ICON, 16, 16, 0));

    Wnd::CreateArgs args;
    args.title = "frmSetting";
    args.style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU;
    args.exStyle = WS_EX_CONTROLPARENT;
    // The client size is grown to the window frame for this style, then centred on the primary
    // screen's size.
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, args.style, FALSE, args.exStyle);
    args.width = frame.right - frame.left;
    args.height = frame.bottom - frame.top;
    args.x = (GetSystemMetrics(SM_CXSCREEN) - args.width) / 2;
    args.y = (GetSystemMetrics(SM_CYSCREEN) - args.height) / 2;
    args.icon = appIcon_;
    if (!Create(args)) return false;
    // The window is made and registered before any control exists. A later throw in CreateControls
    // or a load lands in ShowModeless, which destroys this half-built window.
    AddModelessDialog(hwnd_);

    CreateControls();
    // FormCreate, in its order.
    ApplyLanguage();
    SendMessageA(image1_.Handle(), STM_SETICON, reinterpret_cast<WPARAM>(appIcon_), 0);
    // Read before LoadClientSettings applies the stored scheme, so Cancel returns to the scheme
    // that was showing when the dialog opened.
    oldColorScheme_ = host_.colorScheme ? host_.colorScheme() : 0;
    LoadClientSettings();
    LoadPrintSettings();
    LoadLocalProperty();
    // The fingerprint boxes show this machine's values as read now. Only the hard/soft choice is
    // stored.
    editHardFingerprints_.SetText(GetHardFingerprint());
    editSoftFingerprints_.SetText(GetSoftFingerprint());
    // Until this call every flip panel is hidden, since each was created with visible false.
    SelectPage(0);
    return true;
}

void TfrmSetting::Form::CreateControls() {
    FlatButton::CreateArgs fa;
    Place(fa, IDC_SET_CLOSE);
    fa.glyph = closeIcon_;
    sbtnClose_.Create(fa);
    // The close button bypasses Guarded, like the Cancel button. Cancel only restores the scheme
    // and closes.
    sbtnClose_.onClick = [this] { Cancel(); };

    Panel::CreateArgs pa;
    Place(pa, IDC_SET_BAR);
    pa.background = kDialogBack;
    bar_.Create(pa);
    for (int i = 0; i < SettingPageCount; ++i) {
        Button::CreateArgs ba;
        Place(ba, IDC_SET_BAR0 + i);
        barItems_[i].Create(ba);
        // Each bar button captures its own index, so button i always shows page i.
        barItems_[i].onClick = [this, i] { SelectPage(i); };
    }
    // Labels are visible unless a caller says otherwise. style adds static-control styles such as
    // SS_ICON or SS_NOTIFY.
    auto label = [this](Label& control, int id, DWORD style = 0, bool visible = true) {
        Label::CreateArgs a;
        Place(a, id);
        a.extraStyle = style;
        a.visible = visible;
        control.Create(a);
    };
    label(image1_, IDC_SET_IMAGE1, SS_ICON);
    label(lbProductName_, IDC_SET_PRODUCTNAME);
    label(lbVersion_, IDC_SET_VERSION);
    label(lbVerOwner_, IDC_SET_VEROWNER);
    label(lbCompany_, IDC_SET_COMPANY);
    label(linkURL_, IDC_SET_LINKURL, SS_NOTIFY);
    // The link opens its own shown text with the shell, so the URL is whatever ApplyLanguage set
    // from "Agent_About_URL".
    linkURL_.onClick = [this] {
        ShellExecuteA(nullptr, "open", linkURL_.GetText().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };

    pa = {};
    Place(pa, IDC_SET_FLIPS);
    pa.background = kDialogBack;
    flips_.Create(pa);
    // Panels start hidden. Relayout shows and stacks only those of the current page.
    for (int i = 0; i < FlipPanelCount; ++i) {
        Panel::CreateArgs fp;
        Place(fp, IDC_SET_FPNL_STYLE + i);
        fp.headerHeight = kFlipHeader;
        fp.visible = false;
        fp.headerColor = RGB(70, 110, 170);
        fpnl_[i].Create(fp);
        fpnl_[i].onHeaderClick = [this, i] { ToggleFlip(static_cast<FlipPanel>(i)); };
    }
    // A label without a layout entry is never created. Labels 15 and 19 are created hidden;
    // PrintPdfChange enables label 15 but never shows it.
    for (int n = 1; n <= 19; ++n)
        if (layout_.Find(IDC_SET_LABEL1 + n - 1))
            label(labels_[n - 1], IDC_SET_LABEL1 + n - 1, 0, n != 15 && n != 19);
    // Never shown: the preview resolution and the tray list with their labels.
    label(lblXPos_, IDC_SET_LBLXPOS);
    label(lblYPos_, IDC_SET_LBLYPOS);

    auto edit = [this](Edit& control, int id, bool readOnly = false) {
        Edit::CreateArgs a;
        Place(a, id);
        a.readOnly = readOnly;
        a.extraStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        control.Create(a);
    };
    auto button = [this](Button& control, int id, const char* text = "...") {
        Button::CreateArgs a;
        Place(a, id);
        a.text = text;
        control.Create(a);
    };
    auto combo = [this](ComboBox& control, int id, bool visible = true) {
        ComboBox::CreateArgs a;
        Place(a, id);
        a.visible = visible;
        a.extraStyle = WS_TABSTOP | WS_VSCROLL;
        control.Create(a);
    };
    auto check = [this](CheckBox& control, int id) {
        CheckBox::CreateArgs a;
        Place(a, id);
        control.Create(a);
    };
    // The range sets what may be typed. A negative low bound allows a minus sign, and a
    // non-integer range allows a fraction. NormalisedBoxText gets both the typed and the previous
    // text, so it can fall back to the text before.
    auto number = [this](NumberEdit& control, int id, const NumberBoxRange& range) {
        NumberEdit::CreateArgs a;
        Place(a, id);
        a.extraStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        a.allowNegative = range.low < 0;
        a.allowFraction = !range.integer;
        a.normalise = [range](const std::string& typed, const std::string& before) {
            return NormalisedBoxText(typed, range, before);
        };
        control.Create(a);
    };
    auto radio = [this](CheckBox& control, int id, bool first) {
        CheckBox::CreateArgs a;
        Place(a, id);
        a.radio = true;
        a.firstOfGroup = first;
        control.Create(a);
    };

    // Page 0
    edit(editLoginGraph_, IDC_SET_LOGINGRAPH);
    // The picture buttons open a file dialog. Their handlers differ only in which box they fill
    // and whether it holds the login picture.
    button(btnLoginGraph_, IDC_SET_LOGINGRAPH_BTN);
    edit(editDesktopGraph_, IDC_SET_DESKTOPGRAPH);
    button(btnDesktopGraph_, IDC_SET_DESKTOPGRAPH_BTN);
    btnLoginGraph_.onClick = [this] { BrowsePicture(editLoginGraph_, true); };
    btnDesktopGraph_.onClick = [this] { BrowsePicture(editDesktopGraph_, false); };
    // Emptying a box puts the default text back, so a save never writes an empty picture name. The
    // SetText here fires this handler again, but the text is no longer empty then, so it stops.
    editLoginGraph_.onTextChanged = [this] {
        if (editLoginGraph_.GetText().empty()) editLoginGraph_.SetText(defaultPictureText_);
    };
    editDesktopGraph_.onTextChanged = [this] {
        if (editDesktopGraph_.GetText().empty()) editDesktopGraph_.SetText(defaultPictureText_);
    };
    combo(cmbColorScheme_, IDC_SET_COLORSCHEME);
    // A pick previews its scheme at once through the host. Items that map to scheme 0 change
    // nothing.
    cmbColorScheme_.onSelectionChanged = [this](int index) {
        const int scheme = ColorSchemeForItem(index);
        if (scheme && host_.setColorScheme) host_.setColorScheme(scheme);
    };
    combo(cmbTaskTray_, IDC_SET_TASKTRAY, false);
    // A user's pick applies the tray mode at once. LoadClientSettings relies on SetSelection not
    // running this handler.
    cmbTaskTray_.onSelectionChanged = [this](int) {
        if (host_.applyTaskTrayMode) host_.applyTaskTrayMode();
    };
    edit(editDefaultFarm_, IDC_SET_DEFAULTFARM, true);
    button(btnDefaultFarm_, IDC_SET_DEFAULTFARM_BTN);
    btnDefaultFarm_.onClick = [this] { Guarded("editDefaultFarm", [this] { ChooseDefaultFarm(); }); };
    check(chbAutoLogin_, IDC_SET_AUTOLOGIN);
    check(chbAutoStart_, IDC_SET_AUTOSTART);
    check(chbAutoShowBoard_, IDC_SET_AUTOSHOWBOARD);
    label(lnkSave_, IDC_SET_LNKSAVE, SS_NOTIFY);
    label(lnkLoad_, IDC_SET_LNKLOAD, SS_NOTIFY);
    lnkSave_.onClick = [this] { Guarded("lnkSave", [this] { Export(); }); };
    lnkLoad_.onClick = [this] { Guarded("lnkLoad", [this] { Import(); }); };

    // Page 1
    radio(rbtnPrintLocalPrinter_, IDC_SET_PRINTLOCAL, true);
    radio(rbtnPrintPDF_, IDC_SET_PRINTPDF, false);
    // A radio pair calls the same handler on both sides, since checking one unchecks the other.
    rbtnPrintLocalPrinter_.onChanged = [this](bool) { PrintPdfChange(); };
    rbtnPrintPDF_.onChanged = [this](bool) { PrintPdfChange(); };
    combo(cbbPreviewPixels_, IDC_SET_PREVIEWPIXELS, false);
    combo(cmbDefaultPrint_, IDC_SET_DEFAULTPRINT);
    // Stores the boxes under the printer before, shows the new printer's offsets and refills its
    // papers.
    cmbDefaultPrint_.onSelectionChanged = [this](int) { Guarded("cmbDefaultPrint", [this] { DefaultPrintChange(); }); };
    number(edtXPos_, IDC_SET_XPOS, OffsetBox);
    number(edtYPos_, IDC_SET_YPOS, OffsetBox);
    check(chbAutoOffset_, IDC_SET_AUTOOFFSET);
    radio(rbtnAutoSelectPaper_, IDC_SET_AUTOSELECTPAPER, true);
    radio(rbtnSpecifiesThePaper_, IDC_SET_SPECIFIESPAPER, false);
    rbtnAutoSelectPaper_.onChanged = [this](bool) { SpecifiesThePaperChange(); };
    rbtnSpecifiesThePaper_.onChanged = [this](bool) { SpecifiesThePaperChange(); };
    combo(cmbDefaultPaper_, IDC_SET_DEFAULTPAPER);
    button(btnTestPrinter_, IDC_SET_TESTPRINTER, "");
    btnTestPrinter_.onClick = [this] { Guarded("btnTestPrinter", [this] { TestPrinter(); }); };
    check(chbContinusPrint_, IDC_SET_CONTINUSPRINT);
    // Stays disabled until SpecifiesThePaperChange enables it for a chosen paper.
    chbContinusPrint_.SetEnabled(false);
    chbContinusPrint_.onChanged = [this](bool) { ContinusPrintChange(); };
    number(sePageCount_, IDC_SET_PAGECOUNT, PageCountBox);
    number(seSpliteMM_, IDC_SET_SPLITEMM, SpliteBox);
    combo(cbbOrientation_, IDC_SET_ORIENTATION);
    combo(cbbPrintColor_, IDC_SET_PRINTCOLOR);
    cbbPrintColor_.onSelectionChanged = [this](int) { PrintColorChange(); };
    number(seColorMin_, IDC_SET_COLORMIN, ColorMinBox);
    number(seColorMax_, IDC_SET_COLORMAX, ColorMaxBox);
    combo(cbbPrintProject_, IDC_SET_PRINTPROJECT);
    cbbPrintProject_.onSelectionChanged = [this](int) { PrintProjectChange(); };

    // Page 2
    combo(cmbClientWinColors_, IDC_SET_CLIENTWINCOLORS);
    // A pick of the user's own makes the sessions' colour limit follow the list.
    cmbClientWinColors_.onSelectionChanged = [this](int) { loadedLocal_.colorFollowsList = true; };
    check(chbMapUSB_, IDC_SET_MAPUSB);
    check(chbMapCOM_, IDC_SET_MAPCOM);
    check(chbMapDisk_, IDC_SET_MAPDISK);
    check(chbMapSound_, IDC_SET_MAPSOUND);
    check(chbMapPrinter_, IDC_SET_MAPPRINTER);
    check(chbSavePrinter_, IDC_SET_SAVEPRINTER);
    check(chbMapTray_, IDC_SET_MAPTRAY);
    check(chbMapDDE_, IDC_SET_MAPDDE);
    check(chbMapClipboard_, IDC_SET_MAPCLIPBOARD);
    radio(rbLocalIME_, IDC_SET_LOCALIME, true);
    radio(rbServerIME_, IDC_SET_SERVERIME, false);
    combo(cmbConversionCode_, IDC_SET_CONVERSIONCODE);
    radio(rbtnHardFingerprints_, IDC_SET_HARDFP, true);
    edit(editHardFingerprints_, IDC_SET_HARDFP_EDIT, true);
    radio(rbtnSoftFingerprints_, IDC_SET_SOFTFP, false);
    edit(editSoftFingerprints_, IDC_SET_SOFTFP_EDIT, true);

    Button::CreateArgs ok;
    Place(ok, IDC_SET_OK);
    // As the default button it also receives Enter through IsDialogMessageA in RunModalLoop, which
    // arrives as IDOK in OnCommand.
    ok.isDefault = true;
    btnOK_.Create(ok);
    btnOK_.onClick = [this] { Guarded("btnOK", [this] { Ok(); }); };
    Button::CreateArgs cancel;
    Place(cancel, IDC_SET_CANCEL);
    btnCancel_.Create(cancel);
    btnCancel_.onClick = [this] { Cancel(); };
}

void TfrmSetting::Form::ApplyLanguage() {
    // The fonts go to every child first. The underlined link font is then built from the dialog
    // font, so it matches its size and face.
    fonts_.ApplyToChildren(hwnd_);
    for (FlipPanelWnd& panel : fpnl_) panel.SetHeaderFont(fonts_.HeaderFont());
    LOGFONTA lf{};
    GetObjectA(fonts_.Font(), sizeof lf, &lf);
    lf.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectA(&lf);
    for (LinkLabel* link : {&linkURL_, &lnkSave_, &lnkLoad_}) link->SetFont(linkFont_);

    SetText(Text("Agent_Set_SettingTitle"));
    // The null entry is skipped by the loop. FlipPanel::RemoteWindows gets its caption through
    // CaptionOr just below, so a language file without that key still shows a caption.
    static const char* const kPanelKeys[FlipPanelCount] = {
        "Agent_Set_fpnlStyle",        "Agent_Set_fpnlLogin",         "Agent_Set_fpnlSaveLoad",
        "Agent_Set_fpnlPrintType",    "Agent_Set_fpnlPrinterSet",    "Agent_Set_fpnlPaperSet",
        "Agent_Set_fpnlOptimization", nullptr,                       "Agent_Set_fpnlLocalProperty",
        "Agent_Set_fpnlImeSet",       "Agent_Set_fpnlClientFingerprints"};
    for (int i = 0; i < FlipPanelCount; ++i)
        if (kPanelKeys[i]) fpnl_[i].SetCaption(Text(kPanelKeys[i]));
    fpnl_[static_cast<int>(FlipPanel::RemoteWindows)].SetCaption(
        CaptionOr("Agent_Set_fpnlRemoteWindows", "\xD4\xB6\xB3\xCC\xB4\xB0\xBF\xDA"));
    // Label 18 is not taken from the language; it gets the fixed "(mm)" unit text below.
    for (int n = 1; n <= 19; ++n)
        if (n != 18) labels_[n - 1].SetText(Text("Agent_Set_NxLabel" + std::to_string(n)));
    labels_[17].SetText("(mm)");
    lblXPos_.SetText("X(mm)");
    lblYPos_.SetText("Y(mm)");
    rbtnPrintLocalPrinter_.SetText(Text("Agent_Set_PrintLocalPrinter"));
    rbtnPrintPDF_.SetText(Text("Agent_Set_PrintPDF"));
    rbtnAutoSelectPaper_.SetText(Text("Agent_Set_AutoSelect"));
    rbtnSpecifiesThePaper_.SetText(Text("Agent_Set_SpecifiesThePaper"));
    btnTestPrinter_.SetText(Text("Agent_Set_TestPrinter"));
    rbtnHardFingerprints_.SetText(Text("Agent_Set_rbtnHardFingerprints"));
    rbtnSoftFingerprints_.SetText(Text("Agent_Set_rbtnSoftFingerprints"));
    lnkSave_.SetText(Text("Agent_Set_lnkSave"));
    lnkLoad_.SetText(Text("Agent_Set_lnkLoad"));
    btnOK_.SetText(Text("Agent_Set_btnOK"));
    btnCancel_.SetText(Text("Agent_Set_btnCancel"));
    for (int i = 0; i < SettingPageCount; ++i) barItems_[i].SetText(Text("Agent_Set_Bar" + std::to_string(i)));
    lbProductName_.SetText(Text("Agent_About_Product"));
    lbVerOwner_.SetText(Text("Agent_About_VerOwner"));
    lbCompany_.SetText(Text("Agent_About_Company"));
    linkURL_.SetText(Text("Agent_About_URL"));
    lbVersion_.SetText(Text("Agent_About_Verison") + "  " + GetInstalledClientVersion());

    const std::pair<CheckBox*, const char*> checks[] = {
        {&chbAutoStart_, "chbAutoStart"},     {&chbAutoLogin_, "chbAutoLogin"},
        {&chbAutoShowBoard_, "chbAutoShowBoard"}, {&chbMapUSB_, "chbMapUSB"},
        {&chbMapSound_, "chbMapSound"},       {&chbMapPrinter_, "chbMapPrinter"},
        {&chbSavePrinter_, "chbSavePrinter"}, {&chbMapDisk_, "chbMapDisk"},
        {&chbMapCOM_, "chbMapCOM"},           {&chbMapTray_, "chbMapTray"},
        {&chbMapDDE_, "chbMapDDE"},           {&chbMapClipboard_, "chbMapClipboard"},
        {&chbContinusPrint_, "chbContinusPrint"}, {&chbAutoOffset_, "chbAutoOffset"}};
    // Each checkbox's caption key is derived from the control's name by CheckBoxCaptionKey.
    for (const auto& [box, name] : checks) box->SetText(Text(CheckBoxCaptionKey(name)));
    const std::pair<ComboBox*, const char*> lists[] = {
        {&cmbColorScheme_, "Agent_Set_ColorScheme"},          {&cmbTaskTray_, "Agent_Set_cmbTaskTray"},
        {&cmbClientWinColors_, "Agent_Set_cmbClientWinColors"}, {&cmbConversionCode_, "Agent_Set_cmbConversionCode"},
        {&cbbOrientation_, "Agent_Set_cbbOrientation"},       {&cbbPrintColor_, "Agent_Set_cbbPrintColor"},
        {&cbbPrintProject_, "Agent_Set_cbbPrintProject"},     {&cbbPreviewPixels_, "Agent_Set_cbbPreviewPixels"}};
    // Each list's items are the language's comma text split apart. An item's position is what the
    // settings store, so the order of that text fixes the stored values.
    for (const auto& [list, key] : lists) list->SetItems(SplitCommaText(Text(key)));
    defaultPictureText_ = Text("Agent_Set_DefaultPictureName");
    rbLocalIME_.SetText(CaptionOr("Agent_Set_rbLocalIME", "\xCA\xB9\xD3\xC3\xB1\xBE\xB5\xD8\xCA\xE4\xC8\xEB\xB7\xA8"));
    rbServerIME_.SetText(
        CaptionOr("Agent_Set_rbServerIME", "\xCA\xB9\xD3\xC3\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xE4\xC8\xEB\xB7\xA8"));
}

// ---- files ----

void TfrmSetting::Form::ShowPicture(Edit& box, std::string_view stored) {
    box.SetText(PictureBoxText(stored, defaultPictureText_));
}

// LoadIni throws on a failed read, which makes Build fail through ShowModeless.
void TfrmSetting::Form::LoadClientSettings() {
    TClientSettings s;
    ReadClientSettings(LoadIni(farmsIni_), defaultPictureText_, s);
    // Kept so that ClientFromControls can write back values that no list item shows.
    loadedClient_ = s;
    editLoginGraph_.SetText(s.loginGraph);
    editDesktopGraph_.SetText(s.desktopGraph);
    // Setting the tray list here must not switch the mode: no handler runs.
    cmbTaskTray_.SetSelection(s.taskTray);
    cmbColorScheme_.SetSelection(s.colorScheme);
    // The stored scheme is applied at once, just as picking it in the list would.
    if (const int scheme = ColorSchemeForItem(s.colorScheme); scheme && host_.setColorScheme)
        host_.setColorScheme(scheme);
    // The default-farm box shows the program's current farm rather than an ini value, and its hint
    // is that farm's address.
    editDefaultFarm_.SetText(CurrentFarm.FarmName.view());
    defaultFarmHint_ = FarmHint(CurrentFarm);
    chbAutoLogin_.SetChecked(s.autoLogin);
    // The auto-start box reflects the registry, not the ini.
    chbAutoStart_.SetChecked(IsAutoStart());
    chbAutoShowBoard_.SetChecked(s.autoShowBoard);
}

TClientSettings TfrmSetting::Form::ClientFromControls() const {
    TClientSettings s;
    s.loginGraph = editLoginGraph_.GetText();
    s.desktopGraph = editDesktopGraph_.GetText();
    // Through ListValue, a list showing no item keeps the loaded value. A stored value beyond the
    // items is thus written back unchanged.
    s.colorScheme = ListValue(cmbColorScheme_.Selection(), loadedClient_.colorScheme);
    s.taskTray = ListValue(cmbTaskTray_.Selection(), loadedClient_.taskTray);
    s.defaultFarmName = editDefaultFarm_.GetText();
    s.defaultFarmHint = defaultFarmHint_;
    s.autoLogin = chbAutoLogin_.IsChecked();
    s.autoStart = chbAutoStart_.IsChecked();
    s.autoShowBoard = chbAutoShowBoard_.IsChecked();
    return s;
}

// Read, change and write back, so keys of Farms.ini that WriteClientSettings does not touch
// survive.
void TfrmSetting::Form::SaveClientSettings() {
    IniFile farms = LoadIni(farmsIni_);
    const TClientSettings s = ClientFromControls();
    WriteClientSettings(farms, s, defaultPictureText_);
    SaveIni(farms, farmsIni_);
    // The files are written first: a refused Run value must not cost the user the other settings.
    const AutoStartStep step = AutoStartStepFor(s.autoStart, IsAutoStart());
    // AutoStartStepFor compares the wanted state with the registry's. When they already agree no
    // registry call is made and done is true.
    const bool done = step == AutoStartStep::None || (step == AutoStartStep::Set ? SetAutoStart() : RemoveAutoStart());
    if (!done) {
        // GetLastError is read at once, before other calls can change it. Zero is reported as
        // access denied. The box is then reset to what the registry really holds.
        const DWORD error = GetLastError();
        chbAutoStart_.SetChecked(IsAutoStart());
        ShowError(SystemErrorText(error ? error : ERROR_ACCESS_DENIED));
    }
}

void TfrmSetting::Form::LoadLocalProperty() {
    // loadedLocal_ keeps the read values for ListValue and for colorFollowsList, which only a list
    // pick or an import sets.
    loadedLocal_ = ReadLocalProperty(LoadIni(KelClientIni()));
    ShowLocalProperty(loadedLocal_);
}

// Both radios of each pair are set explicitly, since SetChecked here acts like no click.
void TfrmSetting::Form::ShowLocalProperty(const TLocalProperty& p) {
    cmbClientWinColors_.SetSelection(p.winColors);
    chbMapUSB_.SetChecked(p.mapUSB);
    chbMapCOM_.SetChecked(p.mapCOM);
    chbMapDisk_.SetChecked(p.mapDisk);
    chbMapSound_.SetChecked(p.mapSound);
    chbMapPrinter_.SetChecked(p.mapPrinter);
    chbSavePrinter_.SetChecked(p.savePrinter);
    chbMapTray_.SetChecked(p.mapTray);
    chbMapDDE_.SetChecked(p.mapDDE);
    chbMapClipboard_.SetChecked(p.mapClipboard);
    rbServerIME_.SetChecked(p.serverIME);
    rbLocalIME_.SetChecked(!p.serverIME);
    cmbConversionCode_.SetSelection(p.codeConversion);
    rbtnHardFingerprints_.SetChecked(p.hardFingerprint);
    rbtnSoftFingerprints_.SetChecked(!p.hardFingerprint);
}

// Fields that the list boxes show no item for come from loadedLocal_. colorFollowsList is not a
// control and is carried over as it stands.
TLocalProperty TfrmSetting::Form::LocalFromControls() const {
    TLocalProperty p;
    p.winColors = ListValue(cmbClientWinColors_.Selection(), loadedLocal_.winColors);
    p.mapUSB = chbMapUSB_.IsChecked();
    p.mapCOM = chbMapCOM_.IsChecked();
    p.mapDisk = chbMapDisk_.IsChecked();
    p.mapSound = chbMapSound_.IsChecked();
    p.mapPrinter = chbMapPrinter_.IsChecked();
    p.savePrinter = chbSavePrinter_.IsChecked();
    p.mapTray = chbMapTray_.IsChecked();
    p.mapDDE = chbMapDDE_.IsChecked();
    p.mapClipboard = chbMapClipboard_.IsChecked();
    p.serverIME = rbServerIME_.IsChecked();
    p.codeConversion = ListValue(cmbConversionCode_.Selection(), loadedLocal_.codeConversion);
    p.hardFingerprint = rbtnHardFingerprints_.IsChecked();
    p.colorFollowsList = loadedLocal_.colorFollowsList;
    return p;
}

void TfrmSetting::Form::SaveLocalProperty() {
    IniFile ini = LoadIni(KelClientIni());
    WriteLocalProperty(ini, LocalFromControls());
    SaveIni(ini, KelClientIni());
}

// Text that does not parse counts as 0, as it does in IntegerOf.
double TfrmSetting::Form::DecimalOf(const NumberEdit& edit) {
    return ParseDecimal(edit.NormalisedText()).value_or(0);
}

int TfrmSetting::Form::IntegerOf(const NumberEdit& edit) {
    return IniFile::ParseInteger(edit.NormalisedText()).value_or(0);
}

// FillPrinterList runs first so that printers_ and offsets_ exist before a printer is selected.
void TfrmSetting::Form::LoadPrintSettings() {
    const IniFile ini = LoadIni(KelClientIni());
    FillPrinterList();
    const TPrintSettings s = ReadPrintSettings(ini);
    loadedPrint_ = s;
    paperName_ = s.paperName;
    rbtnPrintPDF_.SetChecked(s.printPdf);
    rbtnPrintLocalPrinter_.SetChecked(!s.printPdf);
    // An empty or unlisted stored name selects entry 0, the default-printer item.
    // DefaultPrintChange then shows that entry's offsets and papers. With lastPrinter_ still
    // empty, it stores nothing back.
    const int entry = FindEntry(printers_, s.printerName);
    if (!printers_.empty()) {
        cmbDefaultPrint_.SetSelection(entry >= 0 && !s.printerName.empty() ? entry : 0);
        DefaultPrintChange();
    }
    rbtnAutoSelectPaper_.SetChecked(!s.specifiesPaper);
    rbtnSpecifiesThePaper_.SetChecked(s.specifiesPaper);
    cbbOrientation_.SetSelection(s.orientation);
    cbbPrintColor_.SetSelection(s.printColor);
    // SetSelection runs no handler, so enablement is brought in line by hand here and at the end.
    PrintColorChange();
    seColorMin_.SetText(std::to_string(s.colorMin));
    seColorMax_.SetText(std::to_string(s.colorMax));
    cbbPrintProject_.SetSelection(s.printProject);  // no preset is applied
    cbbPreviewPixels_.SetSelection(s.previewPixels);
    chbContinusPrint_.SetChecked(s.continusPrint);
    sePageCount_.SetText(std::to_string(s.pageCount));
    seSpliteMM_.SetText(FormatDecimal(s.spliteMM));
    chbAutoOffset_.SetChecked(s.autoOffset);
    // Run last so that they see the final state of the radios and the continuous-print box.
    PrintPdfChange();
    SpecifiesThePaperChange();
}

TPrintSettings TfrmSetting::Form::PrintFromControls() const {
    TPrintSettings s;
    s.printPdf = rbtnPrintPDF_.IsChecked();
    const int entry = cmbDefaultPrint_.Selection();
    // Entry 0, the default-printer item, and no selection both store an empty name, so the
    // language's item text is never saved as a printer.
    s.printerName = entry > 0 ? cmbDefaultPrint_.ItemText(entry) : std::string();
    s.specifiesPaper = rbtnSpecifiesThePaper_.IsChecked();
    s.paperName = cmbDefaultPaper_.Selection() >= 0 ? cmbDefaultPaper_.ItemText(cmbDefaultPaper_.Selection()) : "";
    s.orientation = ListValue(cbbOrientation_.Selection(), loadedPrint_.orientation);
    s.printColor = ListValue(cbbPrintColor_.Selection(), loadedPrint_.printColor);
    s.colorMin = IntegerOf(seColorMin_);
    s.colorMax = IntegerOf(seColorMax_);
    s.printProject = ListValue(cbbPrintProject_.Selection(), loadedPrint_.printProject);
    s.previewPixels = ListValue(cbbPreviewPixels_.Selection(), loadedPrint_.previewPixels);
    s.continusPrint = chbContinusPrint_.IsChecked();
    s.pageCount = IntegerOf(sePageCount_);
    s.spliteMM = DecimalOf(seSpliteMM_);
    s.autoOffset = chbAutoOffset_.IsChecked();
    return s;
}

void TfrmSetting::Form::SavePrintSettings() {
    IniFile ini = LoadIni(KelClientIni());
    WritePrintSettings(ini, PrintFromControls());
    SaveIni(ini, KelClientIni());
}

// The X/Y boxes reach offsets_ only on a printer change, so they are stored under the shown
// printer first. With no printers, Offset.ini is left untouched.
void TfrmSetting::Form::SaveOffsets() {
    const int entry = cmbDefaultPrint_.Selection();
    if (entry >= 0 && entry < static_cast<int>(offsets_.size()))
        offsets_[entry] = {DecimalOf(edtXPos_), DecimalOf(edtYPos_)};
    if (printers_.empty()) return;
    IniFile ini = LoadIni(OffsetIni());
    WriteOffsets(ini, printers_, offsets_);
    SaveIni(ini, OffsetIni());
}

// Order: Farms.ini with the Run value, the print and local parts of KelClient.ini, then
// Offset.ini. A throw stops the rest, and what was written before stays written.
void TfrmSetting::Form::SaveAll() {
    SaveClientSettings();
    SavePrintSettings();
    SaveLocalProperty();
    SaveOffsets();
}

// ---- printing ----

void TfrmSetting::Form::FillPrinterList() {
    // printers_ and offsets_ are always cleared together. With no printer installed the list is
    // empty, and FillPaperList then returns without touching the papers.
    const std::vector<InstalledPrinter> installed = Spooler().Installed();
    printers_.clear();
    offsets_.clear();
    if (installed.empty()) {
        cmbDefaultPrint_.SetItems({});
        return;
    }
    std::vector<std::string> patterns;
    LoadExcludePrintList(LoadIni(KelClientIni()), patterns);
    // The system's own lower-casing knows the code page's double-byte characters.
    const TPrinterExclusion exclusion(patterns, [](std::string_view text) {
        std::string lower(text);
        if (!lower.empty()) CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
        return lower;
    });
    // Entry 0 is the language's default-printer text. The listed printers follow, with excluded
    // ones left out by ListedPrinters.
    printers_.push_back(Text("Agent_Set_DefaultPrinter"));
    for (std::string& name : ListedPrinters(installed, exclusion)) printers_.push_back(std::move(name));
    // Offsets are read for the same names in the same order, so offsets_[i] belongs to
    // printers_[i].
    offsets_ = ReadOffsets(LoadIni(OffsetIni()), printers_);
    cmbDefaultPrint_.SetItems(printers_);
}

// Example: the boxes show printer A and the user picks B. A's entry takes the boxes, then B's
// offsets appear and lastPrinter_ becomes B. An A no longer listed stores nothing.
void TfrmSetting::Form::DefaultPrintChange() {
    const int last = FindEntry(printers_, lastPrinter_);
    if (!lastPrinter_.empty() && last >= 0 && last < static_cast<int>(offsets_.size()))
        offsets_[last] = {DecimalOf(edtXPos_), DecimalOf(edtYPos_)};
    const int entry = cmbDefaultPrint_.Selection();
    if (entry >= 0 && entry < static_cast<int>(offsets_.size())) {
        edtXPos_.SetText(FormatDecimal(offsets_[entry].X));
        edtYPos_.SetText(FormatDecimal(offsets_[entry].Y));
    }
    lastPrinter_ = entry >= 0 ? cmbDefaultPrint_.ItemText(entry) : std::string();
    FillPaperList();
}

void TfrmSetting::Form::FillPaperList() {
    // With at most the default item and no printer, the paper list keeps what it held.
    if (printers_.size() < 2) return;
    const int entry = cmbDefaultPrint_.Selection();
    std::string device;
    std::vector<InstalledPrinter> installed = Spooler().Installed();
    // Entry 0 or no selection means the system's default printer. Otherwise the installed printer
    // of the same name, matched without regard to case; the last match wins.
    if (entry <= 0) {
        device = Spooler().DefaultPrinter();
    } else {
        for (const InstalledPrinter& p : installed)
            if (SameText(p.name, printers_[static_cast<std::size_t>(entry)])) device = p.name;
    }
    std::string driver, port;
    for (const InstalledPrinter& p : installed)
        if (SameText(p.name, device)) ResolvePrinterNames(p, driver, port);
    int deviceModePaper = 0;
    // An empty device gives an empty paper list. The Papers call also reports the device mode's
    // paper, which PaperSelection weighs with the stored paper name.
    papers_ = device.empty() ? std::vector<PrinterPaper>{} : Spooler().Papers(device, port, deviceModePaper);
    std::vector<std::string> names;
    for (const PrinterPaper& paper : papers_) names.push_back(paper.name);
    cmbDefaultPaper_.SetItems(names);
    // A negative result leaves the list with no selection.
    const int selected = PaperSelection(papers_, deviceModePaper, paperName_);
    if (selected >= 0) cmbDefaultPaper_.SetSelection(selected);
}

// Adds a uniquely named user form to the printer, refills the papers and reports whether the new
// form shows up among them. Entry 0 tests the system default printer. The open is tried with
// administer-and-use rights first, then with default rights; if both fail, or there is no device,
// nothing is shown.
void TfrmSetting::Form::TestPrinter() {
    const int entry = cmbDefaultPrint_.Selection();
    if (entry < 0) return;
    std::string device = entry == 0 ? Spooler().DefaultPrinter() : cmbDefaultPrint_.ItemText(entry);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE};
    if (device.empty() || !OpenPrinterA(device.data(), &printer, &access)) {
        if (device.empty() || !OpenPrinterA(device.data(), &printer, nullptr)) return;
    }
    // A name that a paper of the printer already has would test nothing and
    // would make the clean-up delete the user's own form.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The random number ranges over 0 to 99 and is one input to TestFormName, which also sees the
    // printer's current papers.
    const std::string form = TestFormName(papers_, static_cast<unsigned>(std::rand() % 100));
    bool accepted = false;
    {
        // The form leaves the print server before the result box waits for
        // the user, and also when a step fails; the printer is closed.
        struct TestForm {
            HANDLE printer;
            // Refers to form, which is declared before test and so outlives its destructor.
            const std::string& name;
            bool added = false;
            ~TestForm() {
                if (added) Spooler().DeleteUserForm(printer, name);
                ClosePrinter(printer);
            }
        } test{printer, form};
        // An empty name adds nothing and the test cannot be accepted. The check below counts only
        // a form that was really added.
        test.added = !form.empty() && Spooler().AddUserForm(printer, form);
        FillPaperList();
        for (int i = 0; i < cmbDefaultPaper_.Count(); ++i)
            if (test.added && SameText(cmbDefaultPaper_.ItemText(i), form)) accepted = true;
    }
    // Refilled after the form is gone, so the list no longer shows the test form while the result
    // box is open.
    FillPaperList();
    ShowMessageBox(hwnd_, Text(accepted ? "Agent_Set_TestPrinterResult1" : "Agent_Set_TestPrinterResult2"),
                   Text("Agent_Set_TestPrinter"), accepted ? MB_ICONINFORMATION : MB_ICONEXCLAMATION);
}

void TfrmSetting::Form::PrintPdfChange() {
    // Label 15 and the preview list take part only when printing to PDF.
    const bool pdf = rbtnPrintPDF_.IsChecked();
    labels_[14].SetEnabled(pdf);
    cbbPreviewPixels_.SetEnabled(pdf);
}

// For an automatic paper, continuous printing is unchecked and its boxes are disabled. For a
// chosen paper, those boxes follow the continuous-print box.
void TfrmSetting::Form::SpecifiesThePaperChange() {
    const bool specified = rbtnSpecifiesThePaper_.IsChecked();
    cmbDefaultPaper_.SetEnabled(specified);
    chbContinusPrint_.SetEnabled(specified);
    if (specified) {
        ContinusPrintChange();
        return;
    }
    chbContinusPrint_.SetChecked(false);
    for (Wnd* w : std::initializer_list<Wnd*>{&labels_[15], &sePageCount_, &labels_[16], &seSpliteMM_, &labels_[17]})
        w->SetEnabled(false);
}

void TfrmSetting::Form::ContinusPrintChange() {
    const bool on = chbContinusPrint_.IsChecked();
    for (Wnd* w : std::initializer_list<Wnd*>{&labels_[15], &sePageCount_, &labels_[16], &seSpliteMM_, &labels_[17]})
        w->SetEnabled(on);
}

void TfrmSetting::Form::PrintColorChange() {
    // List item 0 disables the colour bounds and their labels; any other item enables them.
    const bool on = cbbPrintColor_.Selection() != 0;
    for (Wnd* w : std::initializer_list<Wnd*>{&labels_[10], &labels_[11], &labels_[12], &seColorMin_, &seColorMax_})
        w->SetEnabled(on);
}

void TfrmSetting::Form::PrintProjectChange() {
    // An item without a preset changes nothing. A preset sets the colour item and both bounds, and
    // enablement is redone by hand because SetSelection runs no handler.
    const std::optional<PrintPreset> preset = PresetOf(cbbPrintProject_.Selection());
    if (!preset) return;
    cbbPrintColor_.SetSelection(preset->printColor);
    PrintColorChange();
    seColorMin_.SetText(std::to_string(preset->colorMin));
    seColorMax_.SetText(std::to_string(preset->colorMax));
}

// ---- pages ----

void TfrmSetting::Form::SelectPage(int page) {
    // An out-of-range page is ignored. Every panel starts open, then the page's own panels take
    // their default open state.
    if (page < 0 || page >= SettingPageCount) return;
    page_ = page;
    expanded_.fill(true);
    for (const PagePanel& p : PanelsOfPage(page)) expanded_[static_cast<std::size_t>(p.panel)] = p.expanded;
    Relayout();
}

void TfrmSetting::Form::ToggleFlip(FlipPanel panel) {
    auto& open = expanded_[static_cast<std::size_t>(panel)];
    open = !open;
    Relayout();
}

void TfrmSetting::Form::Relayout() {
    // Open heights come from the layout. Every panel is hidden, then StackPanels places those of
    // the page, each keeping its layout x and width.
    std::vector<PagePanel> panels = PanelsOfPage(page_);
    for (PagePanel& p : panels) p.expanded = expanded_[static_cast<std::size_t>(p.panel)];
    std::array<int, FlipPanelCount> heights{};
    for (int i = 0; i < FlipPanelCount; ++i) heights[i] = layout_.At(IDC_SET_FPNL_STYLE + i).height;
    for (FlipPanelWnd& panel : fpnl_) panel.SetVisible(false);
    for (const PanelPlace& place : StackPanels(panels, heights, kFlipHeader)) {
        FlipPanelWnd& panel = fpnl_[static_cast<std::size_t>(place.panel)];
        const LayoutEntry& entry = layout_.At(IDC_SET_FPNL_STYLE + static_cast<int>(place.panel));
        panel.SetBounds(entry.x, place.top, entry.width, place.height);
        panel.SetVisible(true);
    }
    // BM_SETSTATE shows the current page's bar button pushed and releases the others.
    for (int i = 0; i < SettingPageCount; ++i)
        SendMessageA(barItems_[i].Handle(), BM_SETSTATE, i == page_ ? TRUE : FALSE, 0);
}

// ---- handlers ----

void TfrmSetting::Form::ShowError(const std::string& text) {
    // Shown over this dialog with the language's error title.
    ShowMessageBox(hwnd_, text, Text("Agent_ErrorTip"), MB_ICONERROR);
}

bool TfrmSetting::Form::SaveOrShowError() {
    // True only when all four saves ran. Any exception, from a file or the Run value, becomes an
    // error box.
    try {
        SaveAll();
        return true;
    } catch (const std::exception& e) {
        // Whatever was written stays written; the dialog stays open so that
        // nothing typed is lost and OK can try again.
        ShowError(e.what());
        return false;
    }
}

void TfrmSetting::Form::Ok() {
    // The dialog closes only after a successful save. DestroyLater lets the window go once the
    // running handler has returned.
    if (!SaveOrShowError()) return;
    result_ = IDOK;
    DestroyLater();
}

void TfrmSetting::Form::Cancel() {
    // Only the previewed scheme is undone. Files an import already saved stay as they are.
    if (host_.setColorScheme && oldColorScheme_) host_.setColorScheme(oldColorScheme_);
    result_ = IDCANCEL;
    DestroyLater();
}

void TfrmSetting::Form::BrowsePicture(Edit& box, bool loginPicture) {
    std::string path;
    // The file dialog reopens until an accepted picture is picked or the user cancels. path keeps
    // the last pick so each reopen starts there. Closing() stops the loop if the dialog went away
    // meanwhile.
    for (;;) {
        if (!RunFileDialog(hwnd_, false, kPictureFilter, nullptr, path) || Closing()) return;
        if (IsAcceptedPictureFile(path)) break;
    }
    box.SetText(path);
    // A preview runs only for the picture whose screen is showing: the login picture while the
    // login panel is visible, the desktop picture while it is not.
    const bool loginShown = host_.loginPanelVisible && host_.loginPanelVisible();
    // The box keeps the name: the file may be readable once the user fixes it.
    if (loginPicture == loginShown && host_.previewPicture && !host_.previewPicture(path))
        ShowError("The picture \"" + path + "\" cannot be shown: it is no readable JPEG or bitmap picture.");
}

void TfrmSetting::Form::ChooseDefaultFarm() {
    // Without a chooser nothing happens. A cancelled choice, or a dialog closed while choosing,
    // leaves the box and hint as they were.
    if (!host_.chooseFarm) return;
    const std::optional<TFarm> farm = host_.chooseFarm(hwnd_);
    if (!farm || Closing()) return;
    editDefaultFarm_.SetText(farm->FarmName.view());
    defaultFarmHint_ = FarmHint(*farm);
}

void TfrmSetting::Form::Export() {
    // Gathers what the controls show now, plus the farms the store can give back, into one
    // document. A write or export failure throws to Guarded and no success box appears.
    std::string path;
    if (!RunFileDialog(hwnd_, true, kXmlFilter, "xml", path) || Closing()) return;
    TSettingDocument d;
    std::vector<std::string> skipped;
    // Farms that cannot be exported come back in skipped and are named in the success message.
    d.farms = ExportableFarms(FarmStoreOf(host_.dataFolder), skipped);
    const TClientSettings c = ClientFromControls();
    d.loginGraph = c.loginGraph;
    d.desktopGraph = c.desktopGraph;
    d.colorScheme = c.colorScheme;
    d.taskTray = c.taskTray;
    // The default farm written is the program's current farm, not the one picked in the box.
    d.defaultFarmAddress = FarmHint(CurrentFarm);
    d.defaultFarmNode = FarmElementName(CurrentFarm);
    d.autoLogin = c.autoLogin;
    d.autoStart = c.autoStart;
    d.autoShowBoard = c.autoShowBoard;
    d.printLocal = rbtnPrintLocalPrinter_.IsChecked();
    const int entry = cmbDefaultPrint_.Selection();
    d.printer = entry >= 0 ? cmbDefaultPrint_.ItemText(entry) : std::string();
    // The X/Y boxes are stored under the shown printer first, since they reach offsets_ only on a
    // printer change.
    if (entry >= 0 && entry < static_cast<int>(offsets_.size()))
        offsets_[entry] = {DecimalOf(edtXPos_), DecimalOf(edtYPos_)};
    // Each offset goes out with its printer's name, entry 0 included, so an import on another
    // computer matches by name rather than by position.
    for (std::size_t i = 0; i < printers_.size() && i < offsets_.size(); ++i)
        d.offsets.push_back({printers_[i], offsets_[i]});
    d.autoSelectPaper = rbtnAutoSelectPaper_.IsChecked();
    d.paperName = cmbDefaultPaper_.Selection() >= 0 ? cmbDefaultPaper_.ItemText(cmbDefaultPaper_.Selection()) : "";
    d.local = LocalFromControls();
    // Written beside the target and put in its place once whole: a failed
    // write leaves an earlier export as it was.
    if (!WriteFileReplacing(path, ExportSettings(d, GetACP()))) throw std::runtime_error("Cannot write " + path);
    std::string done = Text("Agent_Set_ConfigSaveSuccess");
    if (!skipped.empty()) {
        std::string list;
        // The skipped addresses are joined with ", " and put into the language's pattern.
        for (const std::string& address : skipped) list += (list.empty() ? "" : ", ") + address;
        done += "\r\n\r\n" + FormatTextPattern(Text("Agent_Set_ConfigSaveSkipped"), {list});
    }
    ShowMessageBox(hwnd_, done, Text("Agent_Set_fpnlSaveLoad"), skipped.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

void TfrmSetting::Form::Import() {
    // The whole document is read and checked before anything changes. Then farms are saved, the
    // controls take the imported values, and SaveAll writes them; a failure at that last step
    // leaves the controls showing the import so OK can retry.
    std::string path;
    if (!RunFileDialog(hwnd_, false, kXmlFilter, "xml", path) || Closing()) return;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The stream's state after the copy tells whether the file could be read. A failed read throws
    // to Guarded.
    if (!in) throw std::runtime_error("Cannot read " + path);
    TSettingDocument d;
    std::string error;
    switch (ImportSettings(bytes.str(), GetACP(), d, error)) {
    case ImportResult::Ok:
        break;
    // A wrong root is reported without detail. The other failures add the reader's error text.
    case ImportResult::WrongRoot:
        ShowMessageBox(hwnd_, Text("Agent_Set_ConfigLoadFail"), Text("Agent_Set_fpnlSaveLoad"), MB_ICONERROR);
        return;
    case ImportResult::NotWellFormed:
    case ImportResult::BadContent:
        ShowMessageBox(hwnd_, Text("Agent_Set_ConfigLoadFail") + "\r\n" + error, Text("Agent_Set_fpnlSaveLoad"),
                       MB_ICONERROR);
        return;
    }
    // The farms go into the store before any control changes.
    const std::vector<TFarm> saved = SaveImportedFarms(FarmStoreOf(host_.dataFolder), d);

    // A picture name is opened at every view change: only a local picture file is taken.
    editLoginGraph_.SetText(ImportedPictureText(d.loginGraph, defaultPictureText_, IsRemoteDrive));
    editDesktopGraph_.SetText(ImportedPictureText(d.desktopGraph, defaultPictureText_, IsRemoteDrive));
    // The imported scheme is previewed now. oldColorScheme_ follows it only after the save below
    // succeeds.
    cmbColorScheme_.SetSelection(d.colorScheme);
    if (const int scheme = ColorSchemeForItem(d.colorScheme); scheme && host_.setColorScheme)
        host_.setColorScheme(scheme);
    // SetSelection runs no handler, so the tray mode is applied by hand.
    cmbTaskTray_.SetSelection(d.taskTray);
    if (host_.applyTaskTrayMode) host_.applyTaskTrayMode();
    chbAutoLogin_.SetChecked(d.autoLogin);
    chbAutoStart_.SetChecked(d.autoStart);
    chbAutoShowBoard_.SetChecked(d.autoShowBoard);

    // The desktop of a logged-on farm keeps its farm; the import names the next logon's.
    const TFarm chosen = ImportedDefaultFarm(d, saved);
    // Without a loggedOn callback, or while no farm is logged on, the imported default becomes the
    // current farm. The box shows it in either case.
    if (!(host_.loggedOn && host_.loggedOn())) {
        CurrentFarm = chosen;
        // From here on the main window must not keep showing the farm before:
        // whatever fails below, it reloads the farm its files now name.
        importApplied_ = true;
    }
    editDefaultFarm_.SetText(chosen.FarmName.view());
    defaultFarmHint_ = FarmHint(chosen);

    rbtnPrintLocalPrinter_.SetChecked(d.printLocal);
    rbtnPrintPDF_.SetChecked(!d.printLocal);
    // All offsets are cleared, then each named one goes to its printer here. Entry 0 is excluded
    // by the entry > 0 test, so the default item keeps zero offsets. Example: "P1" at entry 2 sets
    // offsets_[2].
    for (TPrintOffset& o : offsets_) o = {};
    for (const NamedOffset& o : d.offsets) {
        const int entry = FindEntry(printers_, o.name);
        if (entry > 0 && entry < static_cast<int>(offsets_.size())) offsets_[entry] = o.offset;
    }
    if (!printers_.empty()) {
        const int entry = FindEntry(printers_, d.printer);
        // An unknown printer selects entry 0. offsets_ runs beside printers_, so shown indexes
        // both.
        cmbDefaultPrint_.SetSelection(entry >= 0 ? entry : 0);
        const int shown = cmbDefaultPrint_.Selection();
        edtXPos_.SetText(FormatDecimal(offsets_[shown].X));
        edtYPos_.SetText(FormatDecimal(offsets_[shown].Y));
        // The boxes now stand for the selected printer: the next change of
        // printer stores them there, and the papers are that printer's.
        lastPrinter_ = printers_[static_cast<std::size_t>(shown)];
        FillPaperList();
    }
    rbtnAutoSelectPaper_.SetChecked(d.autoSelectPaper);
    rbtnSpecifiesThePaper_.SetChecked(!d.autoSelectPaper);
    // The first paper whose name matches without regard to case is selected, else item 0.
    int paper = -1;
    for (int i = 0; i < cmbDefaultPaper_.Count(); ++i)
        if (paper < 0 && SameText(cmbDefaultPaper_.ItemText(i), d.paperName)) paper = i;
    cmbDefaultPaper_.SetSelection(paper >= 0 ? paper : 0);
    SpecifiesThePaperChange();
    PrintPdfChange();

    // The file does not carry the code conversion: the box keeps its item.
    TLocalProperty local = d.local;
    // LocalFromControls still reads the controls as they were, so the code conversion keeps its
    // current item.
    local.codeConversion = LocalFromControls().codeConversion;
    // An imported colour setting that differs from the list's current one sets colorFollowsList,
    // as a user's pick in the list would.
    if (local.winColors != LocalFromControls().winColors) loadedLocal_.colorFollowsList = true;
    loadedLocal_.winColors = local.winColors;
    ShowLocalProperty(local);

    // On a failed save, importApplied_ stays as the farm step left it and no success box appears.
    if (!SaveOrShowError()) return;
    importApplied_ = true;
    // Saved now: Cancel goes back to the imported scheme, not to the one before.
    if (const int scheme = ColorSchemeForItem(d.colorScheme)) oldColorScheme_ = scheme;
    ShowMessageBox(hwnd_, Text("Agent_Set_ConfigLoadSuccess"), Text("Agent_Set_fpnlSaveLoad"), MB_ICONINFORMATION);
}

// ---- messages ----

bool TfrmSetting::Form::OnClose() {
    // Closing by the window's close command is a Cancel. Returning true reports the message as
    // handled.
    Cancel();
    return true;
}

bool TfrmSetting::Form::OnCommand(int id, int code, HWND control) {
    // IDOK and IDCANCEL also arrive from Enter and Escape through IsDialogMessageA in
    // RunModalLoop.
    if (id == IDOK) {
        Guarded("btnOK", [this] { Ok(); });
        return true;
    }
    if (id == IDCANCEL) {
        Guarded("btnCancel", [this] { Cancel(); });
        return true;
    }
    return false;
}

LRESULT TfrmSetting::Form::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // The whole background is painted here, title included, and 1 reports it as erased. Each brush
    // is deleted right after use, and the previous font is selected back.
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(hwnd_, &client);
        auto dc = reinterpret_cast<HDC>(wParam);
        HBRUSH back = CreateSolidBrush(kDialogBack);
        FillRect(dc, &client, back);
        DeleteObject(back);
        RECT header{0, 0, client.right, kHeaderSize};
        HBRUSH strip = CreateSolidBrush(RGB(0, 64, 128));
        FillRect(dc, &header, strip);
        DeleteObject(strip);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, fonts_.HeaderFont());
        RECT caption{8, 0, client.right - 30, kHeaderSize};
        const std::string title = GetText();
        DrawTextA(dc, title.c_str(), static_cast<int>(title.size()), &caption, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        SelectObject(dc, old);
        return 1;
    }
    case WM_LBUTTONDOWN:
        // A press in the title strip releases capture and sends the window a system command
        // instead of reaching any control.
        if (static_cast<short>(HIWORD(lParam)) < kHeaderSize) {
            ReleaseCapture();
            SendMessageA(hwnd_, WM_SYSCOMMAND, 0xF012, 0);
            return 0;
        }
        break;
    case WM_DESTROY:
        // Leaves the modeless-dialog list. A result of IDCANCEL is set when none was, so
        // RunModalLoop stops.
        RemoveModelessDialog(hwnd_);
        if (!result_) result_ = IDCANCEL;
        break;
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}

void TfrmSetting::Form::RunModalLoop() {
    // The ThreadWindowsDisabled is held in an optional so that it ends before the final pump, not
    // at the end of the function.
    std::optional<ThreadWindowsDisabled> others(std::in_place, hwnd_);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
    MSG msg;
    // The loop ends on a result, on the window's end, or on WM_QUIT. WM_QUIT is posted again, so
    // an outer loop still sees it.
    while (hwnd_ && IsWindow(hwnd_) && !result_) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // IsDialogMessageA gives Tab moves, Enter as IDOK and Escape as IDCANCEL.
        if (IsDialogMessageA(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    others.reset();
    // The window goes once the handler that closed it has returned.
    PumpMessages();
}

TfrmSetting::TfrmSetting(SettingHost host) : form_(std::make_unique<Form>(std::move(host))) {}
TfrmSetting::~TfrmSetting() {
    // Destroys the window only if it still exists, e.g. when TfrmSetting goes away while the
    // dialog is shown modeless.
    if (form_ && form_->Handle()) form_->Destroy();
}

INT_PTR TfrmSetting::ShowModal() {
    // -1 means the dialog could not be built. A result still zero after the loop counts as
    // IDCANCEL.
    if (!ShowModeless()) return -1;
    form_->RunModalLoop();
    return form_->Result() ? form_->Result() : IDCANCEL;
}

HWND TfrmSetting::ShowModeless() {
    try {
        // Any exception from Build is reported under this label, and a window already made is
        // destroyed, so nothing half-built stays.
        if (!form_->Build()) return nullptr;
    } catch (...) {
        ReportCurrentException("creating the settings dialog");
        if (form_->Handle()) form_->Destroy();
        return nullptr;
    }
    ShowWindow(form_->Handle(), SW_SHOWNORMAL);
    return form_->Handle();
}

INT_PTR TfrmSetting::Result() const { return form_->Result(); }

bool TfrmSetting::ImportApplied() const { return form_->ImportApplied(); }
