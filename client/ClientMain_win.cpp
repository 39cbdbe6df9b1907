// KelClient's main form: the start-up that turns the command line into the
// connection record, the presence mapping, the launch-address fetch and the
// start of the connection, and the end of the process.
#include "ClientMain.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ActiveXHost.h"
#include "ClientRegister.h"
#include "Controls.h"
#include "DebugLog.h"
#include "Dialog.h"
#include "HttpClient.h"
#include "IniFile.h"
#include "KelFile.h"
#include "LanguageStyle.h"
#include "ProgramFolder.h"
#include "RdpControlVersion.h"
#include "UnitMsgShell.h"
#include "UnitProxyClient.h"
#include "UnitRdpClient.h"
#include "Wnd.h"

namespace {

TKELFile KelRecord;

constexpr int kErrorExitCode = 1;

// A text of the language file; the fallback keeps a box readable when the
// installed language file lacks the key.
std::string Text(const char* key, const char* fallback = "") {
    std::string text = CurrentLanguage ? CurrentLanguage->GetText(key) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FullPathOf(const std::string& path) {
    char buffer[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

std::string LocalComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

bool ReadWholeFile(const std::string& path, std::string& text) {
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

class TfrmClientForm : public Wnd, private TMsgShell::Host {
public:
    explicit TfrmClientForm(std::string commandText) : commandText_(std::move(commandText)) {}

    bool FormCreate() {
        if (!Create({.title = "", .style = WS_POPUP | WS_MINIMIZEBOX, .width = 204, .height = 88})) return false;
        rdpControlVersion_ = GetRdpControlVersion();
        tmrStart_.onTick = [this] { Guarded("TfrmClientForm.tmrStartTimer", [this] { StartUpOnce(); }); };
        tmrStart_.SetInterval(1);
        tmrStart_.Start();
        return true;
    }

    int ExitCode() const { return exitCode_; }

    void QueueLaunch(const std::string& appId, const std::string& path) {
        pending_.Add(appId, path);
        if (sessionActive_) FlushLaunches(true);
    }

    void FlushLaunches(bool firstStart) {
        std::string appId, path;
        while (pending_.Take(appId, path)) {
            msgShell_.SendLaunch(appId, path, !firstStart);
        }
    }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_CLOSE:
            WMClose();
            return 0;
        case WM_QUERYENDSESSION:
            if (rdpClient_) rdpClient_->Disconnect();
            ExitProcess(0);
        default:
            return Wnd::WndProc(msg, wParam, lParam);
        }
    }

    void OnDestroy() override { FormDestroy(); }

private:
    void StartUpOnce() {
        tmrStart_.Stop();
        starting_ = true;
        const bool goOn = StartUp();
        starting_ = false;
        // A close that came while the start-up waited is carried out now.
        if (!goOn || closeRequested_) FormClose();
    }

    // False when the start-up stopped and the process must end.
    bool StartUp() {
        if (!OpenPresenceMapping()) {
            exitCode_ = kErrorExitCode;
            ShowMessageBox(nullptr, "Can not create ShareMemory", "", MB_OK | MB_ICONERROR);
            return false;
        }
        CreateCurrentLanguage(LanguageVariant::Client);

        std::string localOpenFile;
        std::string connectionText;
        bool haveText = false;
        std::string command = commandText_;
        if (FileExists(command) && HasExtension(command, ".KEL")) {
            haveText = ReadWholeFile(command, connectionText);
        } else {
            const OpenSplit split = SplitOpenArgument(command);
            if (split.found) {
                localOpenFile = FullPathOf(split.localFile);
                if (split.localFile.empty() || !FileExists(localOpenFile))
                    return StopWithError(FormatTextPattern(Text("FileNotExist", "File not found: %s"), {split.localFile}));
                command = split.command;
            }
            if (FileExists(command) && HasExtension(command, ".VUL")) {
                std::string launcher;
                if (ReadWholeFile(command, launcher)) command = JoinLauncherLines(launcher);
            }
            std::string reply;
            const bool fetched = FetchConnectionFile(command, reply);
            if (closeRequested_) return false;
            if (!fetched) return StopWithError(reply);
            const LaunchReply answer = ReadLaunchReply(reply);
            switch (answer.kind) {
            case LaunchReplyKind::NoResult:
                WriteDebugLog(DebugCategory::Main, "Launch reply without [RESULT]");
                return false;
            case LaunchReplyKind::Refused:
                return StopWithError(answer.message);
            case LaunchReplyKind::BadDownload:
                WriteDebugLog(DebugCategory::Main, "Download address refused");
                return false;
            case LaunchReplyKind::Download:
                StartZandrow(answer.downloadUrl);
                return false;
            case LaunchReplyKind::ConnectionFile:
                connectionText = std::move(reply);
                haveText = true;
                break;
            }
        }

        KelRecord = TKELFile{};
        if (!haveText || ReadKelFile(IniFile::FromText(connectionText), KelRecord, KelFileReader::Client) != 0)
            return StopWithError(Text("ErrReadKEL"));
        WriteDebugLog(DebugCategory::Main, "Connection file read: " + KelRecord.App_name.str());

        // A farm that does not redirect drives must not have them turned on
        // by a local "/open".
        if (!localOpenFile.empty() && KelRecord.Redirect_drive != 1)
            return StopWithError(Text("OpenNotAllowed", "The farm does not allow opening local files."));

        IniFile localIni;
        const std::string folder = ProgramFolder();
        if (!folder.empty()) localIni.LoadFromFile(folder + "KelClient.ini");
        logonTimeout_ = ApplyLocalSettings(localIni, KelRecord);

        if (!localOpenFile.empty()) {
            std::string sessionPath;
            if (SessionPathOf(localOpenFile, sessionPath) != OpenPathResult::Ok)
                return StopWithError(FormatTextPattern(
                    Text("OpenPathRefused", "This file cannot be opened in the session: %s"), {localOpenFile}));
            KelRecord.Redirect_drive = 1;
            KelRecord.OpenFilePath = sessionPath;
        }

        const std::string appName = KelRecord.App_name.str();
        SetText(FormatTextPattern("##[%s]\\%s", {Text("VULRemoteConn"), appName}));
        HideByRegion();
        if (KelRecord.Screen_FULL == 3) SetWindowLongPtrA(hwnd_, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
        RegisterFileType(Text("KeyDes"));
        RegisterNetscapeTypes();
        // Placeholders until their parts exist: the progress window and the
        // token watch (without it a token logon cannot go ahead).
        if (KelRecord.AuthType == 2) return StopWithError(Text("NoIkeyError", "The USB key is not present."));

        if (!CreateRdpClient()) return false;
        if (!StartSession()) return false;

        RemoveTaskbarButton();
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        return true;
    }

    bool OpenPresenceMapping() {
        mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "KEL_CLIENT_MAP");
        if (!mapping_) mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "KEL_CLIENT_MAP");
        if (!mapping_) return false;
        view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 4);
        return view_ != nullptr;
    }

    // The fetch runs on its own thread while this one keeps handling window
    // messages, so that the form stays responsive during a slow farm.
    bool FetchConnectionFile(const std::string& address, std::string& text) {
        std::string decoded;
        if (!DecodeLaunchAddress(address, CurrentFixedValues(), decoded, text)) return false;
        const std::string farmAddress = LaunchFarmAddress(decoded);
        const TProxySet proxy = farmAddress.empty() ? TProxySet{} : ReadFarmProxy(farmAddress);
        const std::string url = LaunchRequestUrl(decoded, LocalComputerName(), GetClientFingerprint());
        WriteDebugLog(DebugCategory::Main, "GetKelFromServer:" + LogSafeAddress(url));

        HttpClient http;
        http.SetProxy(ProxySettingsFor(proxy, SystemBrowserProxy()));
        std::atomic<bool> done{false};
        bool ok = false;
        std::string body;
        std::thread worker([&] {
            ok = http.Get(url, body);
            done = true;
        });
        PumpUntil([&] { return done.load(); }, INFINITE);
        worker.join();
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
        if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            WriteDebugLog(DebugCategory::Main, "Zandrow.exe could not be started");
        }
    }

