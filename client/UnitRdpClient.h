// The Remote Desktop control of KelClient's main form: what it is told before
// connecting, the server-side shell's start line, its events turned into
// session events and channel data, and the client fingerprint KelClient
// reports. The decisions are plain functions; only TRdpClient talks COM.
#pragma once

#include "ClientDefine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class IniFile;

// Session events that the control raises (handled by the state machine).
inline constexpr std::uint16_t kSessionDisconnected = 0x8001;  // Param1: disconnect reason
inline constexpr std::uint16_t kSessionFatalError = 0x8002;    // Param1: error code
inline constexpr std::uint16_t kSessionConnected = 0x8003;
inline constexpr std::uint16_t kSessionConnecting = 0x8004;

// The two static virtual channels and their options.
inline constexpr std::string_view kVirtualChannels = "CSML,CSMT";
inline constexpr std::uint32_t kCsmlChannelOptions = 0x48A00000;
inline constexpr std::uint32_t kCsmtChannelOptions = 0x08800000;

// The language text appended on its own line to the message of every failed set-up.
inline constexpr std::string_view kConfigParamErr = "KELConfigParamErr";

// A set-up that must not go ahead; what() is the reason.
class ConfigParamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message box text of a failed set-up: the reason, CR LF, and the
// "KELConfigParamErr" text of the current language (its key when there is none).
std::string ConfigErrorText(std::string_view reason);

// What the start line needs besides the connection record.
struct StartLineExtras {
    std::string Fingerprint;  // GetClientFingerprint()
    std::string ShellToken;   // CurrentFixedValues().ShellToken
};

// The server-side shell's start line. Throws ConfigParamError when a field
// holds a double quote, CR, LF, a zero byte or a " /X:" switch, any of which
// would let connection data add or change the shell's switches.
std::string BuildStartLine(const TKELFile& kel, const StartLineExtras& extras);

// True when the text can stand as one start-line field.
bool IsSafeStartLineField(std::string_view field);

// Mappings of record values to the control's properties.
int ColorDepthOf(std::int32_t color);                                      // 0..3 -> 8/15/16/24, else 15
std::optional<std::string> KeyboardLayoutOf(std::int32_t codeConversion);  // nullopt: control's default
std::optional<int> AudioRedirectionModeOf(std::int32_t redirectAudio);     // nullopt: control's default

// Where a property goes: the control itself, AdvancedSettings3 or SecuredSettings.
enum class RdpTarget { Control, Advanced, Secured };

struct RdpSetting {
    RdpTarget Target;
    std::string Name;
    std::variant<std::int32_t, bool, std::string> Value;
};

// Everything the set-up decides outside the record.
struct RdpConnectPlan {
    std::string Server;       // host the control connects to
    std::int32_t Port = 0;    // RDPPort
    StartLineExtras Extras;
    std::string PluginDlls;   // GetPluginDlls(); empty: not set
};

// The properties to give the control, in the order they are given. Holds the
// password (ClearTextPassword) and the start line: never log it. Throws
// ConfigParamError for a refused start line.
std::vector<RdpSetting> BuildRdpSettings(const TKELFile& kel, const RdpConnectPlan& plan);

// One sub-key under the control's AddIns key and its "Name" value.
struct PluginEntry {
    std::string SubKey;
    std::optional<std::string> Name;
};

// The plug-in list: entries in registry order, without the first "RDPDR"
// (letter case ignored), each Name that names an existing file, joined by ",".
std::string JoinPluginDlls(const std::vector<PluginEntry>& entries,
                           const std::function<bool(const std::string&)>& fileExists);

// [FingerPrints] USE of "KelClient.ini": 0 (or missing) the hard fingerprint,
// anything else the soft one.
bool UsesSoftFingerprint(const IniFile& kelClientIni);


#ifdef _WIN32
#include "ActiveXHost.h"
#include "unitProxy.h"

#include <atomic>
#include <memory>
#include <mutex>

// Posted to the window named in SetRelayFailureNotice when the relay could
// not open the path to the server.
inline constexpr UINT kRelayFailedMessage = WM_APP + 0x112;

// The fingerprint KelClient reports, chosen by "KelClient.ini" in the program
// folder at each call.
std::string GetClientFingerprint();

class TRdpClient {
public:
    using SessionEventHandler = std::function<void(std::uint16_t event, std::int32_t param1, std::int32_t param2)>;
    // Channel name and the data's raw bytes.
    using ChannelDataHandler = std::function<void(const std::string& channel, const std::string& data)>;

    // control: the hosted control (ActiveXHost::Control()), not owned; it must
    // outlive this object. Advises the control's events; throws ComError when
    // the control has no event connection point.
    TRdpClient(IUnknown* control, SessionEventHandler onSession, ChannelDataHandler onChannelData);
    ~TRdpClient();
    TRdpClient(const TRdpClient&) = delete;
    TRdpClient& operator=(const TRdpClient&) = delete;

    bool Connected() const { return connected_; }

    // Where the relay reports, from its own thread, a path it could not open.
    void SetRelayFailureNotice(HWND window) { relayNotice_ = window; }
    // True once after the relay reported, with the proxy's answer. Any
    // program can post the notice's number: only the relay's report counts.
    bool TakeRelayFailure(std::string& answer);

    // Configures the control from the connection record and connects. On
    // failure returns false with errorText set to ConfigErrorText(reason): the
    // caller shows it (caption "ErrorCap", MB_ICONSTOP) and closes the main form.
    bool ClientConnectServer(const TKELFile& kel, std::string& errorText);

    // Sends only while connected; anything else is dropped, a send error logged.
    void SendBuffer(std::string_view channel, std::string_view data);
    void Disconnect();
    // Why the last connection ended, beyond the disconnect event's reason; 0
    // when the control cannot say.
    std::int32_t ExtendedDisconnectReason() const;

    // The control's plug-in libraries from HKCU's AddIns key; empty when none.
    static std::string GetPluginDlls();
    // The farm's proxy, with "the browser's settings" resolved to an HTTP
    // proxy or to none.
    static TProxySet ReadFarmProxy(std::string_view farmAddress);

private:
    void OnEvent(DISPID id, const std::vector<Variant>& args);
    void Configure(const TKELFile& kel);

    DispatchObject control_;
    SessionEventHandler onSession_;
    ChannelDataHandler onChannelData_;
    std::unique_ptr<EventSink> events_;
    bool connected_ = false;
    // The local relay: listening only while the farm's proxy is in use.
    std::unique_ptr<TProxy> proxy_;
    std::atomic<HWND> relayNotice_{nullptr};
    std::mutex relayAnswerLock_;
    bool relayFailed_ = false;
    std::string relayAnswer_;
};
#endif
