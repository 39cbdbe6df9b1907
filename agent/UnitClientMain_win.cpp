// The main window on Win32: the form, its panels and controls, the tray icon,
// the menus and the logon wiring. The decisions come from UnitClientMain.h and
// UnitLogin.h; this file only puts them on windows.
#include "UnitClientMain.h"

#include "ClockLabel.h"
#include "Controls.h"
#include "Dialog.h"
#include "FlatButton.h"
#include "FormLayout.h"
#include "LanguageFont_win.h"
#include "ImageFile.h"
#include "IniFile.h"
#include "KelAgentRes.h"
#include "LanguageStyle.h"
#include "Menu.h"
#include "Panel.h"
#include "ProgramFolder.h"
#include "SessionManager.h"
#include "TrayIcon.h"
#include "UnitAppAutoSetup.h"
#include "UnitAppProperty.h"
#include "UnitAppShortcuts.h"
#include "UnitAppsManager.h"
#include "UnitBoard.h"
#include "UnitFarm.h"
#include "UnitFarmForm.h"
#include "UnitLocalFileExt.h"
#include "UnitLogin.h"
#include "UnitProxyClient.h"
#include "UnitRePWD.h"
#include "UnitThumb.h"
#include "UnitSetting.h"
#include "UnitVersion.h"
#include "Wnd.h"
#include "ZnHideForm.h"
#include "uFmSuspend.h"
#include "unitCommon.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Text(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

// Whether the control is switched on, even while the main window is hidden.
bool Shown(const Wnd& control) {
    // Reads WS_VISIBLE from the style rather than calling IsWindowVisible, because IsWindowVisible
    // is false for every child while the main window itself is hidden. A control that was never
    // created counts as not shown.
    return control.Handle() && (GetWindowLongPtrA(control.Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Loads a named icon resource from the executable at a square size and returns null when it is
// absent. The caller owns the icon and must destroy it, which is why CreateControls and
// CreateSideForms keep their glyphs in glyphs_.
HICON LoadGlyph(const char* name, int size) {
    return static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_ICON, size, size, 0));
}

// An empty result means the app-data folder is unknown. Callers then skip reading or writing the
// farms ini, and ApplyLanguage falls back to its defaults.
std::string FarmsIniPath() {
    const std::string folder = GetAppDataDir();
    return folder.empty() ? std::string() : folder + "Farms.ini";
}

// Accelerator and menu command ids: one per action.
constexpr int kActionCommandBase = 40000;

// FormShow runs after the window has become visible, so that its message boxes
// and the auto-logon see a shown window.
constexpr UINT WM_FORM_SHOWN = WM_APP + 50;

// The colour and width of the stripe that the start menu's onDrawItem paints over the left edge of
// each item.
constexpr COLORREF kStartStripe = RGB(0, 0, 255);
constexpr int kStartStripeWidth = 20;

// The logon's use of the farm store: a store that cannot write does not undo a
// logon the farm accepted; it is reported and the logon goes on. A logon
// writes twice, and a folder that refused the first write is reported once.
class Win32FarmStore : public FarmStoreSink {
public:
    // The parent window of the data-folder error box. Login sets it before every logon.
    HWND owner = nullptr;

    // Stores whether this write was refused. A refusal here keeps the SetAutoFarm write that
    // follows in the same logon from showing a second error box.
    void SaveFarm(const TFarm& farm) override {
        reported_ = Write([&] { ::SaveFarm(farm); }, "saving the farm");
    }
    void SetAutoFarm(const std::string& farmAddress, bool autoLogin) override {
        // The return value is ignored. Clearing reported_ afterwards means the next logon reports
        // a refused folder afresh.
        Write([&] { ::SetAutoFarm(farmAddress, autoLogin); }, "saving the auto-logon farm");
        reported_ = false;
    }

private:
    // True when the data folder refused the write.
    bool Write(const std::function<void()>& write, const char* where) {
        // A DataFolderWriteError shows the error box unless this logon already showed it, and
        // returns true. Any other exception is reported under `where` and returns false. In every
        // case the exception stops here, so the logon goes on.
        try {
            write();
        } catch (const DataFolderWriteError&) {
            if (!reported_) ShowDataFolderError(owner);
            return true;
        } catch (...) {
            ReportCurrentException(where);
        }
        return false;
    }

    bool reported_ = false;
};

// The farm manager, or none once the user has been told that the data folder
// refused the default farm that a first start writes as the manager opens.
std::optional<TfrmFarm> OpenFarmManager(HWND owner) {
    try {
        // The dialog is constructed in place, inside the try, because its constructor may write
        // the default farm. Only DataFolderWriteError is caught here; any other exception reaches
        // the caller.
        return std::optional<TfrmFarm>(std::in_place, owner);
    } catch (const DataFolderWriteError&) {
        ShowDataFolderError(owner);
        return std::nullopt;
    }
}

}  // namespace

// The real window behind TfrmClientMain. It owns every control, menu, timer and side form, keeps
// the view and window-mode state, and routes buttons, menus, accelerators and timers through
// Execute.
class TfrmClientMain::Form : public Wnd {
public:
    Form() = default;
    ~Form() override;
    void SetOnExit(std::function<void()> onExit) { onExit_ = std::move(onExit); }