    bool CreateRdpClient() {
        try {
            RECT rect{0, 0, 204, 88};
            rdpControl_ = ActiveXHost::Create(hwnd_, RdpControlClassFor(rdpControlVersion_), rect);
            rdpClient_ = std::make_unique<TRdpClient>(
                rdpControl_->Control(),
                [this](std::uint16_t event, std::int32_t param1, std::int32_t param2) {
                    OnSessionStateChanged(event, param1, param2);
                },
                [this](const std::string& channel, const std::string& data) { DispatchChannelData(channel, data); });
            return true;
        } catch (const std::exception& e) {
            return StopWithError(e.what());
        }
    }

    bool StartSession() {
        // Placeholder until the IPC hand-off exists: a shared session always
        // connects on its own.
        QueueLaunch(KelRecord.App_ID.str(), KelRecord.OpenFilePath.str());
        sessionActive_ = false;
        std::string errorText;
        if (!rdpClient_->ClientConnectServer(KelRecord, errorText)) {
            RemoveTaskbarButton();
            exitCode_ = kErrorExitCode;
            ShowMessageBox(nullptr, errorText, Text("ErrorCap"), MB_OK | MB_ICONSTOP);
            return false;
        }
        return true;
    }

    // Every session event, from the control and from the shell, comes through
    // here, so that the state machine replaces one function.
    void OnSessionStateChanged(std::uint16_t eventId, std::int32_t param1, std::int32_t) override {
        OnSessionEvent(eventId, param1);
    }

