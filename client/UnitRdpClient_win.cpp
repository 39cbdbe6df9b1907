/*
 * Drives the hosted Remote Desktop control through IDispatch, receives its events, and owns a
 * local relay used when the farm needs a proxy. ClientConnectServer runs Configure, which resolves
 * the proxy, fills an RdpConnectPlan, gets the property list from BuildRdpSettings, writes each
 * property to the control, AdvancedSettings3 or SecuredSettings, and then calls Connect. OnEvent
 * turns control events into session events and channel data and keeps connected_, which gates
 * SendBuffer. The relay reports failures from its own thread into relayFailed_ and relayAnswer_
 * under relayAnswerLock_, and TakeRelayFailure reads them out on the window's side.
 */
#include "UnitRdpClient.h"

#include "ClientRegister.h"
#include "DebugLog.h"
#include "EarlyStart.h"
#include "FixedValues.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "RdpControlIds.h"
#include "Registry.h"
#include "UnitFinger.h"
#include "unitCommon.h"

#include <exception>
#include <utility>

namespace {

constexpr const char* kAddInsKey = "Software\\Microsoft\\Terminal Server Client\\Default\\AddIns";

// "[TfrmClientForm.ClientConnectServer]准备参数完毕开始连接服务器" in code page 936, as the log is written.
constexpr std::string_view kConnectingLogLine =
    "[TfrmClientForm.ClientConnectServer]"
    "\xD7\xBC\xB1\xB8\xB2\xCE\xCA\xFD\xCD\xEA\xB1\xCF\xBF\xAA\xCA\xBC\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7";

// Returns false for a missing or unreadable path and for a directory, so a plug-in Name naming a
// folder is dropped.
bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The variant holds one of exactly three alternatives, so once int and bool are ruled out, the get
// of the string cannot throw.
Variant ToVariant(const RdpSetting& setting) {
    if (const auto* number = std::get_if<std::int32_t>(&setting.Value)) return Variant::I4(*number);
    if (const auto* flag = std::get_if<bool>(&setting.Value)) return Variant::Bool(*flag);
    return Variant::Str(std::get<std::string>(setting.Value));
}

// A missing argument reads as 0, so a disconnect event without arguments reports reason 0.
std::int32_t ArgInt(const std::vector<Variant>& args, size_t index) {
    return index < args.size() ? args[index].ToInt() : 0;
}

}  // namespace

// The ini is reread on each call. When ProgramFolder is empty, the ini stays empty, USE defaults
// to 0, and the hard fingerprint is used.
std::string GetClientFingerprint() {
    IniFile ini;
    const std::string folder = ProgramFolder();
    if (!folder.empty()) ini.LoadFromFile(folder + "KelClient.ini");
    return UsesSoftFingerprint(ini) ? GetSoftFingerprint() : TakeEarlyHardFingerprint();
}

TRdpClient::TRdpClient(IUnknown* control, SessionEventHandler onSession, ChannelDataHandler onChannelData)
    : control_(DispatchObject::Query(control)),
      onSession_(std::move(onSession)),
      onChannelData_(std::move(onChannelData)) {
    // Throws before the event sink or the relay exist, so nothing is left advised.
    if (!control_) throw ComError("TRdpClient: the control answers no IDispatch", E_NOINTERFACE);
    // The sink calls back into this object. It is declared after the handlers and control_, so it
    // is destroyed before them.
    events_ = std::make_unique<EventSink>(control, rdpcontrol::kEventIid,
                                          [this](DISPID id, const std::vector<Variant>& args) { OnEvent(id, args); });
    proxy_ = std::make_unique<TProxy>();
    // This runs on the relay's thread. The flag and answer are stored under the lock before the
    // message is posted, so a handler that calls TakeRelayFailure on receipt finds them. With no
    // window set, the failure is still kept for the next call.
    proxy_->SetOnPathFailed([this](const std::string& answer) {
        {
            std::lock_guard<std::mutex> lock(relayAnswerLock_);
            relayFailed_ = true;
            relayAnswer_ = answer;
        }
        if (HWND window = relayNotice_.load()) PostMessageA(window, kRelayFailedMessage, 0, 0);
    });
}

// The relay goes first: its threads report to this object.
TRdpClient::~TRdpClient() { proxy_.reset(); }

