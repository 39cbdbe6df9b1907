// KelClient's main form: the start-up that turns the command line into the
// connection record, the presence mapping, the launch-address fetch and the
// start of the connection; the session's state machine acting on the form,
// the progress window and the boxes; the form's size and region; the
// messages from KelAgent; and the end of the process.
#include "ClientMain.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "ActiveXHost.h"
#include "ClientCommon.h"
#include "ClientMessages.h"
#include "ClientRegister.h"
#include "ClientWindowDisplay.h"
#include "Controls.h"
#include "DebugLog.h"
#include "Dialog.h"
#include "EarlyStart.h"
#include "FormLook_win.h"
#include "HttpClient.h"
#include "IniFile.h"
#include "KelClientRes.h"
#include "KelFile.h"
#include "LanguageStyle.h"
#include "Panel.h"
#include "ProgramFolder.h"
#include "RdpControlVersion.h"
#include "SessionState.h"
#include "SetpInfo.h"
#include "UnitFormTest.h"
#include "UnitIPC.h"
#include "UnitImeWindow.h"
#include "UnitKelMessageBox.h"
#include "UnitMsgFolder.h"
#include "UnitMsgPrint.h"
#include "UnitMsgShell.h"
#include "UnitMsgSml.h"
#include "UnitMsgTray.h"
#include "UnitProxyClient.h"
#include "UnitRdpClient.h"
#include "Wnd.h"
#include "iKeyCheck.h"
#include "uCltNetSpd.h"
#include "uTransRateHookNew.h"
#include "unitCommon.h"

namespace {

// The process's one connection record. StartUp resets and fills it, ApplyLocalSettings and "/open"
// change it, and the form reads it for boxes, display mode, titles and the IME window.
// ConnectionRecord() hands it out.
TKELFile KelRecord;

// The application's title: the caption of the class library's plain boxes.
std::string ApplicationTitle = "VUL Client";

// The text of the launch that SendClientLaunch is sending right now.
const char* gLaunchText = nullptr;

// This is the exit code of every start-up stop and error box; a normal close keeps 0.
constexpr int kErrorExitCode = 1;

constexpr int kBoxIconWarning = 0;
constexpr int kBoxIconError = 2;
constexpr UINT kSpeedIntervalMs = 1000;
// An application-range message, handled in the form's own WndProc, that runs StartUpOnce.
constexpr UINT kStartUpMessage = WM_APP + 0x113;

std::string FullPathOf(const std::string& path) {
    char buffer[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    // The call returns 0 on failure and a size at or above the buffer when the buffer is too
    // small; either way the path as given is used, so a result is never cut short.
    return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    // Other readers may keep the file open, but an open writer makes this fail.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    text.clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return ok;
}

// The hidden main form. It owns the control, its client wrapper, the channel handlers and the
// state machine, and it serves as host to the shell and seamless handlers and as the
// SessionActions that state_ calls back.
class TfrmClientForm : public Wnd, private TMsgShell::Host, private TMsgSml::Host, private SessionActions {
public:
    explicit TfrmClientForm(std::string commandText) : commandText_(std::move(commandText)) {}

    // Only the window, the cover, the timer handlers and the debug messages are set up here.
    // Everything that needs the command line waits for the posted start-up message, so
    // RunClientForm can enter its loop first.
    bool FormCreate() {
        if (!Create({.title = "", .style = WS_POPUP | WS_MINIMIZEBOX, .width = 204, .height = 88})) return false;
        Panel::CreateArgs cover;
        cover.parent = hwnd_;
        cover.id = ClientCoverPanelId;
        cover.width = 204;
        cover.height = 88;
        cover.background = RGB(255, 255, 255);
        pnl1_.Create(cover);
        // This is read before anything loads the control, and the control class, the traffic hooks
        // and the meter all take this version.
        rdpControlVersion_ = EarlyRdpControlVersion();
        overlayIcon_ = static_cast<HICON>(
            LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_SEAMLESS_OVERLAY), IMAGE_ICON, 32, 32, 0));
        // A registered name gives the same message number in every process that registers it, so
        // other processes can send these to this one.
        logoffDebugMessage_ = RegisterWindowMessageA(WM_MSG_LOGOFF_DEBUG);
        disconnectDebugMessage_ = RegisterWindowMessageA(WM_MSG_DISCONNECT_DEBUG);
        SetMessageHook([this](const MSG& msg) { AppMessageHook(msg); });
        TimerLogon_.onTick = [this] { Guarded("TfrmClientForm.TimerLogonTimer", [this] { state_.OnLogonTimer(); }); };
        tmrSpeed_.onTick = [this] { Guarded("TfrmClientForm.tmrSpeedTimer", [this] { tmrSpeedTimer(); }); };
        // The start-up runs from the message loop as soon as it turns: a
        // timer would add its ten-millisecond minimum to every start.
        PostMessageA(hwnd_, kStartUpMessage, 0, 0);
        return true;
    }