    // Placeholder for the session state machine: the end of the connection
    // ends the process.
    void OnSessionEvent(std::uint16_t event, std::int32_t param1) {
        if (event == kSessionConnected) {
            sessionActive_ = true;
            FlushLaunches(true);
        } else if (event == kSessionDisconnected || event == kSessionFatalError) {
            WriteDebugLog(DebugCategory::Main, "Session ended: " + std::to_string(param1));
            sessionActive_ = false;
            if (event == kSessionFatalError) exitCode_ = kErrorExitCode;
            closeWithoutAsking_ = true;
            PostMessageA(hwnd_, WM_CLOSE, 0, 0);
        }
    }

    bool StopWithError(const std::string& text) {
        RemoveTaskbarButton();
        exitCode_ = kErrorExitCode;
        // Placeholder for the client message box with details.
        ShowMessageBox(nullptr, text, Text("ErrorCap"), MB_OK | MB_ICONERROR);
        return false;
    }

    void RemoveTaskbarButton() {
        LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_EXSTYLE);
        SetWindowLongPtrA(hwnd_, GWL_EXSTYLE, (style | WS_EX_TOOLWINDOW) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    }

    void HideByRegion() { SetRegion(CreateRectRgn(0, 0, 0, 0)); }

    void SendLogOff() { msgShell_.SendLogOff(); }

    void OnChannelSendData(std::string_view channel, std::string_view wideData) override {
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
            switch (RouteChannelMessage(channel, text)) {
            case ChannelRoute::Shell:
                msgShell_.OnRecvbuffer(text);
                break;
            // Placeholders until their handlers exist: the message is dropped.
            case ChannelRoute::Seamless:
                WriteDebugLog(DebugCategory::Sml, "Seamless message dropped");
                break;
            case ChannelRoute::Tray:
                WriteDebugLog(DebugCategory::Tray, "Tray message dropped");
                break;
            case ChannelRoute::Print:
                WriteDebugLog(DebugCategory::Print, "Print message dropped");
                break;
            case ChannelRoute::Folder:
                WriteDebugLog(DebugCategory::Folder, "Folder message dropped");
                break;
            case ChannelRoute::None:
                break;
            }
        } catch (...) {
            // A damaged message must not disturb the session.
        }
    }

    int DisplayMode() const override { return KelRecord.Screen_FULL; }
    ScreenPoint TrayPopupPoint() override { return TMsgShell::GetTrayPopupPoint(); }
    ScreenRect WorkArea() override { return TMsgShell::GetPrimaryWorkArea(); }
    // Placeholder until the IME window exists: there is none to place.
    void SetCompositionRect(const ScreenRect&, std::uint32_t) override {}

    void WMClose() {
        if (starting_) {
            closeRequested_ = true;
            return;
        }
        if (!closeWithoutAsking_ &&
            ShowMessageBox(hwnd_, Text("ClientExitInfo", "Close the session?"), Text("sInfoCaption", "Information"),
                           MB_YESNO | MB_ICONINFORMATION) == IDNO)
            return;
        SendLogOff();
        Sleep(100);
        FormClose();
    }

    void FormClose() {
        if (sessionActive_) {
            SendLogOff();
            HideByRegion();
            return;
        }
        DestroyLater();
    }

    void FormDestroy() {
        rdpClient_.reset();
        rdpControl_.reset();
        FreeCurrentLanguage();
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        view_ = nullptr;
        mapping_ = nullptr;
        PostQuitMessage(exitCode_);
    }

    std::string commandText_;
    Timer tmrStart_;
    int rdpControlVersion_ = 5;
    int logonTimeout_ = DefaultLogonTimeoutMs;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    std::unique_ptr<ActiveXHost> rdpControl_;
    std::unique_ptr<TRdpClient> rdpClient_;
    PendingLaunchList pending_;
    TMsgShell msgShell_{*this};
    bool sessionActive_ = false;
    bool starting_ = false;
    bool closeRequested_ = false;
    bool closeWithoutAsking_ = false;
    int exitCode_ = 0;
};

TfrmClientForm* frmClientForm = nullptr;

}  // namespace

TKELFile& ConnectionRecord() { return KelRecord; }

void QueueLaunch(const std::string& appId, const std::string& path) {
    if (frmClientForm) frmClientForm->QueueLaunch(appId, path);
}

int RunClientForm(const std::string& commandText) {
    auto form = std::make_unique<TfrmClientForm>(commandText);
    if (!form->FormCreate()) return kErrorExitCode;
    frmClientForm = form.get();
    RunMessageLoop();
    frmClientForm = nullptr;
    return form->ExitCode();
}