bool TRdpClient::TakeRelayFailure(std::string& answer) {
    std::lock_guard<std::mutex> lock(relayAnswerLock_);
    // The exchange clears both values, so each report is taken once, and a posted message without
    // a report returns false.
    if (!std::exchange(relayFailed_, false)) return false;
    answer = std::exchange(relayAnswer_, {});
    return true;
}

void TRdpClient::OnEvent(DISPID id, const std::vector<Variant>& args) {
    // Raised from inside the control's message handling: nothing may escape.
    try {
        switch (id) {
        case rdpcontrol::kOnConnecting:
            if (onSession_) onSession_(kSessionConnecting, 0, 0);
            break;
        case rdpcontrol::kOnConnected:
            // connected_ is set before the handler runs, so the handler already sees Connected()
            // true and can send.
            connected_ = true;
            proxy_->EndConnecting();
            if (onSession_) onSession_(kSessionConnected, 0, 0);
            break;
        case rdpcontrol::kOnDisconnected:
            connected_ = false;
            proxy_->EndConnecting();
            // The first event argument is passed on as param1, the disconnect reason.
            if (onSession_) onSession_(kSessionDisconnected, ArgInt(args, 0), 0);
            break;
        case rdpcontrol::kOnAutoReconnecting:
            // Its next connection comes to the relay again.
            if (proxy_->Active()) proxy_->ExpectConnection();
            break;
        case rdpcontrol::kOnFatalError:
            if (onSession_) onSession_(kSessionFatalError, ArgInt(args, 0), 0);
            break;
        case rdpcontrol::kOnChannelReceivedData:
            // Channel failures are logged under their own text, and the outer handlers catch the
            // rest.
            try {
                // The data is passed on as the BSTR's raw bytes, not converted to text.
                if (args.size() >= 2 && onChannelData_) onChannelData_(args[0].ToString(), args[1].BstrBytes());
            } catch (const std::exception& e) {
                WriteExceptionLog(DebugExceptionText::kControlChannelReceive, e.what());
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        WriteExceptionLog("[TRdpClient.OnEvent]Exception:", e.what());
    } catch (...) {
        WriteExceptionLog("[TRdpClient.OnEvent]Exception:", "unknown error");
    }
}

bool TRdpClient::ClientConnectServer(const TKELFile& kel, std::string& errorText) {
    // True means Connect was called, not that the session is up; that is reported later by the
    // connected event. Any exception's what() becomes the reason.
    try {
        Configure(kel);
        return true;
    } catch (const std::exception& e) {
        errorText = ConfigErrorText(e.what());
    } catch (...) {
        errorText = ConfigErrorText("Unknown error.");
    }
    return false;
}

void TRdpClient::Configure(const TKELFile& kel) {
    // The channels are created before any property is set and before Connect.
    control_.Call("CreateVirtualChannels", {Variant::Str(kVirtualChannels)});
    // Only IMsRdpClient3 and later have channel options; older controls go without.
    if (control_.Has("SetVirtualChannelOptions")) {
        control_.Call("SetVirtualChannelOptions",
                      {Variant::Str("CSML"), Variant::I4(static_cast<std::int32_t>(kCsmlChannelOptions))});
        control_.Call("SetVirtualChannelOptions",
                      {Variant::Str("CSMT"), Variant::I4(static_cast<std::int32_t>(kCsmtChannelOptions))});
    }
    // Without these settings the session could not be set up at all; saying so
    // beats a progress window that waits forever.
    if (!control_.Has("AdvancedSettings3"))
        throw ConfigParamError("The Remote Desktop control offers no advanced settings (AdvancedSettings3).");
    const DispatchObject advanced = control_.GetObject("AdvancedSettings3");
    if (!advanced) throw ConfigParamError("The Remote Desktop control offers no advanced settings (AdvancedSettings3).");

    // With ProxyNone, the plan keeps the record's own server and port.
    const TProxySet proxy = ReadFarmProxy(FarmAddressOf(kel));
    RdpConnectPlan plan;
    plan.Server = kel.ServerIP.str();
    plan.Port = kel.ServerPort;
    if (proxy.ProxyType != ProxyNone) {
        // The control cannot speak to a proxy: it goes to the local relay.
        proxy_->SetProxySettings(proxy);
        proxy_->SetActive(true);
        proxy_->SetTargetHost(kel.ServerIP.str());
        proxy_->SetTargetPort(kel.ServerPort);
        // The control is pointed at the loopback address and the relay's local port, read after
        // the relay is activated; the relay carries the traffic on to the record's server and
        // port.
        plan.Server = "127.0.0.1";
        plan.Port = proxy_->LocalPort();
    }
    plan.Extras.Fingerprint = GetClientFingerprint();
    plan.Extras.ShellToken = CurrentFixedValues().ShellToken;
    plan.PluginDlls = GetPluginDlls();

    // Built whole before the control is touched, so a refused start line
    // leaves the control unconfigured.
    const std::vector<RdpSetting> settings = BuildRdpSettings(kel, plan);

    // secured stays empty when the control lacks SecuredSettings, and the loop below decides what
    // that means per setting.
    DispatchObject secured;
    if (control_.Has("SecuredSettings")) secured = control_.GetObject("SecuredSettings");
    // A throw partway through leaves the earlier properties already set on the control.
    for (const RdpSetting& setting : settings) {
        const DispatchObject* target = &control_;
        if (setting.Target == RdpTarget::Advanced) target = &advanced;
        if (setting.Target == RdpTarget::Secured) {
            if (!secured) {
                // The start program is a refinement the server can go without;
                // anything else secured is a property the session needs.
                if (setting.Name == "StartProgram") continue;
                throw ConfigParamError("The Remote Desktop control offers no secured settings.");
            }
            target = &secured;
        }
        target->PutProperty(setting.Name, ToVariant(setting));
    }

    WriteDebugLog(DebugCategory::Main, kConnectingLogLine);
    // Where the system cannot name the owner of the control's connection,
    // this says that it is coming.
    if (proxy_->Active()) proxy_->ExpectConnection();
    control_.Call("Connect");
}

void TRdpClient::SendBuffer(std::string_view channel, std::string_view data) {
    // When not connected, the data is dropped silently; nothing is queued for later.
    if (!control_ || !connected_) return;
    try {
        control_.Call("SendOnVirtualChannel", {Variant::Str(channel), Variant::Bytes(data)});
    } catch (const std::exception& e) {
        WriteExceptionLog(DebugExceptionText::kControlChannelSend, e.what());
    }
}

void TRdpClient::Disconnect() {
    // connected_ is not cleared here; only the disconnected event clears it.
    if (control_) control_.Call("Disconnect");
}

std::int32_t TRdpClient::ExtendedDisconnectReason() const {
    try {
        // A failed read gives 0, the same as having no control.
        return control_ ? control_.GetProperty("ExtendedDisconnectReason").ToInt() : 0;
    } catch (const std::exception& e) {
        // Without it the plain disconnect reason still explains the end.
        WriteExceptionLog("[TRdpClient.ExtendedDisconnectReason]Exception:", e.what());
        return 0;
    }
}

std::string TRdpClient::GetPluginDlls() {
    try {
        // A missing AddIns key, or any std::exception while reading, gives an empty list.
        const RegistryKey addIns = RegistryKey::Open(HKEY_CURRENT_USER, kAddInsKey, KEY_READ);
        if (!addIns.IsOpen()) return {};
        std::vector<PluginEntry> entries;
        for (const std::string& subKey : addIns.SubKeyNames()) {
            // A sub-key that cannot be opened gets no Name, so JoinPluginDlls drops it, but it
            // still counts as the RDPDR entry if named so.
            const RegistryKey entry = RegistryKey::Open(HKEY_CURRENT_USER, std::string(kAddInsKey) + "\\" + subKey, KEY_READ);
            entries.push_back({subKey, entry.IsOpen() ? entry.ReadString("Name") : std::nullopt});
        }
        return JoinPluginDlls(entries, IsFile);
    } catch (const std::exception&) {
        // Plug-ins are extras: the session goes on without them.
        return {};
    }
}

TProxySet TRdpClient::ReadFarmProxy(std::string_view farmAddress) {
    TProxySet proxy = ReadFarmProxyExact(farmAddress);
    // Only ProxyBrowser is resolved. When GetBrowserProxy fails, browser stays empty and
    // ResolveBrowserProxy gets nullopt.
    if (proxy.ProxyType == ProxyBrowser) {
        std::string host;
        int port = 0;
        std::optional<std::pair<std::string, int>> browser;
        if (GetBrowserProxy(host, port)) browser.emplace(host, port);
        ResolveBrowserProxy(proxy, browser);
    }
    return proxy;
}