    int ExitCode() const { return exitCode_; }

    // Each launch is queued first, so the order holds. While the session is active the queue is
    // flushed at once; otherwise it waits for a later FlushLaunches.
    void QueueLaunch(const std::string& appId, const std::string& path) {
        pending_.Add(appId, path);
        if (state_.SessionActive()) FlushLaunches(true);
    }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_CLOSE:
            WMClose();
            return 0;
        case WM_QUERYENDSESSION:
            // The system session is ending, so the control is disconnected and the process leaves
            // at once, without a box or FormDestroy.
            if (rdpClient_) rdpClient_->Disconnect();
            ExitProcess(0);
        case WM_SETFOCUS:
            // Keys reach the session only through the IME window, also after
            // the form was activated again.
            if (FocusImeWindow()) return 0;
            break;
        case WM_SETCURSOR:
            // The busy cursor is kept only over the client area while SetCursor has chosen
            // AppStart; elsewhere the default handling picks the cursor.
            if (cursor_ == SessionCursor::AppStart && LOWORD(lParam) == HTCLIENT) {
                ::SetCursor(LoadCursor(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            break;
        case WM_CLIENT_LAUNCH:
            WMClientLaunch(lParam);
            return 0;
        case WM_CLIENT_LOGOFF:
            if (Ask("VULLogOffInfo", "Log off the remote session?")) DebugLogoff();
            return 0;
        case WM_CLIENT_DISCONNECT:
            if (Ask("VULDisconnect", "Disconnect the remote session?")) DebugDisconnect();
            return 0;
        case WM_CLIENT_SHOW:
            BringWindowToTop(hwnd_);
            ShowWindow(hwnd_, SW_SHOW);
            return 0;
        case WM_CLIENT_SHOWWORKAREA:
            BringWindowToTop(hwnd_);
            ShowWindow(hwnd_, SW_SHOW);
            ShowWorkAreaRegion();
            return 0;
        case WM_CLIENT_FORMTEST:
            ShowFormTest();
            return 0;
        case WM_CLIENT_DEBUGAPP:
            msgShell_.SendEvent(DebugAppId, kShellLaunch);
            return 0;
        case kStartUpMessage:
            Guarded("TfrmClientForm.tmrStartTimer", [this] { StartUpOnce(); });
            return 0;
        // This is the notice that SetRelayFailureNotice(hwnd_) asked for. The answer is taken here
        // on the form's thread, and nothing happens if none is pending or the client is gone.
        case kRelayFailedMessage: {
            std::string answer;
            if (rdpClient_ && rdpClient_->TakeRelayFailure(answer)) state_.OnRelayFailed(answer);
            return 0;
        }
        default:
            break;
        }
        return Wnd::WndProc(msg, wParam, lParam);
    }

    void OnDestroy() override { FormDestroy(); }

    // The control and the cover above it fill the whole client area.
    void OnSize(int width, int height) override {
        if (rdpControl_) rdpControl_->SetBounds(RECT{0, 0, width, height});
        if (pnl1_.IsAlive()) pnl1_.SetBounds(0, 0, width, height);
        ResizeImeWindow(width, height);
    }

private:
    void StartUpOnce() {
        // Anybody on the desktop can post the message; the start-up runs once.
        if (started_) return;
        started_ = true;
        // While starting_ is set, WM_CLOSE and FormClose only record the close, because StartUp
        // pumps messages during the fetch.
        starting_ = true;
        const bool goOn = StartUp();
        starting_ = false;
        // A close that came while the start-up waited is carried out now.
        if (!goOn || closeRequested_) FormClose();
    }

    // False when the start-up stopped and the process must end.
    bool StartUp() {
        // An existing "KEL_CLIENT_MAP" is opened first and one is created only when none exists. A
        // failure stops the start-up before any language is loaded, which is why this box has a
        // fixed text.
        if (!OpenPresenceMapping()) {
            exitCode_ = kErrorExitCode;
            ShowMessageBox(nullptr, "Can not create ShareMemory", ApplicationTitle, MB_OK | MB_ICONERROR);
            return false;
        }
        CreateCurrentLanguage(LanguageVariant::Client);

        std::string localOpenFile;
        std::string connectionText;
        bool haveText = false;
        std::string command = commandText_;
        // A ".KEL" path given alone is read as the connection file itself, with no "/open",
        // launcher or fetch.
        if (FileExists(command) && HasExtension(command, ".KEL")) {
            haveText = ReadWholeFile(command, connectionText);
        } else {
            const OpenSplit split = SplitOpenArgument(command);
            if (split.found) {
                // The name is made full before the existence check, so a relative name is resolved
                // against the current folder.
                localOpenFile = FullPathOf(split.localFile);
                if (split.localFile.empty() || !FileExists(localOpenFile))
                    return StopWithError(FormatTextPattern(CurrentTextOr("FileNotExist", "File not found: %s"), {split.localFile}));
                // From here on, the text before "/open" is the launch address or the launcher
                // path.
                command = split.command;
            }
            // A ".VUL" launcher holds the address, perhaps split over lines. If it cannot be read,
            // its path goes to the fetch and is refused as no launch address.
            if (FileExists(command) && HasExtension(command, ".VUL")) {
                std::string launcher;
                if (ReadWholeFile(command, launcher)) command = JoinLauncherLines(launcher);
            }
            std::string reply;
            const bool fetched = FetchConnectionFile(command, reply);
            // A close during the fetch ends the start-up without an error box.
            if (closeRequested_) return false;
            if (!fetched) return StopWithError(reply);
            const LaunchReply answer = ReadLaunchReply(reply);
            switch (answer.kind) {
            case LaunchReplyKind::NoResult:
                WriteDebugLog(DebugCategory::Main, "Launch reply without [RESULT]");
                // This ends quietly, with no box, and the exit code stays 0.
                return false;
            case LaunchReplyKind::Refused:
                return StopWithError(answer.message);
            case LaunchReplyKind::BadDownload:
                WriteDebugLog(DebugCategory::Main, "Download address refused");
                return StopWithError(CurrentTextOr(
                    "DownloadRefused", "The farm's download address is not valid, so nothing was downloaded."));
            case LaunchReplyKind::Download:
                StartZandrow(answer.downloadUrl);
                // The download program takes over, and this process ends with exit code 0.
                return false;
            case LaunchReplyKind::ConnectionFile:
                connectionText = std::move(reply);
                haveText = true;
                break;
            }
        }

        // The record is reset first so that nothing of an earlier read survives; a read that fails
        // and a missing text give the same ErrReadKEL box.
        KelRecord = TKELFile{};
        if (!haveText || ReadKelFile(IniFile::FromText(connectionText), KelRecord, KelFileReader::Client) != 0)
            return StopWithError(Text("ErrReadKEL"));
        WriteDebugLog(DebugCategory::Main, "Connection file read: " + KelRecord.App_name.str());

        // A farm that does not redirect drives must not have them turned on
        // by a local "/open".
        if (!localOpenFile.empty() && !LocalOpenAllowed(KelRecord))
            return StopWithError(CurrentTextOr("OpenNotAllowed", "The farm does not allow opening local files."));

        // A missing folder or file leaves the document empty, so every setting takes its default.
        IniFile localIni;
        const std::string folder = ProgramFolder();
        if (!folder.empty()) localIni.LoadFromFile(folder + "KelClient.ini");
        // The watchdog interval returned here is kept for LogonTimeoutMs.
        logonTimeout_ = ApplyLocalSettings(localIni, KelRecord);

        if (!localOpenFile.empty()) {
            std::string sessionPath;
            if (SessionPathOf(localOpenFile, sessionPath) != OpenPathResult::Ok)
                return StopWithError(FormatTextPattern(
                    CurrentTextOr("OpenPathRefused", "This file cannot be opened in the session: %s"), {localOpenFile}));
            // Drives are forced on only after LocalOpenAllowed passed above.
            KelRecord.Redirect_drive = 1;
            KelRecord.OpenFilePath = sessionPath;
        }

        const std::string appName = KelRecord.App_name.str();
        SetText(FormatTextPattern("##[%s]\\%s", {Text("VULRemoteConn"), appName}));
        ApplicationTitle = FormatTextPattern("[VUL]%s", {appName});
        // An empty region hides the form until the session's picture shows, even after the
        // ShowWindow at the end of StartUp.
        HideByRegion();
        // The tool-window style keeps the seamless form off the taskbar; it replaces the whole
        // extended style.
        if (KelRecord.Screen_FULL == ScreenSeamless) SetWindowLongPtrA(hwnd_, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
        RegisterFileType(Text("KeyDes"));
        RegisterNetscapeTypes();
        CreateStepInfo(appName);

        // Only AuthType 2 needs the key, and StartKeyWatch must return exactly 1.
        if (KelRecord.AuthType == 2 && StartKeyWatch(hwnd_) != 1)
            return StopWithError(CurrentTextOr("NoIkeyError", "The USB key is not present."));

        // Launches handed over by later clients go into the same queue as this one's own.
        ipcMsg_ = std::make_unique<TIpcMsg>(
            [this](const std::string& appId, const std::string& path) { QueueLaunch(appId, path); });
        // Before the control: what it loads and looks up as it is created
        // must already find the counting hooks.
        InstallTrafficHooks(rdpControlVersion_);
        // CreateRdpClient shows its own box on failure.
        if (!CreateRdpClient()) return false;
        if (KelRecord.Screen_FULL == ScreenSeamless) {
            msgSml_ = std::make_unique<TMsgSml>(static_cast<TMsgSml::Host&>(*this));
            msgSml_->SetOverlayIcon(overlayIcon_);
        }
        // Mode 1 gets no tray handler, so DispatchChannelData drops tray data.
        if (KelRecord.App_type_mode != 1) msgTray_ = std::make_unique<TMsgTray>(static_cast<TMsgShell::Host&>(*this));
        msgVPrint_ = std::make_unique<TMsgVPrint>(static_cast<TMsgShell::Host&>(*this), hwnd_);
        msgFolder_ = std::make_unique<TMsgFolder>(static_cast<TMsgShell::Host&>(*this), hwnd_);
        // A later client whose launch was handed over returns false here without a box.
        if (!StartSession()) return false;

        // Size and taskbar style are set only after the connection has started. SW_SHOWNOACTIVATE
        // leaves the focus where it is, and the region still hides the form.
        ApplyWindowSize(TMsgShell::GetPrimaryWorkArea());
        RemoveTaskbarButton();
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        return true;
    }

    bool OpenPresenceMapping() {
        mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "KEL_CLIENT_MAP");
        if (!mapping_) mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "KEL_CLIENT_MAP");
        if (!mapping_) return false;
        // The 4-byte view and the mapping stay open until FormDestroy.
        view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 4);
        return view_ != nullptr;
    }

    // The fetch runs on its own thread while this one keeps handling window
    // messages, so that the form stays responsive during a slow farm.
    bool FetchConnectionFile(const std::string& address, std::string& text) {
        std::string decoded;
        // For a bad address the error text is left in text, and StartUp shows it.
        if (!DecodeLaunchAddress(address, CurrentFixedValues(), decoded, text)) return false;
        const std::string farmAddress = LaunchFarmAddress(decoded);
        // With no "/" in the path there is no farm host to look up, so default proxy settings
        // apply.
        const TProxySet proxy = farmAddress.empty() ? TProxySet{} : ReadFarmProxy(farmAddress);
        const std::string url = LaunchRequestUrl(decoded, GetLocalComputerName(), GetClientFingerprint());
        WriteDebugLog(DebugCategory::Main, "GetKelFromServer:" + LogSafeAddress(url));

        TProxy relay;
        relay.ApplyHttpProxy(proxy);
        HttpClient& http = relay.WebClient();
        std::atomic<bool> done{false};
        bool ok = false;
        std::string body;
        // The worker writes ok and body before done, and join orders both reads after it. The
        // lambda refers to locals, so the join must come before the return.
        std::thread worker([&] {
            ok = http.Get(url, body);
            done = true;
        });
        // This thread keeps handling its messages until the worker is done, with no time limit; a
        // WM_CLOSE meanwhile only sets closeRequested_.
        PumpUntil([&] { return done.load(); }, INFINITE);
        worker.join();
        // On failure the HTTP client's last error is the text shown.
        text = ok ? body : http.LastError();
        return ok;
    }

    void StartZandrow(const std::string& url) {
        const std::string folder = ProgramFolder();
        if (folder.empty()) return;
        const std::string program = folder + "Zandrow.exe";
        std::string line = ZandrowCommandLine(folder, url);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION pi{};
        // Passing the full path as the application name keeps the search path out of it. A failure
        // is only logged, and the process ends either way.
        if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            WriteDebugLog(DebugCategory::Main, "Zandrow.exe could not be started");
        }
    }

    void CreateStepInfo(const std::string& appName) {
        stepInfo_ = std::make_unique<TfrmStepInfo>();
        if (!stepInfo_->CreateForm()) {
            // The session can go on without its progress window.
            stepInfo_.reset();
            return;
        }
        stepInfo_->SetOwnerWindow(hwnd_);
        stepInfo_->SetCancelCaption(CurrentTextOr("CancelCap", "Cancel"));
        stepInfo_->SetHeaderCaption(Text("StepCaption"));
        if (CurrentLanguage) stepInfo_->LoadStepImage(CurrentLanguage->GetImage("Img1"));
        stepInfo_->SetText(FormatTextPattern("[%s]\\%s", {Text("VULRemoteConn"), appName}));
    }

    bool CreateRdpClient() {
        try {
            RECT rect{0, 0, 204, 88};
            // Any exception from creating the control or its wrapper becomes an error box and
            // stops the start-up.
            rdpControl_ = ActiveXHost::Create(hwnd_, RdpControlClassFor(rdpControlVersion_), rect);
            // Behind the cover, which hides it until the session's picture shows.
            SetWindowPos(rdpControl_->Window(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            // Control events go to OnSessionStateChanged and channel data to DispatchChannelData;
            // FormDestroy resets this wrapper before the form goes.
            rdpClient_ = std::make_unique<TRdpClient>(
                rdpControl_->Control(),
                [this](std::uint16_t event, std::int32_t param1, std::int32_t param2) {
                    OnSessionStateChanged(event, param1, param2);
                },
                [this](const std::string& channel, const std::string& data) { DispatchChannelData(channel, data); });
            rdpClient_->SetRelayFailureNotice(hwnd_);
            return true;
        } catch (const std::exception& e) {
            return StopWithError(e.what());
        }
    }

    bool StartSession() {
        try {
            // A later client of a running shared session ends here, its
            // launch handed over.
            if (StartSharedSession(*ipcMsg_, KelRecord) == SharingStart::HandedOff) return false;
        } catch (const std::exception& e) {
            RemoveTaskbarButton();
            exitCode_ = kErrorExitCode;
            ShowMessageBox(nullptr, e.what(), ApplicationTitle, MB_OK | MB_ICONERROR);
            return false;
        }
        // The record's own application is queued ahead of any launch handed over later.
        QueueLaunch(KelRecord.App_ID.str(), KelRecord.OpenFilePath.str());
        SetStatusText(Text("KELReading"));
        ShowStep("Connect");
        RepaintProgress();
        SetProgress(10, 5, 10);
        std::string errorText;
        // The meter is made once, before the connection starts.
        if (!netSpeed_) netSpeed_ = std::make_unique<TCltNetSpd>(hwnd_, rdpControlVersion_, KelRecord);
        // On failure errorText holds the wrapper's message, shown with a stop icon.
        if (!rdpClient_->ClientConnectServer(KelRecord, errorText)) {
            RemoveTaskbarButton();
            exitCode_ = kErrorExitCode;
            ShowMessageBox(nullptr, errorText, Text("ErrorCap"), MB_OK | MB_ICONSTOP);
            return false;
        }
        return true;
    }

    // funOnSessionStateChanged: every session event, from the control, from
    // the shell and from the watchdog, goes through the one state machine.
    void OnSessionStateChanged(std::uint16_t eventId, std::int32_t param1, std::int32_t param2) override {
        // The state machine handles a logoff before sharing ends.
        state_.OnEvent(eventId, param1, param2);
        if (eventId == SessionEvent::SessionLogoff) EndSharing();
    }

    // Once the session is ending for good, later clients must start their
    // own instead of handing their launch to this one.
    void EndSharing() {
        // Every ending path calls this, and ipcMsg_ is still null when the start-up stopped before
        // it was made.
        if (ipcMsg_) ipcMsg_->Close();
    }

    void FlushLaunches(bool firstStart) override {
        std::string appId, path;
        while (pending_.Take(appId, path)) msgShell_.SendLaunch(appId, path, !firstStart);
    }

    // Every start-up stop comes here: no taskbar button, exit code 1, a modal error box, and false
    // so that StartUpOnce closes the form.
    bool StopWithError(const std::string& text) {
        RemoveTaskbarButton();
        exitCode_ = kErrorExitCode;
        ShowClientMessage(text, Text("ErrorCap"), nullptr, kBoxIconError);
        return false;
    }

    void RemoveTaskbarButton() {
        LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_EXSTYLE);
        // Adding WS_EX_TOOLWINDOW and clearing WS_EX_APPWINDOW takes the form's button off the
        // taskbar.
        SetWindowLongPtrA(hwnd_, GWL_EXSTYLE, (style | WS_EX_TOOLWINDOW) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    }

    // --- size and region ---------------------------------------------------
    // Where the form now stands, for the region that goes with it.
    WindowPlacement ApplyWindowSize(const ScreenRect& workArea) {
        // PlacementFor picks position, size and border from the record and the work area. The
        // border bits are cleared before they are set, so repeated calls don't pile up, and
        // SWP_FRAMECHANGED makes the style take effect.
        const WindowPlacement placed = PlacementFor(KelRecord, workArea);
        LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_BORDER | WS_DLGFRAME);
        if (placed.bordered) style |= WS_BORDER | WS_DLGFRAME;
        SetWindowLongPtrA(hwnd_, GWL_STYLE, style);
        SetWindowPos(hwnd_, nullptr, placed.left, placed.top, placed.width, placed.height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return placed;
    }

    void SetRegionOf(const WindowRegion& region) {
        switch (region.kind) {
        case RegionKind::Empty:
            SetRegion(CreateRectRgn(0, 0, 0, 0));
            break;
        case RegionKind::Rect:
            SetRegion(CreateRectRgn(region.left, region.top, region.right, region.bottom));
            break;
        // The window keeps whatever region it already has.
        case RegionKind::LeaveAlone:
            break;
        }
    }

    void HideByRegion() override {
        SetRegionOf({RegionKind::Empty});
        pnl1_.SetVisible(true);
    }

    void ApplyRegion() override {
        pnl1_.SetVisible(false);
        const ScreenRect workArea = TMsgShell::GetPrimaryWorkArea();
        const WindowPlacement placed = ApplyWindowSize(workArea);
        // The seamless window count, zero when no seamless handler exists, shapes the region in
        // that mode.
        const std::size_t seamlessWindows = msgSml_ ? msgSml_->List().Count() : 0;
        SetRegionOf(RegionFor(KelRecord.Screen_FULL, workArea, placed, seamlessWindows));
    }

    void ShowWorkAreaRegion() {
        pnl1_.SetVisible(false);
        const ScreenRect workArea = TMsgShell::GetPrimaryWorkArea();
        // This shows the whole primary work area, whatever the display mode.
        ApplyWindowSize(workArea);
        SetRegionOf(WorkAreaRegion(workArea));
    }

    // --- messages ----------------------------------------------------------
    bool Ask(const char* key, const char* fallback) {
        // Any result other than IDNO counts as yes.
        return ShowMessageBox(hwnd_, CurrentTextOr(key, fallback), CurrentTextOr("sInfoCaption", "Information"),
                              MB_YESNO | MB_ICONINFORMATION) != IDNO;
    }

    // The class library's OnMessage: these two reach the process through any
    // of its windows, or its thread. Anybody on the desktop can send them, so
    // they act only on a machine set up for diagnosis.
    void AppMessageHook(const MSG& msg) {
        if (!DebugSwitchOn()) return;
        if (msg.message == logoffDebugMessage_) DebugLogoff();
        else if (msg.message == disconnectDebugMessage_) DebugDisconnect();
    }

    // The text's address is only meaningful inside this process, so only a
    // send through SendClientLaunch is read; any other such message, posted or
    // sent by anybody, is dropped.
    void WMClientLaunch(LPARAM lParam) {
        // SendClientLaunch sets gLaunchText to the very pointer it passes as lParam, so the two
        // match only inside that call.
        if (lParam == 0 || lParam != reinterpret_cast<LPARAM>(gLaunchText)) {
            WriteDebugLog(DebugCategory::Main, "WM_CLIENT_LAUNCH from outside dropped");
            return;
        }
        msgShell_.SendEvent(gLaunchText, kShellLaunch);
    }

    void DebugLogoff() {
        SendLogOff();
        HideByRegion();
    }

    // A disconnect keeps the remote session alive for a later reconnection,
    // so the close that follows must not log it off.
    void DebugDisconnect() {
        disconnecting_ = true;
        if (rdpClient_) rdpClient_->Disconnect();
        FormClose();
    }

    void ShowFormTest() {
        // The form is made on the first request and kept. The callback looks up the seamless
        // handler on each call, so it gives null in other modes.
        if (!formTest_) {
            formTest_ = std::make_unique<TFormTest>(hwnd_, [this]() -> const std::vector<SeamlessWindowView>* {
                return msgSml_ ? &msgSml_->WindowViews() : nullptr;
            });
        }
        formTest_->ShowForm();
    }

    void tmrSpeedTimer() {
        // This runs at each speed-timer tick and sends zeros when no meter exists.
        msgShell_.SendTraffic(netSpeed_ ? ShellTrafficValue(netSpeed_->SendDelta()) : 0,
                              netSpeed_ ? ShellTrafficValue(netSpeed_->RecvDelta()) : 0);
    }

    void SendLogOff() { msgShell_.SendLogOff(); }

    void OnChannelSendData(std::string_view channel, std::string_view wideData) override {
        // Exceptions are logged and swallowed, so a failing send never leaves this handler.
        try {
            if (rdpClient_) rdpClient_->SendBuffer(channel, wideData);
        } catch (const std::exception& e) {
            WriteExceptionLog(DebugExceptionText::kFormChannelSend, e.what());
        } catch (...) {
            WriteExceptionLog(DebugExceptionText::kFormChannelSend, "unknown error");
        }
    }

    void DispatchChannelData(const std::string& channel, const std::string& data) {
        try {
            const std::string_view text = ReceivedChannelText(data);
            // RouteChannelMessage picks the handler from the channel and its text, and handlers
            // that this mode did not create are skipped.
            switch (RouteChannelMessage(channel, text)) {
            case ChannelRoute::Shell:
                msgShell_.OnRecvbuffer(text);
                break;
            case ChannelRoute::Seamless:
                if (msgSml_) msgSml_->OnRecvbuffer(text);
                break;
            case ChannelRoute::Tray:
                if (msgTray_) msgTray_->OnRecvbuffer(text);
                break;
            case ChannelRoute::Print:
                // The print and folder handlers get the raw data and the control, not the text
                // taken out above.
                if (msgVPrint_) msgVPrint_->Receive(rdpControl_ ? rdpControl_->Control() : nullptr, channel, data);
                break;
            case ChannelRoute::Folder:
                if (msgFolder_) msgFolder_->Receive(rdpControl_ ? rdpControl_->Control() : nullptr, channel, data);
                break;
            case ChannelRoute::None:
                break;
            }
        } catch (...) {
            // A damaged message must not disturb the session.
        }
    }

    // Titles from the server take the server-to-client conversion of the record's mode.
    std::string DecodeTitle(std::string_view title) override { return DecodeByMode(title, KelRecord.CodeConversion); }
    HWND MainWindow() const override { return hwnd_; }

    int DisplayMode() const override { return KelRecord.Screen_FULL; }
    ScreenPoint TrayPopupPoint() override { return TMsgShell::GetTrayPopupPoint(); }
    ScreenRect WorkArea() override { return TMsgShell::GetPrimaryWorkArea(); }
    void SetCompositionRect(const ScreenRect& rect, std::uint32_t flags) override {
        if (TImeWindow* ime = CurrentImeWindow()) ime->SetCompositionRect(rect, flags);
    }

    // --- what the state machine asks of the form ---------------------------
    std::string Text(std::string_view key) override {
        // The text is empty when no language is loaded.
        return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string();
    }

    std::string SystemErrorText(std::int32_t code) override {
        char* buffer = nullptr;
        // The system allocates the buffer, which is freed with LocalFree; the trailing CR, LF and
        // blanks of the system text are cut off.
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0,
                                       nullptr);
        std::string text = n ? std::string(buffer, n) : std::string();
        if (buffer) LocalFree(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::int32_t ExtendedDisconnectReason() override {
        // This is 0 when no control wrapper exists.
        return rdpClient_ ? rdpClient_->ExtendedDisconnectReason() : 0;
    }

    void Log(DebugCategory category, std::string_view text) override { WriteDebugLog(category, text); }

    void StopLogonTimer() override { TimerLogon_.Stop(); }

    void RestartLogonTimer() override { RestartTimerLogon(LogonTimeoutMs()); }

    void RestartReconnectTimer() override {
        // The logon timeout times ReconnectWaitFactor is computed in 64 bits and capped at
        // USER_TIMER_MAXIMUM, so the UINT cast cannot wrap.
        RestartTimerLogon(std::min<long long>(static_cast<long long>(LogonTimeoutMs()) * ReconnectWaitFactor,
                                              USER_TIMER_MAXIMUM));
    }

    // A local TimeOut of zero or less falls back to 30000 ms.
    int LogonTimeoutMs() const { return logonTimeout_ > 0 ? logonTimeout_ : DefaultLogonTimeoutMs; }

    void RestartTimerLogon(long long intervalMs) {
        TimerLogon_.Stop();
        TimerLogon_.SetInterval(static_cast<UINT>(intervalMs));
        TimerLogon_.Start();
    }

    void SetSpeedTimer(bool on) override {
        if (!on) {
            tmrSpeed_.Stop();
        } else if (!tmrSpeed_.IsRunning()) {
            tmrSpeed_.SetInterval(kSpeedIntervalMs);
            tmrSpeed_.Start();
        }
    }

    void ShowStep(std::string_view step) override {
        // The progress calls do nothing when the progress window could not be created.
        if (stepInfo_) stepInfo_->ShowStep(step);
    }
    void SetStatusText(const std::string& text) override {
        if (stepInfo_) stepInfo_->SetStatusText(text);
    }
    void SetProgress(int position, int step, int limit) override {
        if (stepInfo_) stepInfo_->SetProgress(position, step, limit);
    }
    void SetBarPosition(int position) override {
        if (stepInfo_) stepInfo_->SetBarPosition(position);
    }
    void RepaintProgress() override {
        if (stepInfo_ && stepInfo_->Handle()) UpdateWindow(stepInfo_->Handle());
    }
    void CloseProgress() override {
        if (stepInfo_) stepInfo_->Close();
    }

    void ShowBox(SessionBox box, const std::string& text) override { ShowBoxWithDetail(box, text, {}); }

    void ShowBoxWithDetail(SessionBox box, const std::string& text, const std::string& detail) override {
        // Every such box ends the session, and it waits for the user.
        EndSharing();
        exitCode_ = kErrorExitCode;
        if (box == SessionBox::Error)
            ShowClientMessage(text, Text("ErrorCap"), &KelRecord, kBoxIconError, detail);
        else
            ShowClientMessage(text, Text("sInfoCaption"), &KelRecord, kBoxIconWarning, detail);
    }

    void CloseForm() override { FormClose(); }

    void SetCursor(SessionCursor cursor) override {
        // The cursor is remembered so that WM_SETCURSOR keeps the busy cursor over the client area
        // after the pointer moves.
        cursor_ = cursor;
        ::SetCursor(LoadCursor(nullptr, cursor == SessionCursor::AppStart ? IDC_APPSTARTING : IDC_ARROW));
    }

    // This blocks the form's thread, and no messages are handled during the pause.
    void Pause(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

    void SetSessionNumber(std::int32_t number) override { KelRecord.SessionNumber = number; }

    void SendShellEvent(std::uint16_t event, const std::string& content) override {
        msgShell_.SendEvent(content, event);
    }

    void DisconnectControl() override {
        if (rdpClient_) rdpClient_->Disconnect();
    }

    void ShowImeWindow() override {
        ::ShowImeWindow(hwnd_, {KelRecord.CodeConversion, KelRecord.Redirect_clip == 1, GetACP()},
                        [this](const std::string& text) { msgShell_.SendEvent(text, kShellImeText); });
    }
    void FreeImeWindow() override { ::FreeImeWindow(); }

    // --- closing -----------------------------------------------------------
    void WMClose() {
        // During the start-up the close is only recorded, with no question, and StartUpOnce
        // carries it out.
        if (starting_) {
            closeRequested_ = true;
            return;
        }
        if (!Ask("ClientExitInfo", "Close the session?")) return;
        SendLogOff();
        // This gives the logoff 100 ms before the form closes.
        Sleep(100);
        FormClose();
    }

    // While the session is active the form only hides and waits for the
    // server to end it; the state machine closes it once the session is over.
    // A close during the start-up waits for the start-up to return.
    void FormClose() {
        if (starting_) {
            closeRequested_ = true;
            return;
        }
        EndSharing();
        if (state_.SessionActive()) {
            if (!disconnecting_) SendLogOff();
            HideByRegion();
            state_.CloseRefused();
            return;
        }
        DestroyLater();
    }

    // The order matters. The IPC server and message hook go first, so no new launch or debug
    // message arrives. Then come the timers and windows, the control wrapper and the control, the
    // meter after the control, the hooks and the seamless handler. Key watch, language and mapping
    // go last.
    void FormDestroy() {
        ipcMsg_.reset();
        SetMessageHook({});
        TimerLogon_.Stop();
        tmrSpeed_.Stop();
        stepInfo_.reset();
        formTest_.reset();
        ::FreeImeWindow();
        msgTray_.reset();
        msgFolder_.reset();
        msgVPrint_.reset();
        // No channel data may reach the seamless windows while they go.
        rdpClient_.reset();
        rdpControl_.reset();
        // After the control, so that its last bytes are counted.
        netSpeed_.reset();
        // Also when no meter was made (a launch handed over, a start-up error).
        RemoveTrafficHooks();
        msgSml_.reset();
        if (overlayIcon_) DestroyIcon(overlayIcon_);
        overlayIcon_ = nullptr;
        FreeKeyWatch();
        FreeCurrentLanguage();
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        view_ = nullptr;
        mapping_ = nullptr;
        // RunClientForm reads the exit code through ExitCode().
        PostQuitMessage(exitCode_);
    }

    std::string commandText_;
    Timer TimerLogon_;
    Timer tmrSpeed_;
    // This stays 5 until FormCreate reads the early version.
    int rdpControlVersion_ = 5;
    int logonTimeout_ = DefaultLogonTimeoutMs;
    UINT logoffDebugMessage_ = 0;
    UINT disconnectDebugMessage_ = 0;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    std::unique_ptr<TIpcMsg> ipcMsg_;
    Panel pnl1_;
    std::unique_ptr<ActiveXHost> rdpControl_;
    std::unique_ptr<TRdpClient> rdpClient_;
    std::unique_ptr<TCltNetSpd> netSpeed_;
    std::unique_ptr<TfrmStepInfo> stepInfo_;
    std::unique_ptr<TFormTest> formTest_;
    PendingLaunchList pending_;
    TMsgShell msgShell_{*this};
    std::unique_ptr<TMsgSml> msgSml_;
    HICON overlayIcon_ = nullptr;
    std::unique_ptr<TMsgTray> msgTray_;
    std::unique_ptr<TMsgVPrint> msgVPrint_;
    std::unique_ptr<TMsgFolder> msgFolder_;
    // The state machine is built with the form as its SessionActions and declared after the
    // members it reaches through the form.
    SessionState state_{*this, 0};
    SessionCursor cursor_ = SessionCursor::Default;
    // started_ blocks a second start-up, starting_ is true only inside StartUp, closeRequested_
    // holds a close that came meanwhile, and disconnecting_ skips the logoff in FormClose.
    bool started_ = false;
    bool starting_ = false;
    bool closeRequested_ = false;
    bool disconnecting_ = false;
    int exitCode_ = 0;
};

// This is set only while RunClientForm's loop runs, so a QueueLaunch before or after it does
// nothing.
TfrmClientForm* frmClientForm = nullptr;

}  // namespace

TKELFile& ConnectionRecord() { return KelRecord; }

void QueueLaunch(const std::string& appId, const std::string& path) {
    if (frmClientForm) frmClientForm->QueueLaunch(appId, path);
}

void SendClientLaunch(HWND form, const char* appId) {
    // The send is synchronous, so gLaunchText is set only for the length of the call, and the form
    // reads the text before SendMessageA returns.
    gLaunchText = appId;
    SendMessageA(form, WM_CLIENT_LAUNCH, 0, reinterpret_cast<LPARAM>(appId));
    gLaunchText = nullptr;
}

int RunClientForm(const std::string& commandText) {
    auto form = std::make_unique<TfrmClientForm>(commandText);
    if (!form->FormCreate()) return kErrorExitCode;
    frmClientForm = form.get();
    RunMessageLoop();
    // This is cleared before the form is destroyed on return, so no late QueueLaunch reaches it.
    frmClientForm = nullptr;
    return form->ExitCode();
}