    bool Build(bool startHidden);
    HACCEL Accelerators() const { return accelerators_; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnClose() override;

private:
    // ---- building ----
    void CreateControls();
    HWND PlaceParent(int parentId) const;
    void Place(ControlArgs& args, int id) const;
    void CreateMenus();
    void CreateAccelerators();
    void ApplyLanguage();
    void BindMenuItem(MenuItem& item, ActionId id);

    // ---- actions ----
    void Execute(ActionId id);
    void Run(ActionId id);
    void SyncActions();
    void SyncMenus();

    void FormShow();
    void LogonView();
    void DesktopView();
    void ApplyGeometry();
    void SetInfoVisible(bool visible);
    void ShowWin();
    void HideWin();
    void MaxOrRestore();
    void OpenStartMenu();
    void PopupStartMenuAt(POINT screen);
    void ToggleSpeedBar();
    void ManageFarms();
    void Login();
    void RefreshFromPanel();
    void AfterFarmLogon();
    // The page strip's button shows while the top folder fills two pages or more.
    void ShowPageButton();
    void StopLoginAnimation();
    int ShowMessage(const LogonMessage& message, UINT buttons);
    void PopupApplicationMenu(TVULApplication& item, POINT screen);
    void ReleaseAll();
    // ---- thumbnails, board and docking ----
    void CreateSideForms();
    void ShowThumbs();
    void ShowBoard();
    void OnDockChanged(TDockPos position);
    void SetAutoDock(bool on);
    struct DockPaused {
        explicit DockPaused(Form& form);
        ~DockPaused();
        DockPaused(const DockPaused&) = delete;
        DockPaused& operator=(const DockPaused&) = delete;
        Form& form_;
    };
    void RunSetting();
    // False when a named picture could not be loaded (none is shown then).
    bool ShowWallpaper(const std::string& path);
    void SetColorScheme(int scheme);
    void DesktopBackgroundChanged();

    // ---- painting ----
    void PaintLayers(HDC dc);

    // The enabled and checked marks of every action. Execute refuses disabled actions, and
    // SyncActions and SyncMenus copy the marks onto the controls and menu items.
    TActionStates states_;
    WindowMode mode_ = WindowMode::Normal;
    MainView view_ = MainView::Logon;
    // The window rectangle saved just before maximising. Restoring uses only its left and top,
    // with the fixed normal size.
    RECT beforeMaximised_{};
    // The desktop picture's rectangle in client coordinates, from the last ApplyGeometry. Painting
    // and the mouse hit tests in WndProc use it.
    FormRect desktopRect_{};
    // The area last handed to the apps manager. ApplyGeometry compares against it, so the icons
    // are laid out again only when the area really changes.
    FormRect appsArea_{};
    // Right-clicking the desktop opens the desktop menu only while this is true. Login sets it at
    // its end, and LogonView clears it.
    bool desktopAutoPopup_ = false;
    // Mirrors ClientSet/SpdFrm in the farms ini. It chooses the caption of the floating bar's
    // switch.
    bool speedBarShown_ = true;
    // True between CreateSessionObjects and FreeSessionObjects, so ReleaseAll frees them once and
    // only if they were made.
    bool sessionObjects_ = false;
    // Guards ReleaseAll, which runs from WM_DESTROY and again from the destructor.
    bool released_ = false;
    // Set once Exit has been asked for. The logon reads it through windowClosing and before
    // offering the password dialog.
    bool closing_ = false;
    int colorScheme_ = ColorSchemeBlue;
    std::function<void()> onExit_;

    LanguageFonts fonts_;
    HACCEL accelerators_ = nullptr;
    HICON appIcon_ = nullptr;
    HICON appIconLarge_ = nullptr;
    // Small icons loaded for buttons and side forms. They are owned here and destroyed in the
    // destructor.
    std::vector<HICON> glyphs_;
    HICON folderIcon_ = nullptr;
    HICON overlayIcon_ = nullptr;
    HBITMAP frame_ = nullptr;
    HBITMAP wallpaper_ = nullptr;
    std::string programFolder_;
    FormLayout layout_;
    MainPlaces places_;

    // Normal-size window buttons on the frame.
    FlatButton sbtnMin1_, sbtnMax1_, sbtnClose1_;

    Panel pnlLogin_;
    Label lbFarm_, lbUser_, lbPassword_;
    Edit editFarm_, editUser_, editPassword_;
    FlatButton btnFarm_;
    CheckBox chbAutoLogin_;
    Label bevel1_;
    AnimatedPicture gifLogin_;
    Button btnLogin_, btnExit_;
    FlatButton sbtnSetting_, sbtnMin2_, sbtnMax2_, sbtnClose2_;

    Panel pnlTask_;
    GlyphButton btnStart_;
    FlatButton sbtnHome_, sbtnRefresh_, sbtnThumb_, sbtnMin3_, sbtnMax3_, sbtnClose3_;
    ClockLabel clock_;

    Panel pnlInfo_;
    Label image1_, lbInfo_;
    FlatButton sbtnCloseInfo_;

    Menu pmnStart_, pmnDesktop_, pmnApplication_;
    MenuItem* miShowWin_ = nullptr;
    MenuItem* miPrograms_ = nullptr;
    MenuItem* mniSspdfm_ = nullptr;
    MenuItem* miAppExecute_ = nullptr;
    MenuItem* miAppDesktopLink_ = nullptr;
    MenuItem* miAppProperty_ = nullptr;
    MenuItem* miAppAutoSetup_ = nullptr;
    // Each menu item that follows an action, with that action. SyncMenus copies the action's
    // caption, enabled mark and checked mark into the item.
    std::vector<std::pair<MenuItem*, ActionId>> menuBindings_;
    // The flat buttons whose tooltip says what their action does.
    std::vector<std::pair<FlatButton*, ActionId>> actionTips_;

    TrayIcon tray_;
    std::unique_ptr<TAppsManager> apps_;
    std::unique_ptr<TFmSuspend> bar_;
    std::unique_ptr<TZnHideFormHook> dock_;
    TfrmThumb thumb_;
    TfrmBoard board_;
    Timer timerInfo_;
    Timer tmrAutoLogin_;
    Win32FarmStore store_;
};

TfrmClientMain::Form::~Form() {
    // ReleaseAll comes first, so the icons, the session objects and the exit callback go before
    // the icons and bitmaps the form drew with.
    ReleaseAll();
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    for (HICON glyph : glyphs_) DestroyIcon(glyph);
    if (appIcon_) DestroyIcon(appIcon_);
    if (appIconLarge_) DestroyIcon(appIconLarge_);
    if (folderIcon_) DestroyIcon(folderIcon_);
    if (overlayIcon_) DestroyIcon(overlayIcon_);
    if (frame_) DeleteObject(frame_);
    if (wallpaper_) DeleteObject(wallpaper_);
}

// FormDestroy: the desktop's icons go before the session objects whose list they show.
void TfrmClientMain::Form::ReleaseAll() {
    // Runs once, whichever of WM_DESTROY and the destructor comes first.
    if (released_) return;
    released_ = true;
    // std::exchange empties onExit_ before the call, so the callback cannot run twice even if it
    // re-enters. Guarded reports anything it throws, and the release goes on.
    if (onExit_) Guarded("exit", [this] { std::exchange(onExit_, nullptr)(); });
    timerInfo_.Stop();
    tmrAutoLogin_.Stop();
    // The docking hook, the apps manager with its icons and the floating bar go before
    // FreeSessionObjects, matching the order stated above.
    dock_.reset();
    apps_.reset();
    bar_.reset();
    tray_.Hide();
    if (sessionObjects_) {
        sessionObjects_ = false;
        FreeSessionObjects();
    }
}

// The order of steps matters. The layout and places come first because Place reads layout_.
// Controls come before menus, and menus before ApplyLanguage, which writes the application menu's
// items. The apps manager comes after CreateMenus because it takes miPrograms_. Any exception goes
// on to TfrmClientMain::Create.
bool TfrmClientMain::Form::Build(bool startHidden) {
    programFolder_ = ProgramFolder();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Both calls throw std::runtime_error when the layout resource or one of its places is
    // missing.
    layout_ = LoadMainLayout(instance);
    places_ = MainPlacesFrom(layout_);
    appIcon_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_KELAGENT), IMAGE_ICON, 16, 16, 0));
    appIconLarge_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_KELAGENT), IMAGE_ICON, 32, 32, 0));
    frame_ = static_cast<HBITMAP>(LoadImageA(instance, "FRAME", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    folderIcon_ = LoadGlyph("FOLDER", 32);
    overlayIcon_ = LoadGlyph("OVERLAY", 32);

    // Starts in normal mode at the right edge of the primary screen, at the fixed normal size.
    const FormRect bounds = NormalWindowBounds(GetSystemMetrics(SM_CXSCREEN));
    Wnd::CreateArgs args;
    args.title = "frmClientMain";
    args.style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    // The tray icon stands in for the taskbar button.
    args.exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    args.x = bounds.left;
    args.y = bounds.top;
    args.width = bounds.width;
    args.height = bounds.height;
    args.icon = appIconLarge_;
    // A failed Create returns false instead of throwing, and nothing after it has been made yet.
    if (!Create(args)) return false;
    // Tab, Enter and the default button work as in a dialog.
    AddModelessDialog(hwnd_);

    CreateControls();
    CreateMenus();
    CreateAccelerators();
    // The information popup hides itself five seconds after each showing.
    timerInfo_.SetInterval(5000);
    timerInfo_.onTick = [this] { SetInfoVisible(false); };
    tmrAutoLogin_.SetInterval(AutoLoginDelayMs);
    // The timer stops itself first, so FormShow, which starts the logon when it finds the timer
    // still running, cannot start a second one.
    tmrAutoLogin_.onTick = [this] {
        tmrAutoLogin_.Stop();
        BeginAutoLogon(CurrentFarm);
        Execute(ActionId::actLogin);
    };

    // FormCreate 1-3: texts, the tray icon with the application icon, the colour scheme.
    ApplyLanguage();
    // The tray icon starts hidden, with the logged-out hint. ApplyTaskTrayMode later decides
    // whether it shows.
    TrayIcon::CreateArgs trayArgs;
    trayArgs.icon = appIcon_;
    trayArgs.tip = Text("Agent_TrayLogout");
    trayArgs.visible = false;
    tray_.Create(trayArgs);
    // Only a right click opens the start menu at the pointer. Left clicks do nothing, and a double
    // click shows the window.
    tray_.onClick = [this](MouseButton button, POINT pos) {
        if (button == MouseButton::Right) PopupStartMenuAt(pos);
    };
    tray_.onDoubleClick = [this](MouseButton, POINT) { Execute(ActionId::actShowWin); };
    SetColorScheme(GetColorScheme());

    // 5: the apps manager over the desktop picture.
    AppsLaunchServices services;
    // These services throw when there is no farm connection or session list, instead of
    // dereferencing a null object.
    services.getApplication = [](TKELFile& kel, std::string& msgId, std::string& msgDesc) {
        if (!ProxyClient) throw std::runtime_error("no farm connection");
        return ProxyClient->GetApplication(CurrentFarm, kel, msgId, msgDesc);
    };
    services.openApplication = [](const TKELFile& kel) {
        if (!SessionList) throw std::runtime_error("no session list");
        SessionList->OpenApplication(kel);
    };
    services.setDefaultAppId = [](const std::string& appId) { CurrentFarm.DefaultAppID = appId; };
    services.programFolder = programFolder_;
    services.farmFolder = [] { return FarmFolderOf(CurrentFarm); };
    apps_ = std::make_unique<TAppsManager>(hwnd_, FarmsIniPath(), std::move(services));
    // The window has not been resized yet, so the normal client size stands in for the client
    // rectangle. ApplyGeometry later uses the real one.
    desktopRect_ = DesktopPictureRect(places_, mode_, view_, NormalWidth, NormalHeight);
    appsArea_ = AppsAreaRect(places_, mode_, NormalWidth, NormalHeight);
    apps_->SetArea(RECT{appsArea_.left, appsArea_.top, appsArea_.Right(), appsArea_.Bottom()});
    if (folderIcon_) apps_->SetFolderIcon(folderIcon_);
    if (overlayIcon_) apps_->SetOverlayIcon(overlayIcon_);
    apps_->SetMenu(miPrograms_);
    apps_->SetFont(fonts_.Font());
    DesktopBackgroundChanged();
    apps_->onIconMenu = [this](TVULApplication& item, POINT screen) { PopupApplicationMenu(item, screen); };

    // 6: the stored arrangement and sort key.
    states_.CheckInGroup(ArrangementAction(apps_->Layout()));
    states_.CheckInGroup(SortAction(apps_->SortBy()));

    // 7-8.
    CreateSessionObjects();
    // The flag is set only after CreateSessionObjects has returned, so a throw there leaves
    // nothing for ReleaseAll to free.
    sessionObjects_ = true;
    LoadAutoFarm(CurrentFarm);
    // With an auto-logon farm, the logon waits for the timer or for the first showing, and the
    // logon panel is not filled here. Otherwise the logon view is set up at once.
    if (StartsAutoLogonTimer(CurrentFarm))
        tmrAutoLogin_.Start();
    else
        LogonView();

    // 9: the notification-area mode.
    ApplyTaskTrayMode(hwnd_, false, [this] { tray_.Show(); });

    // 10: docking at the screen's edges.
    dock_ = std::make_unique<TZnHideFormHook>(hwnd_);
    // The dock reports each change of position, which switches stay-on-top in OnDockChanged.
    // Auto-docking starts on because the window starts in normal mode.
    dock_->Dock().DockEvent = [this](TDockPos position) { OnDockChanged(position); };
    dock_->Dock().SetAutoDock(true);

    // 11: the rounded window at the top right.
    SetRegion(CreateRoundRectRgn(0, 0, NormalWidth, NormalHeight, CornerEllipse, CornerEllipse));
    SyncActions();

    // 12: the floating traffic bar under this window.
    RECT placed{};
    // The floating bar is placed from this window's actual screen rectangle, after docking may
    // have moved it.
    GetWindowRect(hwnd_, &placed);
    TFmSuspend::CreateArgs barArgs;
    barArgs.mainTop = placed.top;
    barArgs.mainHeight = placed.bottom - placed.top;
    barArgs.farmsIni = FarmsIniPath();
    barArgs.host.showMainWindow = [this] { Execute(ActionId::actShowWin); };
    barArgs.host.popupStartMenu = [this](POINT screen) { PopupStartMenuAt(screen); };
    bar_ = std::make_unique<TFmSuspend>();
    // A bar that cannot be made is dropped. ToggleSpeedBar and the other users check bar_ for
    // null.
    if (!bar_->Create(barArgs)) bar_.reset();

    CreateSideForms();

    // 13.
    if (!startHidden) {
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        SetForegroundWindow(hwnd_);
    }
    return true;
}

// Maps a layout parent id to a window: 0 is the form itself, and the three panel ids are the
// panels. Any other id, or a panel not yet created, throws. This is why CreateControls makes each
// panel before the controls that sit in it.
HWND TfrmClientMain::Form::PlaceParent(int parentId) const {
    HWND parent = nullptr;
    switch (parentId) {
    case 0: parent = hwnd_; break;
    case IDC_PNL_LOGIN: parent = pnlLogin_.Handle(); break;
    case IDC_PNL_TASK: parent = pnlTask_.Handle(); break;
    case IDC_PNL_INFO: parent = pnlInfo_.Handle(); break;
    default: break;
    }
    if (!parent) throw std::runtime_error("layout: control " + std::to_string(parentId) + " holds no controls");
    return parent;
}

// Looks up the control's layout entry, then gives it its parent window and its designed position
// and size.
void TfrmClientMain::Form::Place(ControlArgs& args, int id) const {
    const LayoutEntry& entry = layout_.At(id);
    args.parent = PlaceParent(entry.parent);
    PlaceFromLayout(entry, args);
}

void TfrmClientMain::Form::CreateControls() {
    // Only icons that loaded are kept for destruction, and a missing glyph leaves the button
    // without one.
    auto glyph = [this](const char* name) {
        HICON icon = LoadGlyph(name, 16);
        if (icon) glyphs_.push_back(icon);
        return icon;
    };
    // Creates a flat button that runs an action. Its hint starts as the action's name, and
    // ApplyLanguage replaces it with the translated hint through actionTips_.
    auto flat = [&](FlatButton& button, int id, const char* glyphName, ActionId action, bool visible = true) {
        FlatButton::CreateArgs a;
        Place(a, id);
        a.visible = visible;
        a.glyph = glyph(glyphName);
        a.hint = ActionOf(action).name;
        button.Create(a);
        button.onClick = [this, action] { Execute(action); };
        actionTips_.emplace_back(&button, action);
    };
    auto label = [this](Label& control, int id, DWORD style = 0) {
        Label::CreateArgs a;
        Place(a, id);
        a.extraStyle = style;
        control.Create(a);
    };

    // These frame buttons show in normal mode. Their copies on the logon and task panels start
    // hidden, and MaxOrRestore swaps the two sets.
    flat(sbtnMin1_, IDC_SBTN_MIN1, "MIN", ActionId::actHideWin);
    flat(sbtnMax1_, IDC_SBTN_MAX1, "MAX", ActionId::actMaxOrRestor);
    flat(sbtnClose1_, IDC_SBTN_CLOSE1, "CLOSE", ActionId::actExit);

    // ---- logon panel ----
    Panel::CreateArgs pa;
    Place(pa, IDC_PNL_LOGIN);
    pa.headerHeight = LoginHeaderHeight;
    pnlLogin_.Create(pa);

    label(lbFarm_, IDC_LB_FARM);
    Edit::CreateArgs ea;
    Place(ea, IDC_EDIT_FARM);
    // The farm box is read-only. A farm is chosen only through the farm button's manager or the
    // settings dialog.
    ea.readOnly = true;
    ea.extraStyle = WS_BORDER | ES_AUTOHSCROLL;
    editFarm_.Create(ea);
    FlatButton::CreateArgs fa;
    Place(fa, IDC_BTN_FARM);
    fa.glyph = glyph("FARM");
    fa.hint = ActionOf(ActionId::actFarmManage).name;
    btnFarm_.Create(fa);
    btnFarm_.onClick = [this] { Execute(ActionId::actFarmManage); };

    label(lbUser_, IDC_LB_USER);
    // The user box starts from cleared arguments. The password box below reuses them, keeping the
    // 255-character limit, border and tab stop, and adds password mode.
    ea = {};
    Place(ea, IDC_EDIT_USER);
    ea.maxLength = 255;
    ea.extraStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    editUser_.Create(ea);

    label(lbPassword_, IDC_LB_PASSWORD);
    Place(ea, IDC_EDIT_PASSWORD);
    ea.password = true;
    editPassword_.Create(ea);
    // Sets the password character to '*' explicitly on the created box.
    SendMessageA(editPassword_.Handle(), EM_SETPASSWORDCHAR, '*', 0);

    CheckBox::CreateArgs ca;
    Place(ca, IDC_CHB_AUTOLOGIN);
    ca.visible = false;
    chbAutoLogin_.Create(ca);
    // Each toggle writes the current farm's address with the new state at once. Failures are
    // reported here and never reach the caller.
    chbAutoLogin_.onChanged = [](bool checked) {
        try {
            SetAutoFarm(FarmAddress(CurrentFarm), checked);
        } catch (...) {
            ReportCurrentException("auto-logon switch");
        }
    };

    // An etched line. While the logon animation plays, gifLogin_ takes its place, and
    // StopLoginAnimation swaps them back.
    label(bevel1_, IDC_BEVEL1, SS_ETCHEDHORZ);
    ControlArgs ga;
    Place(ga, IDC_GIF_LOGIN);
    ga.visible = false;
    gifLogin_.Create(ga);

    Button::CreateArgs ba;
    Place(ba, IDC_BTN_LOGIN);
    // The default button. Enter in the logon panel also reaches OnCommand as IDOK, which runs
    // actLogin.
    ba.isDefault = true;
    btnLogin_.Create(ba);
    btnLogin_.onClick = [this] { Execute(ActionId::actLogin); };
    ba = {};
    Place(ba, IDC_BTN_EXIT);
    btnExit_.Create(ba);
    btnExit_.onClick = [this] { Execute(ActionId::actExit); };

    // These four panel buttons start hidden and show only while the window is maximised.
    flat(sbtnSetting_, IDC_SBTN_SETTING, "SETTING", ActionId::actSetting, false);
    flat(sbtnMin2_, IDC_SBTN_MIN2, "MIN", ActionId::actHideWin, false);
    flat(sbtnMax2_, IDC_SBTN_MAX2, "MAX", ActionId::actMaxOrRestor, false);
    flat(sbtnClose2_, IDC_SBTN_CLOSE2, "CLOSE", ActionId::actExit, false);

    // ---- task panel ----
    pa = {};
    Place(pa, IDC_PNL_TASK);
    pa.visible = false;
    pnlTask_.Create(pa);
    GlyphButton::CreateArgs sa;
    Place(sa, IDC_BTN_START);
    sa.glyph = glyph("START");
    btnStart_.Create(sa);
    // The start button runs no action. It opens the start menu, and Guarded reports anything that
    // fails on the way.
    btnStart_.onClick = [this] { Guarded("start menu", [this] { OpenStartMenu(); }); };
    flat(sbtnHome_, IDC_SBTN_HOME, "HOME", ActionId::actHomeDir);
    flat(sbtnRefresh_, IDC_SBTN_REFRESH, "REFRESH", ActionId::actRefresh);
    flat(sbtnThumb_, IDC_SBTN_THUMB, "THUMB", ActionId::actThumb, false);
    flat(sbtnMin3_, IDC_SBTN_MIN3, "MIN", ActionId::actHideWin, false);
    flat(sbtnMax3_, IDC_SBTN_MAX3, "MAX", ActionId::actMaxOrRestor, false);
    flat(sbtnClose3_, IDC_SBTN_CLOSE3, "CLOSE", ActionId::actExit, false);
    Label::CreateArgs la;
    Place(la, IDC_CLOCK);
    clock_.Create(la);
    // The clock and the maximised window buttons keep their distance from the right edge.
    pnlTask_.onResize = [this](int width, int) {
        const int designWidth = layout_.At(IDC_PNL_TASK).width;
        const std::pair<Wnd*, int> anchored[] = {
            {&clock_, IDC_CLOCK}, {&sbtnClose3_, IDC_SBTN_CLOSE3}, {&sbtnMax3_, IDC_SBTN_MAX3}, {&sbtnMin3_, IDC_SBTN_MIN3}};
        for (const auto& [control, id] : anchored) {
            const LayoutEntry& entry = layout_.At(id);
            control->SetBounds(width - (designWidth - entry.x), entry.y, entry.width, entry.height);
        }
    };

    // ---- information popup ----
    pa = {};
    Place(pa, IDC_PNL_INFO);
    pa.visible = false;
    // The information popup has a 24-pixel caption strip.
    pa.headerHeight = 24;
    pnlInfo_.Create(pa);
    label(image1_, IDC_IMAGE1, SS_ICON);
    if (appIconLarge_) SendMessageA(image1_.Handle(), STM_SETICON, reinterpret_cast<WPARAM>(appIconLarge_), 0);
    label(lbInfo_, IDC_LB_INFO);
    FlatButton::CreateArgs ia;
    Place(ia, IDC_SBTN_CLOSE_INFO);
    ia.glyph = glyph("CLOSE");
    ia.hint = ActionOf(ActionId::actHideWin).name;
    sbtnCloseInfo_.Create(ia);
    // This button only hides the popup, which also stops the timer that would hide it.
    sbtnCloseInfo_.onClick = [this] { SetInfoVisible(false); };
}

// The item runs its action through Execute, so a disabled action does nothing even from a menu.
// SyncMenus refreshes the item from the action.
void TfrmClientMain::Form::BindMenuItem(MenuItem& item, ActionId id) {
    item.onClick = [this, id] { Execute(id); };
    menuBindings_.emplace_back(&item, id);
}

void TfrmClientMain::Form::CreateMenus() {
    // Items are created with empty text. SyncMenus fills in every bound item's caption before each
    // popup.
    MenuItem& show = pmnStart_.Add("");
    BindMenuItem(show, ActionId::actShowWin);
    show.isDefault = true;
    miShowWin_ = &show;
    // The apps manager receives this item in Build and fills it with the programs.
    miPrograms_ = &pmnStart_.Add("");
    BindMenuItem(*miPrograms_, ActionId::actAllProgram);
    pmnStart_.AddSeparator();
    for (ActionId id : {ActionId::actFarmManage, ActionId::actSetting, ActionId::actLocalFileExt, ActionId::actBoard,
                        ActionId::actSspdfm}) {
        MenuItem& item = pmnStart_.Add("");
        BindMenuItem(item, id);
        if (id == ActionId::actSspdfm) mniSspdfm_ = &item;
    }
    pmnStart_.AddSeparator();
    BindMenuItem(pmnStart_.Add(""), ActionId::actLogout);
    BindMenuItem(pmnStart_.Add(""), ActionId::actExit);
    // Owner-drawn: each item is drawn the default way, and then the stripe is filled over its left
    // 20 pixels.
    pmnStart_.onDrawItem = [](const MenuItem& item, const DRAWITEMSTRUCT& draw) {
        Menu::DrawItemDefault(item, draw);
        RECT stripe = draw.rcItem;
        stripe.right = stripe.left + kStartStripeWidth;
        HBRUSH brush = CreateSolidBrush(kStartStripe);
        FillRect(draw.hDC, &stripe, brush);
        DeleteObject(brush);
    };

    Menu& arrange = pmnDesktop_.AddSubMenu("");
    // AddSubMenu returns the submenu, so the item that opens it is found as the last item of the
    // desktop menu. It is bound only for its caption: actIconList runs nothing.
    menuBindings_.emplace_back(&pmnDesktop_.Item(pmnDesktop_.Count() - 1), ActionId::actIconList);
    // Radio items are checked through CheckInGroup, which keeps one sort key and one arrangement
    // marked.
    auto radio = [&](ActionId id) {
        MenuItem& item = arrange.Add("");
        item.radio = true;
        BindMenuItem(item, id);
    };
    radio(ActionId::actListByID);
    radio(ActionId::actListByName);
    radio(ActionId::actListByType);
    arrange.AddSeparator();
    radio(ActionId::actListAtLeft);
    radio(ActionId::actListAtTop);
    radio(ActionId::actListAtRight);
    radio(ActionId::actListAtBottom);
    arrange.AddSeparator();
    radio(ActionId::actListAtNone);
    pmnDesktop_.AddSeparator();
    BindMenuItem(pmnDesktop_.Add(""), ActionId::actAllToDesktop);
    pmnDesktop_.AddSeparator();
    BindMenuItem(pmnDesktop_.Add(""), ActionId::actHomeDir);
    BindMenuItem(pmnDesktop_.Add(""), ActionId::actRefresh);
    pmnDesktop_.AddSeparator();
    BindMenuItem(pmnDesktop_.Add(""), ActionId::actFarmManage);
    BindMenuItem(pmnDesktop_.Add(""), ActionId::actSetting);

    // The application menu acts on the apps manager's selected icon, not on an action. With no
    // selection, each item does nothing.
    miAppExecute_ = &pmnApplication_.Add("", [this] {
        if (TVULApplication* selected = apps_ ? apps_->Selected() : nullptr) selected->Execute();
    });
    miAppExecute_->isDefault = true;
    pmnApplication_.AddSeparator();
    miAppDesktopLink_ = &pmnApplication_.Add("", [this] {
        if (TVULApplication* selected = apps_ ? apps_->Selected() : nullptr) apps_->CopyToDesktop(*selected);
    });
    pmnApplication_.AddSeparator();
    miAppProperty_ = &pmnApplication_.Add("", [this] {
        if (TVULApplication* selected = apps_ ? apps_->Selected() : nullptr) RunAppProperty(*selected, *apps_);
    });
    miAppAutoSetup_ = &pmnApplication_.Add("", [this] {
        if (TVULApplication* selected = apps_ ? apps_->Selected() : nullptr)
            ShowAppAutoSetup(hwnd_, selected->AppRecord());
    });
}

// Each action with a key gets an accelerator whose command is 40000 plus the action's index. For
// example, actRefresh, index 1, becomes 40001, and OnCommand maps it back. Upper-case letters
// serve directly as virtual-key codes.
void TfrmClientMain::Form::CreateAccelerators() {
    std::vector<ACCEL> table;
    for (const ActionDef& def : Actions()) {
        if (!def.shortcut.key) continue;
        ACCEL a{};
        a.fVirt = FVIRTKEY;
        if (def.shortcut.modifiers & ShortcutCtrl) a.fVirt |= FCONTROL;
        if (def.shortcut.modifiers & ShortcutAlt) a.fVirt |= FALT;
        a.key = static_cast<WORD>(def.shortcut.key);
        a.cmd = static_cast<WORD>(kActionCommandBase + static_cast<int>(def.id));
        table.push_back(a);
    }
    accelerators_ = CreateAcceleratorTableA(table.data(), static_cast<int>(table.size()));
}

// Must run after CreateMenus, because it writes through the application menu's item pointers.
void TfrmClientMain::Form::ApplyLanguage() {
    fonts_.ApplyToChildren(hwnd_);
    pnlLogin_.SetHeaderFont(fonts_.HeaderFont());
    pnlInfo_.SetHeaderFont(fonts_.HeaderFont());
    pnlLogin_.SetCaption(Text("Agent_LoginTitle"));
    lbFarm_.SetText(Text("Agent_FarmCaption"));
    lbUser_.SetText(Text("Agent_UserName"));
    lbPassword_.SetText(Text("Agent_Password"));
    chbAutoLogin_.SetText(Text("Agent_AutoLogin"));
    btnStart_.SetText(Text("Agent_BtnStart"));
    // Replaces each flat button's provisional hint with the action's translated hint.
    for (auto& [button, action] : actionTips_) button->SetTip(Text(ActionHintKey(action)));
    btnFarm_.SetTip(Text("Agent_btneFarmHint"));
    pnlInfo_.SetCaption(Text("Agent_pnlInfoCaption"));
    btnLogin_.SetText(Text(ActionCaptionKey(ActionId::actLogin)));
    btnExit_.SetText(Text(ActionCaptionKey(ActionId::actExit)));
    miAppExecute_->text = Text("Agent_miAppExecute");
    miAppDesktopLink_->text = Text("Agent_miAppDesktopLink");
    miAppProperty_->text = Text("Agent_miAppProperty");
    miAppAutoSetup_->text = Text("MenuAutoLogin");
    // A missing path or file leaves the default, true, so the switch then offers to hide the bar.
    IniFile farms;
    const std::string path = FarmsIniPath();
    if (!path.empty()) farms.LoadFromFile(path);
    speedBarShown_ = farms.ReadBool("ClientSet", "SpdFrm", true);
    SyncMenus();
}

// ---- actions ----

void TfrmClientMain::Form::Execute(ActionId id) {
    // A disabled action is ignored whichever way it came. Guarded reports a failure, and
    // SyncActions runs even after one.
    if (!states_.Enabled(id)) return;
    Guarded(ActionOf(id).name, [this, id] { Run(id); });
    SyncActions();
}

void TfrmClientMain::Form::Run(ActionId id) {
    switch (id) {
    // These two only carry a submenu and have nothing to run.
    case ActionId::actIconList:
    case ActionId::actAllProgram:
        break;
    case ActionId::actRefresh:
        RefreshFromPanel();
        break;
    case ActionId::actHomeDir:
        if (apps_) apps_->OpenFolder("");
        break;
    case ActionId::actLogout:
        LogonView();
        break;
    case ActionId::actExit:
        // Exit posts WM_CLOSE instead of closing directly, so the current handler returns first.
        PostMessageA(hwnd_, WM_CLOSE, 0, 0);
        break;
    case ActionId::actLogin:
        Login();
        break;
    case ActionId::actHideWin:
        HideWin();
        break;
    case ActionId::actShowWin:
        ShowWin();
        break;
    case ActionId::actListAtLeft:
    case ActionId::actListAtTop:
    case ActionId::actListAtRight:
    case ActionId::actListAtBottom:
    case ActionId::actListAtNone:
        // The mark moves even when there is no apps manager. ArrangementOf gives 0 to 4 for these
        // five actions.
        states_.CheckInGroup(id);
        if (apps_) apps_->Arrange(ArrangementOf(id), apps_->CurrentFolder());
        break;
    case ActionId::actListByName:
    case ActionId::actListByID:
    case ActionId::actListByType:
        states_.CheckInGroup(id);
        if (apps_) {
            // After sorting, LayoutKeep lays out the current folder again in the arrangement it
            // already has.
            apps_->Sort(SortKeyOf(id));
            apps_->Arrange(LayoutKeep, apps_->CurrentFolder());
        }
        break;
    case ActionId::actSspdfm:
        ToggleSpeedBar();
        break;
    case ActionId::actThumb:
        ShowThumbs();
        break;
    case ActionId::actBoard:
        ShowBoard();
        break;
    case ActionId::actMaxOrRestor:
        MaxOrRestore();
        break;
    case ActionId::actAllToDesktop:
        if (apps_) apps_->SendFolderToDesktop();
        break;
    case ActionId::actLocalFileExt:
        if (apps_)
            RunLocalFileExt(hwnd_, *apps_,
                            {CurrentFarm.FarmHost.str(), CurrentFarm.FarmPort, FarmFolderOf(CurrentFarm), programFolder_});
        break;
    case ActionId::actSetting:
        RunSetting();
        break;
    case ActionId::actFarmManage:
        ManageFarms();
        break;
    }
}

// Controls bound to an action follow its enabled state.
void TfrmClientMain::Form::SyncActions() {
    // Before the window exists, its controls do not either.
    if (!hwnd_) return;
    // Only these five controls follow their actions. The menus take their marks in SyncMenus.
    btnLogin_.SetEnabled(states_.Enabled(ActionId::actLogin));
    btnExit_.SetEnabled(states_.Enabled(ActionId::actExit));
    btnFarm_.SetEnabled(states_.Enabled(ActionId::actFarmManage));
    sbtnRefresh_.SetEnabled(states_.Enabled(ActionId::actRefresh));
    sbtnSetting_.SetEnabled(states_.Enabled(ActionId::actSetting));
}

void TfrmClientMain::Form::SyncMenus() {
    for (auto& [item, id] : menuBindings_) {
        std::string text = Text(ActionCaptionKey(id));
        // The floating bar's switch takes its caption from the bar's state instead of the action.
        // For example, a shown bar gives SspdfmCaptionKey(true).
        if (id == ActionId::actSspdfm) text = Text(SspdfmCaptionKey(speedBarShown_));
        item->text = text;
        item->enabled = states_.Enabled(id);
        item->checked = states_.Checked(id);
    }
}

// Runs after every showing, not only the first, so the password box regains focus. With no farm
// chosen, the farm box shows the no-farm text.
void TfrmClientMain::Form::FormShow() {
    if (view_ == MainView::Logon) {
        editPassword_.Focus();
        if (HasNoFarm(CurrentFarm.FarmName.view(), CurrentFarm.FarmHost.view(), CurrentFarm.FarmPort))
            editFarm_.SetText(Text("Agent_NoFarm"));
    }
    // An auto-logon still waiting for its timer starts as soon as the window shows. Stopping the
    // timer first keeps its tick from starting a second logon.
    if (tmrAutoLogin_.IsRunning()) {
        tmrAutoLogin_.Stop();
        BeginAutoLogon(CurrentFarm);
        Execute(ActionId::actLogin);
    }
}

// Returns everything to the logged-out state: the action marks, the tray hint, an empty desktop,
// the logon picture, boxes filled from the current farm, and an always emptied password.
void TfrmClientMain::Form::LogonView() {
    tray_.SetTip(TrayHint(false, Text("Agent_TrayLogout"), "", ""));
    states_.SetEnabled(ActionId::actLogout, false);
    states_.SetEnabled(ActionId::actLogin, true);
    states_.SetEnabled(ActionId::actAllProgram, false);
    states_.SetEnabled(ActionId::actBoard, false);
    states_.SetEnabled(ActionId::actLocalFileExt, false);
    StopLoginAnimation();
    if (apps_) apps_->Clear();
    ShowWallpaper(GetLoginWallPaper());
    const ::LogonView view = ShowLogonView(CurrentFarm);
    editFarm_.SetText(view.farmName);
    editUser_.SetText(view.user);
    chbAutoLogin_.SetChecked(view.autoLogin);
    editPassword_.SetText("");
    // The panels are swapped only on a change of view or when the logon panel is hidden. view_ is
    // set before ApplyGeometry, which reads it.
    if (view_ != MainView::Logon || !Shown(pnlLogin_)) {
        pnlTask_.SetVisible(false);
        SetInfoVisible(false);
        view_ = MainView::Logon;
        ApplyGeometry();
        pnlLogin_.SetVisible(true);
    }
    // The password label key and the user box's visibility depend on the current farm, as
    // ShowLogonView decides.
    lbPassword_.SetText(Text(view.passwordLabelKey));
    lbUser_.SetVisible(view.userVisible);
    editUser_.SetVisible(view.userVisible);
    desktopAutoPopup_ = false;
    SyncActions();
    // A hidden window takes no focus now. FormShow focuses the password box once the window shows.
    if (IsWindowVisible(hwnd_)) editPassword_.Focus();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// view_ changes before ApplyGeometry, because the desktop picture is shorter in the desktop view
// in normal mode.
void TfrmClientMain::Form::DesktopView() {
    StopLoginAnimation();
    pnlLogin_.SetVisible(false);
    view_ = MainView::Desktop;
    ApplyGeometry();
    pnlTask_.SetVisible(true);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Lays out the task panel, the information popup and the desktop picture from the real client size
// and the current mode and view.
void TfrmClientMain::Form::ApplyGeometry() {
    RECT client;
    GetClientRect(hwnd_, &client);
    const FormRect desktop = DesktopPictureRect(places_, mode_, view_, client.right, client.bottom);
    const FormRect task = TaskPanelRect(places_, mode_, client.right);
    const FormRect info = InfoPanelRect(places_, client.right, client.bottom);
    pnlTask_.SetBounds(task.left, task.top, task.width, task.height);
    pnlInfo_.SetBounds(info.left, info.top, info.width, info.height);
    desktopRect_ = desktop;
    const FormRect area = AppsAreaRect(places_, mode_, client.right, client.bottom);
    // The apps manager is given a new area only when it differs from the last one.
    if (!(area == appsArea_)) {
        appsArea_ = area;
        if (apps_) apps_->SetArea(RECT{area.left, area.top, area.Right(), area.Bottom()});
        // Pages come and go with the area: a logon made while maximised has
        // more to show once the window is restored.
        if (view_ == MainView::Desktop) ShowPageButton();
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TfrmClientMain::Form::SetInfoVisible(bool visible) {
    pnlInfo_.SetVisible(visible);
    if (visible) {
        // Raises the popup above its sibling controls without activating it, and starts the
        // five-second timer.
        SetWindowPos(pnlInfo_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        timerInfo_.Start();
    } else {
        timerInfo_.Stop();
    }
}

void TfrmClientMain::Form::ShowWin() {
    // SW_SHOWNORMAL also restores a minimised window.
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    // A maximised window is docked nowhere.
    if (dock_ && mode_ == WindowMode::Normal) {
        TZnHideForm& dock = dock_->Dock();
        if (dock.DockPos() != TDockPos::dpNone) {
            // Setting the current edge again slides the docked window into view.
            dock.SetDockPos(dock.DockPos(), true);
            // Still docked, it slides out again when the pointer leaves: under
            // other windows its strip would be out of the pointer's reach.
            OnDockChanged(dock.DockPos());
        } else {
            // An undocked window is checked against the screen's edges, where it may dock again.
            dock_->SnapCurrentBounds();
        }
    }
    SetForegroundWindow(hwnd_);
    if (view_ == MainView::Logon)
        editPassword_.Focus();
    else
        btnStart_.Focus();
}

void TfrmClientMain::Form::HideWin() {
    // With the tray icon shown, the window hides completely and the icon brings it back. Without
    // it, the window minimises instead.
    if (tray_.IsShown())
        ShowWindow(hwnd_, SW_HIDE);
    else
        ShowWindow(hwnd_, SW_MINIMIZE);
}

void TfrmClientMain::Form::MaxOrRestore() {
    // The current mode decides the direction: normal mode maximises, and maximised mode restores.
    const bool maximise = mode_ == WindowMode::Normal;
    sbtnMin1_.SetVisible(!maximise);
    sbtnMax1_.SetVisible(!maximise);
    sbtnClose1_.SetVisible(!maximise);
    for (FlatButton* button : {&sbtnMin2_, &sbtnMin3_, &sbtnMax2_, &sbtnMax3_, &sbtnClose2_, &sbtnClose3_})
        button->SetVisible(maximise);
    if (maximise) {
        mode_ = WindowMode::Maximised;
        // The window is undocked before its rectangle is saved, so restoring returns it to an
        // undocked place, where SnapCurrentBounds may dock it again.
        SetAutoDock(false);
        if (dock_) dock_->Dock().Undock();
        OnDockChanged(TDockPos::dpNone);
        GetWindowRect(hwnd_, &beforeMaximised_);
        RECT work{};
        // Uses the work area when the system provides one, else the full-screen size metrics.
        const bool haveWork = SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) != FALSE;
        const FormRect bounds =
            MaximisedBounds(haveWork, FormRect{work.left, work.top, work.right - work.left, work.bottom - work.top},
                            GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
        // A maximised window has square corners, so the rounded region goes.
        SetRegion(nullptr, false);
        SetWindowPos(hwnd_, nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        mode_ = WindowMode::Normal;
        // Left and top come from before maximising, with the fixed normal size, and the rounded
        // region is applied again.
        SetWindowPos(hwnd_, nullptr, beforeMaximised_.left, beforeMaximised_.top, NormalWidth, NormalHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SetRegion(CreateRoundRectRgn(0, 0, NormalWidth, NormalHeight, CornerEllipse, CornerEllipse), false);
        SetAutoDock(true);
        // Back where it was: docked again, and on top, when that is at an edge.
        if (dock_) dock_->SnapCurrentBounds();
    }
    ApplyGeometry();
    // The whole window and all its children are redrawn, because the frame layer and the desktop's
    // place have changed.
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// Opened from the start button on a visible window, so the Show item is hidden. The menu lines up
// with the task panel's left edge.
void TfrmClientMain::Form::OpenStartMenu() {
    POINT corner{0, 0};
    ClientToScreen(pnlTask_.Handle(), &corner);
    miShowWin_->visible = false;
    SyncMenus();
    // The menu's height is estimated as the item height times the item count, separators included:
    // 11 items, so 220 pixels when SM_CYMENU is 20.
    const int top = StartMenuTop(mode_, corner.y, places_.task.height, GetSystemMetrics(SM_CYMENU),
                                 static_cast<int>(pmnStart_.Count()));
    pmnStart_.Popup(hwnd_, corner.x, top);
}

void TfrmClientMain::Form::PopupStartMenuAt(POINT screen) {
    // Opened from the tray icon or the floating bar, where the window may be hidden, so Show is
    // offered.
    miShowWin_->visible = true;
    SyncMenus();
    // The window must be in the foreground for the popup menu to close when the user clicks
    // elsewhere.
    SetForegroundWindow(hwnd_);
    pmnStart_.Popup(hwnd_, screen.x, screen.y);
}

void TfrmClientMain::Form::ToggleSpeedBar() {
    // The new state is the opposite of the bar's actual visibility when the bar exists, else the
    // opposite of the stored flag.
    speedBarShown_ = bar_ ? !IsWindowVisible(bar_->Handle()) : !speedBarShown_;
    if (bar_) bar_->SetShown(speedBarShown_);
    const std::string path = FarmsIniPath();
    if (!path.empty()) {
        IniFile farms;
        farms.LoadFromFile(path);
        farms.WriteBool("ClientSet", "SpdFrm", speedBarShown_);
        // The bar has already changed by the time the save fails. The throw reaches Execute's
        // Guarded, which reports it.
        if (!farms.SaveToFile(path)) throw std::runtime_error("Cannot write " + path);
    }
    SyncMenus();
}

void TfrmClientMain::Form::ManageFarms() {
    // Disabled while the dialog is open, so the farm button cannot open a second one. Reenable's
    // destructor turns it back on on every return path.
    states_.SetEnabled(ActionId::actFarmManage, false);
    SyncActions();
    struct Reenable {
        TActionStates& states;
        ~Reenable() { states.SetEnabled(ActionId::actFarmManage, true); }
    } reenable{states_};
    // Auto-docking is paused for the dialog and restored when dockPaused goes out of scope.
    const DockPaused dockPaused(*this);
    std::optional<TfrmFarm> dialog = OpenFarmManager(hwnd_);
    if (!dialog) return;
    // Nobody is logged on: the farm chosen there is the one to log on to;
    // a cancelled dialog chose nothing.
    if (dialog->ShowModal() == IDOK && view_ == MainView::Logon) {
        CurrentFarm = dialog->GetSelectedFarm();
        LogonView();
    }
}

// Only a playing animation is stopped, and the bevel returns in its place.
void TfrmClientMain::Form::StopLoginAnimation() {
    if (Shown(gifLogin_)) {
        gifLogin_.Stop();
        gifLogin_.SetVisible(false);
        bevel1_.SetVisible(true);
    }
}

int TfrmClientMain::Form::ShowMessage(const LogonMessage& message, UINT buttons) {
    return ShowLogonMessage(hwnd_, message, buttons);
}

// The actions are marked logged-on before the logon runs, so the logon button stays disabled
// through the logon's message boxes. Each outcome sets them again.
void TfrmClientMain::Form::Login() {
    states_.SetEnabled(ActionId::actLogout, true);
    states_.SetEnabled(ActionId::actLogin, false);
    states_.SetEnabled(ActionId::actAllProgram, true);
    SyncActions();
    try {
        const std::string animation = programFolder_ + LoginAnimationFile;
        // The animation is optional. A missing or unreadable file leaves the bevel.
        if (FileExists(animation) && gifLogin_.Load(animation)) {
            bevel1_.SetVisible(false);
            gifLogin_.SetVisible(true);
            gifLogin_.Play();
            // Paints the animation before the logon blocks the message loop.
            UpdateWindow(hwnd_);
        }
        // Without a farm connection, the version check counts as unknown.
        const int versionCheck = ProxyClient ? CheckClientVersion(*ProxyClient, CurrentFarm) : ClientVersionUnknown;

        LogonServices services;
        services.platform = SystemLogonPlatform();
        services.farmLogon = [this](TFarm&, std::string& msgId, std::string& msgDesc) {
            // The icons show records of the list that the request replaces.
            if (apps_) apps_->Clear();
            return RefreshAppList(msgId, msgDesc);
        };
        store_.owner = hwnd_;
        // The store reports a refused data folder but lets the logon go on.
        services.store = &store_;
        services.programFolder = programFolder_;
        services.askYesNo = [this](const LogonMessage& question) {
            return ShowMessage(question, MB_YESNO) == IDYES;
        };
        // Lets RunLogin notice an Exit chosen while one of its boxes was open.
        services.windowClosing = [this] { return closing_; };
        services.autoShowBoard = [] { return IsAutoShowBoard(); };
        services.bulletinShow = [] { return static_cast<int>(ServerBulletinShow); };

        // The user box and the password box, exactly as typed.
        const TypedLogon typed{editUser_.GetText(), editPassword_.GetText()};
        const LoginReport report = RunLogin(CurrentFarm, typed, versionCheck, services);
        switch (report.outcome) {
        case LoginReport::Abandoned:
            // Returns at once, leaving the actions as Login set them and desktopAutoPopup_ as it
            // was.
            return;
        case LoginReport::Updating:
            if (report.message) ShowMessage(*report.message, MB_OK);
            // The download program starts before the window goes, so that the
            // user never sees nothing happen.
            if (report.download) StartDownloadProgram(*report.download);
            // The window closes once the download program has started.
            PostMessageA(hwnd_, WM_CLOSE, 0, 0);
            return;
        case LoginReport::TokenFailed:
            if (report.message) ShowMessage(*report.message, MB_OK);
            // The logon button works again. The panel is reloaded only when the report asks for
            // it.
            states_.SetEnabled(ActionId::actLogin, true);
            StopLoginAnimation();
            if (report.showLogonView) LogonView();
            return;
        case LoginReport::FarmRefused:
            if (report.message) ShowMessage(*report.message, MB_OK);
            // Exit chosen from the tray while the box waited: the program is
            // ending, and a password dialog would hold it open.
            if (closing_) return;
            // The password dialog comes before the panel is refilled.
            if (report.changePassword) ChangePasswordDialog(CurrentFarm, hwnd_);
            LogonView();
            break;
        case LoginReport::LoggedOn:
            AfterFarmLogon();
            chbAutoLogin_.SetChecked(report.autoLoginBox);
            // The board and file-extension actions are enabled only when the report allows them.
            // LogonView disables them again.
            if (report.enableBoard) states_.SetEnabled(ActionId::actBoard, true);
            if (report.enableLocalFileExt) states_.SetEnabled(ActionId::actLocalFileExt, true);
            if (report.openBoard) Execute(ActionId::actBoard);
            break;
        }
        // Reached after FarmRefused, unless the window is closing, and after LoggedOn.
        // Right-clicking the desktop now opens its menu.
        desktopAutoPopup_ = true;
    } catch (...) {
        // A logon that broke off must leave the panel usable again.
        ReportCurrentException("actLogin");
        // Any exception is reported, and the logon view resets the actions and the panels.
        LogonView();
    }
}

void TfrmClientMain::Form::RefreshFromPanel() {
    // Without a session list there is nothing to refresh. Otherwise the icons go before the list
    // they show is replaced.
    if (!SessionList) return;
    if (apps_) apps_->Clear();
    std::string msgId = "0", msgDesc;
    const int result = RefreshAppList(msgId, msgDesc);
    // A non-zero result is the farm's refusal. Its message shows, and the window returns to the
    // logon view.
    if (result != 0) {
        ShowMessage(FarmRefusalMessage(result, msgDesc), MB_OK);
        LogonView();
        return;
    }
    AfterFarmLogon();
}

void TfrmClientMain::Form::AfterFarmLogon() {
    // The tray hint shows the pattern filled with the current user.
    tray_.SetTip(TrayHint(true, "", Text("Agent_TrayLogin"), CurrentFarm.UserName.view()));
    CurrentFarm.LoginState = LoginLoggedOn;
    int applications = 0;
    if (apps_ && SessionList) {
        // Loads the session's application list and arranges the top folder. The count goes into
        // the popup: with 12 applications, the pattern is filled with 12.
        applications = apps_->Load(SessionList->AppList());
        apps_->Arrange(LayoutKeep, "");
    }
    lbInfo_.SetText(InfoText(Text("Agent_lbInfo"), applications));
    SetInfoVisible(true);
    // Swaps the logon picture for the desktop picture before the view changes.
    ShowWallpaper(GetWallPaper());
    if (view_ != MainView::Desktop) DesktopView();
    // Counted on the desktop the icons now lie on: a page counted before the
    // view changed could hide the way to the last icons.
    ShowPageButton();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TfrmClientMain::Form::ShowPageButton() {
    // Counts the top folder's pages. With 20 icons a page, 25 icons make 2 pages, which shows the
    // button.
    sbtnThumb_.SetVisible(apps_ && apps_->PageCount(std::string()) >= 2);
}

void TfrmClientMain::Form::PopupApplicationMenu(TVULApplication& item, POINT screen) {
    const TAppRecord& record = item.AppRecord();
    // Applications of type 2 cannot be copied to the desktop. The auto-setup item shows only when
    // IsAutoLogin is 1.
    miAppDesktopLink_->enabled = record.AppType != 2;
    miAppAutoSetup_->visible = record.IsAutoLogin == 1;
    pmnApplication_.Popup(hwnd_, screen.x, screen.y);
}

// ---- thumbnails, board and docking ----

// Both live for the whole run, hidden until used.
void TfrmClientMain::Form::CreateSideForms() {
    // One close glyph serves both side forms, and glyphs_ destroys it.
    HICON close = LoadGlyph("CLOSE", 16);
    if (close) glyphs_.push_back(close);
    thumb_.Create(hwnd_, close);
    // The board takes its font and caption only when it was made. ShowBoard checks its handle.
    if (board_.Create(hwnd_, close)) {
        board_.SetHeaderFont(fonts_.HeaderFont());
        board_.SetCaption(Text("Agent_actBoard"));
    }
}

void TfrmClientMain::Form::ShowThumbs() {
    // Nothing shows without a strip window or without a page.
    if (!apps_ || !thumb_.Handle()) return;
    const int pages = apps_->PageCount();
    if (pages < 1) return;
    // The chosen page is checked against the current page count, since the icons may change while
    // the strip stays open.
    thumb_.SetOnSelect([this](int page) {
        if (apps_ && page != apps_->CurrentPage() && page >= 0 && page < apps_->PageCount()) apps_->SetPage(page);
    });
    thumb_.ClearThumbs();
    for (int page = 0; page < pages; ++page) {
        HBITMAP bitmap = apps_->RenderPage(page);
        thumb_.AddThumb(bitmap);
        // Each rendered page is deleted right after AddThumb has been given it.
        if (bitmap) DeleteObject(bitmap);
    }
    RECT client;
    GetClientRect(hwnd_, &client);
    const FormRect task = TaskPanelRect(places_, mode_, client.right);
    // The strip opens above the task panel in normal mode and below it when maximised, where the
    // panel is at the top.
    const StripPlace place = mode_ == WindowMode::Maximised ? StripPlace::BelowTaskPanel : StripPlace::AboveTaskPanel;
    // Many pages scroll within the task panel's width rather than run out of the window.
    thumb_.SetViewWidth(task.width);
    thumb_.ShowAt(hwnd_, task.left, ThumbStripTop(place, task.top, task.height, thumb_.Height()));
    thumb_.Highlight(apps_->CurrentPage());
}

void TfrmClientMain::Form::ShowBoard() {
    const std::string address = BoardAddress(CurrentFarm);
    // Nothing happens without a board address for the farm or without a board window.
    if (address.empty() || !board_.Handle()) return;
    board_.Navigate(address);
    board_.Show();
}

// Stay-on-top only while docked, so that the slid-out strip stays reachable.
void TfrmClientMain::Form::OnDockChanged(TDockPos position) {
    // Topmost while docked at any edge, and not topmost once undocked.
    SetWindowPos(hwnd_, position != TDockPos::dpNone ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TfrmClientMain::Form::SetAutoDock(bool on) {
    if (dock_) dock_->Dock().SetAutoDock(on);
}

// A modal dialog over a docked window must not slide it away under the user;
// a maximised window stays undocked afterwards.
TfrmClientMain::Form::DockPaused::DockPaused(Form& form) : form_(form) { form_.SetAutoDock(false); }
// When the pause ends, auto-docking comes back on only in normal mode.
TfrmClientMain::Form::DockPaused::~DockPaused() { form_.SetAutoDock(form_.mode_ != WindowMode::Maximised); }

bool TfrmClientMain::Form::ShowWallpaper(const std::string& path) {
    // The old picture is freed first. An empty path or a missing file leaves no picture, so the
    // desktop colour shows.
    if (wallpaper_) {
        DeleteObject(wallpaper_);
        wallpaper_ = nullptr;
    }
    if (!path.empty() && FileExists(path)) wallpaper_ = LoadPictureFile(path);
    DesktopBackgroundChanged();
    // Example: "" returns true, since no picture was wanted. A path whose file is missing or
    // unreadable returns false.
    return path.empty() || wallpaper_;
}

void TfrmClientMain::Form::SetColorScheme(int scheme) {
    // The new scheme colours both panel headers, then the desktop background is redrawn.
    colorScheme_ = scheme;
    const SchemeColours colours = ColoursOfScheme(scheme);
    pnlLogin_.SetHeaderColors(colours.header, colours.headerText);
    pnlInfo_.SetHeaderColors(colours.header, colours.headerText);
    DesktopBackgroundChanged();
}

// The see-through controls hold copies of the background: they are painted
// again with it, and the icons' labels take a colour that reads on it.
void TfrmClientMain::Form::DesktopBackgroundChanged() {
    // Does nothing before the window exists.
    if (!hwnd_) return;
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // The apps manager receives the picture's mean colour, or the scheme's desktop colour when
    // there is no picture, to choose readable label colours.
    if (apps_) apps_->BackgroundChanged(wallpaper_ ? MeanColour(wallpaper_) : ColoursOfScheme(colorScheme_).desktop);
}

// actSetting: the dialog is modal for the whole program; what it stored takes effect on OK.
void TfrmClientMain::Form::RunSetting() {
    // Disabled while the dialog is open, and enabled again after it closes, whatever the result.
    states_.SetEnabled(ActionId::actSetting, false);
    SyncActions();
    SettingHost host;
    host.colorScheme = [this] { return colorScheme_; };
    host.setColorScheme = [this](int scheme) { SetColorScheme(scheme); };
    host.loginPanelVisible = [this] { return Shown(pnlLogin_); };
    host.previewPicture = [this](const std::string& path) { return ShowWallpaper(path); };
    // Passes whether the window is visible now, so the tray mode can take account of that.
    host.applyTaskTrayMode = [this] { ApplyTaskTrayMode(hwnd_, IsWindowVisible(hwnd_) != FALSE, [this] { tray_.Show(); }); };
    host.loggedOn = [this] { return view_ == MainView::Desktop; };
    // Returns nothing when the data folder refused the manager or the dialog was cancelled.
    host.chooseFarm = [](HWND owner) -> std::optional<TFarm> {
        std::optional<TfrmFarm> dialog = OpenFarmManager(owner);
        if (!dialog || dialog->ShowModal() != IDOK) return std::nullopt;
        return dialog->GetSelectedFarm();
    };
    TfrmSetting dialog(std::move(host));
    INT_PTR result = IDCANCEL;
    {
        // Auto-docking is paused only while the dialog is modal.
        const DockPaused dockPaused(*this);
        result = dialog.ShowModal();
    }
    states_.SetEnabled(ActionId::actSetting, true);
    // An import changes the current farm and saves at once, so also when the
    // dialog then closes with Cancel, or its save failed half-way, the logon
    // view and CurrentFarm are both reloaded from what the files now name:
    // the view must never offer one farm while the logon goes to another.
    if (result != IDOK && !dialog.ImportApplied()) return;
    if (view_ == MainView::Logon) {
        // In the logon view, the auto farm is reloaded and the panel refilled. When logged on,
        // only the desktop picture is reloaded.
        LoadAutoFarm(CurrentFarm);
        LogonView();
    } else {
        ShowWallpaper(GetWallPaper());
    }
}

// ---- painting and messages ----

void TfrmClientMain::Form::PaintLayers(HDC dc) {
    // Builds the layers from the current mode, pictures, desktop rectangle and scheme colours.
    RECT client;
    GetClientRect(hwnd_, &client);
    const SchemeColours colours = ColoursOfScheme(colorScheme_);
    MainWindowLayers layers;
    layers.mode = mode_;
    layers.frame = frame_;
    layers.wallpaper = wallpaper_;
    layers.desktop = RECT{desktopRect_.left, desktopRect_.top, desktopRect_.Right(), desktopRect_.Bottom()};
    layers.frameColour = colours.frame;
    layers.desktopColour = colours.desktop;
    PaintMainWindowLayers(dc, client, layers);
}

// Exit may come from the tray menu while a launch or a logon waits in a
// message box of its own: the icons and session objects it is using go only
// once that handler has returned.
bool TfrmClientMain::Form::OnClose() {
    // Marks the close before deferring destruction, so any logon still waiting in a box can see
    // it.
    closing_ = true;
    DestroyLater();
    return true;
}

bool TfrmClientMain::Form::OnCommand(int id, int code, HWND control) {
    // For example, command 40003 is index 3, actSetting. It runs through Execute, so a disabled
    // action does nothing.
    if (id >= kActionCommandBase && id < kActionCommandBase + static_cast<int>(ActionCount)) {
        Execute(static_cast<ActionId>(id - kActionCommandBase));
        return true;
    }
    // Enter in the logon panel presses the default button.
    if (id == IDOK && view_ == MainView::Logon) {
        Execute(ActionId::actLogin);
        return true;
    }
    // IDOK and IDCANCEL from dialog-style keys are swallowed everywhere else. Other ids are left
    // unhandled.
    return id == IDOK || id == IDCANCEL;
}

LRESULT TfrmClientMain::Form::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Painting goes to PaintLayers, which draws the frame and the desktop picture beneath the
    // controls.
    if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { PaintLayers(dc); }, result))
        return result;
    switch (msg) {
    case WM_LBUTTONDOWN: {
        // The casts to short keep negative coordinates signed.
        const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        // In normal mode, a press anywhere outside the desktop picture drags the window. A
        // maximised window never moves.
        if (!desktopRect_.Contains(x, y) && mode_ == WindowMode::Normal) StartDragMove();
        return 0;
    }
    case WM_RBUTTONUP: {
        const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        // The desktop menu opens only inside the picture and after a logon attempt has set
        // desktopAutoPopup_.
        if (desktopRect_.Contains(x, y) && desktopAutoPopup_) {
            POINT screen{x, y};
            ClientToScreen(hwnd_, &screen);
            SyncMenus();
            pmnDesktop_.Popup(hwnd_, screen.x, screen.y);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        // Moving over the bare desktop clears the icons' selection.
        if (apps_ && desktopRect_.Contains(x, y)) apps_->DeselectAll();
        return 0;
    }
    case WM_SHOWWINDOW:
        // Posting defers FormShow until the window is actually visible.
        if (wParam) PostMessageA(hwnd_, WM_FORM_SHOWN, 0, 0);
        break;
    case WM_FORM_SHOWN:
        FormShow();
        return 0;
    case WM_AGENT_SHOWWINDOW:
        Guarded("actShowWin", [this] { ShowWin(); });
        return 0;
    case WM_ENDSESSION:
        // The process may end as soon as this returns.
        if (wParam && apps_) Guarded("WM_ENDSESSION", [this] { apps_->FinishLauncherFiles(); });
        return 0;
    case WM_DESTROY:
        RemoveModelessDialog(hwnd_);
        // Resources are released before PostQuitMessage ends the message loop.
        ReleaseAll();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}

// ---- the public face ----

FormLayout LoadMainLayout(HMODULE module) { return LoadFormLayout(module, IDR_MAIN_LAYOUT, MainLayoutNames()); }

// Paints two layers: the frame over the whole client area, then the desktop picture or colour over
// its rectangle.
void PaintMainWindowLayers(HDC dc, const RECT& client, const MainWindowLayers& layers) {
    auto stretch = [dc](HBITMAP bitmap, const RECT& to) {
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // COLORONCOLOR drops pixels when shrinking instead of blending them.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, memory, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    };
    auto fill = [dc](const RECT& rect, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    };
    // imgComputer shows only in normal mode.
    if (layers.mode == WindowMode::Normal && layers.frame)
        stretch(layers.frame, client);
    else
        fill(client, layers.frameColour);
    // The wallpaper is stretched over the desktop rectangle, or the desktop colour fills it when
    // there is no picture.
    if (layers.wallpaper)
        stretch(layers.wallpaper, layers.desktop);
    else
        fill(layers.desktop, layers.desktopColour);
}


// The form is created here, but its window is created only in Create.
TfrmClientMain::TfrmClientMain() : form_(std::make_unique<Form>()) {}
TfrmClientMain::~TfrmClientMain() = default;

bool TfrmClientMain::Create(bool startHidden) {
    // Any exception from Build, such as a missing layout, is reported, and false is returned.
    try {
        return form_->Build(startHidden);
    } catch (...) {
        ReportCurrentException("creating the main window");
        return false;
    }
}
HWND TfrmClientMain::Handle() const { return form_->Handle(); }
HACCEL TfrmClientMain::Accelerators() const { return form_->Accelerators(); }
void TfrmClientMain::SetOnExit(std::function<void()> onExit) { form_->SetOnExit(std::move(onExit)); }
