// KelAgent's logon without its window: the version step, the credentials of
// the four authentication types (typed password, MW token, iKey token, text
// message), the farm logon, what is stored afterwards, the logon view's
// contents and the auto-logon. The window shows the messages these return and
// switches its panels; the token controls and the system's random source come
// in through LogonPlatform so that every decision runs without Win32.
#pragma once

#include "ClientDefine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The auto-logon's fallback for a main window that is never shown.
inline constexpr unsigned AutoLoginDelayMs = 3000;
inline constexpr const char* LoginAnimationFile = "login.gif";
inline constexpr const char* DownloadProgramName = "Zandrow.exe";
inline constexpr const char* IKeyApplicationName = "Taskmoor";

enum class MessageIcon { Information, Question, Warning, Error };

// A message box that the logon asks the window to show.
struct LogonMessage {
    std::string text;  // a language key, or the farm's own words when farmText
    std::string caption;  // a language key
    MessageIcon icon = MessageIcon::Error;
    bool farmText = false;
    bool operator==(const LogonMessage&) const = default;
};

// ---- Version step ----

enum class VersionStep {
    GoOn,
    MustUpdate,   // tell, close the main window, start the download program
    OfferUpdate,  // ask; Yes: as MustUpdate, No: go on
};
// checkResult is CheckClientVersion's code: 0 required, 1 or 2 offered, else none.
VersionStep VersionStepFor(int checkResult);
LogonMessage MustUpdateMessage();
LogonMessage OfferUpdateMessage();

// The download program and what it is given: the program by its full path in
// the program folder (never found through the search path) and the quoted
// download address of the farm.
struct DownloadLaunch {
    std::string program;
    std::string parameters;
    // For CreateProcess: the program quoted, a blank, the parameters.
    std::string CommandLine() const;
    bool operator==(const DownloadLaunch&) const = default;
};
// A double quote, protocol "://" host ":" port "/Download.XGI?pram=Client", a double quote.
std::string DownloadParameter(const TFarm& farm);
// Empty when the farm's address would not stay one quoted argument.
std::optional<DownloadLaunch> ClientDownloadLaunch(std::string_view programFolder, const TFarm& farm);
// Starts it through the shell's "open", shown normally; false when the shell
// refused. Win32 only.
bool StartDownloadProgram(const DownloadLaunch& launch);

// ---- Token controls ----

// The MW USB token control's calls; integers are its status codes (0 ok) and
// handles (0 none). Calls may throw when the control itself fails.
class MwTokenDevice {
public:
    virtual ~MwTokenDevice() = default;
    virtual std::string EnumDevice(std::int32_t flags, std::int32_t index) = 0;
    virtual std::int32_t OpenDevice(const std::string& name, std::int32_t flags) = 0;
    virtual std::int32_t OpenApplication(std::int32_t handle, const std::string& name) = 0;
    virtual std::int32_t VerifyPin(std::int32_t handle, const std::string& pin, std::int32_t length,
                                   std::int32_t userType) = 0;
    virtual std::int32_t CheckAccess(std::int32_t handle, std::int32_t reserved, std::int32_t access) = 0;
    virtual std::string ReadItem(std::int32_t handle, std::int32_t item, std::int32_t maxLength) = 0;
    virtual void CloseDevice(std::int32_t handle) = 0;
};

// The iKey USB token control's calls; false when the control refused.
class IKeyTokenDevice {
public:
    virtual ~IKeyTokenDevice() = default;
    virtual bool Open() = 0;
    virtual bool VerifyPin(const std::string& pin) = 0;
    virtual bool SelectApplication(const std::string& name) = 0;
    virtual bool Response(std::int32_t a, std::int32_t b, const std::string& challenge, std::string& response) = 0;
    virtual bool ReadItem(std::int32_t item, std::string& text) = 0;
    virtual void Close() = 0;
};

struct LogonPlatform {
    // Each gives null when the control cannot be created.
    std::function<std::unique_ptr<MwTokenDevice>()> createMwToken;
    std::function<std::unique_ptr<IKeyTokenDevice>()> createIKeyToken;
    // Fills the bytes from the system's cryptographic random source; false when it cannot.
    std::function<bool(void* bytes, std::size_t count)> random;
};
// The real controls through COM and the system's random source. Win32 only.
LogonPlatform SystemLogonPlatform();

#ifdef _WIN32
#include <windows.h>
// The message box of a message, its texts looked up unless they are the
// farm's own; returns the button pressed.
int ShowLogonMessage(HWND owner, const LogonMessage& message, UINT buttons);
#endif

// Four upper-case hex digits from the random source; empty when it failed.
std::optional<std::string> MakeChallenge(const LogonPlatform& platform);

// ---- Credentials ----

// What the logon panel holds: editUser and editPassword.
struct TypedLogon {
    std::string user;
    std::string password;
};

// On success UserName, PassWord and PIN (as Base64) of farm come from the
// token; on failure farm is untouched and failure says what to show.
bool LoginWithMWToken(TFarm& farm, const std::string& pin, const LogonPlatform& platform, LogonMessage& failure);
// The same for the iKey token, which also sets AuthFlag to the challenge.
bool LoginWithIKey(TFarm& farm, const std::string& pin, const LogonPlatform& platform, LogonMessage& failure);
// The credentials of farm's authentication type; a typed logon (LoginState 0)
// takes the panel's texts, an auto-logon the stored values.
bool FillCredentials(TFarm& farm, const TypedLogon& typed, const LogonPlatform& platform, LogonMessage& failure);

// ---- Farm logon and afterwards ----

// RefreshAppList: the logon request for farm, its result code, MsgID and MsgDesc.
using FarmLogon = std::function<int(TFarm& farm, std::string& msgId, std::string& msgDesc)>;

// A failed farm logon's message (the farm's text, or "Agent_ConnectError"
// when nothing usable came back).
LogonMessage FarmRefusalMessage(int result, const std::string& msgDesc);
// Farm message ids 20 to 27 ask for a new password; anything that is not a
// decimal number does not.
bool MsgIdAsksPasswordChange(std::string_view msgId);

// What the logon needs of the farm store; the auto-logon farm is keyed by
// protocol "://" host ":" port.
class FarmStoreSink {
public:
    virtual ~FarmStoreSink() = default;
    virtual void SaveFarm(const TFarm& farm) = 0;
    virtual void SetAutoFarm(const std::string& farmAddress, bool autoLogin) = 0;
};

// ---- Logon view and auto-logon ----

// What the logon view shows of the farm; showing it logs off (LoginState 0).
struct LogonView {
    std::string farmName;
    std::string user;
    bool autoLogin = false;
    std::string passwordLabelKey;  // "Agent_Password", or "Agent_PIN" for the token types
    bool userVisible = true;
};
LogonView ShowLogonView(TFarm& farm);

// The main window starts the auto-logon timer exactly for an auto-logon farm
// that has a host.
bool StartsAutoLogonTimer(const TFarm& farm);
// The timer or the first showing: the logon then runs on the stored values.
void BeginAutoLogon(TFarm& farm);

// ---- The whole logon ----

struct LogonServices {
    LogonPlatform platform;
    FarmLogon farmLogon;
    FarmStoreSink* store = nullptr;
    std::string programFolder;  // ends in "\"
    // The Yes/No question of an offered update: true for Yes.
    std::function<bool(const LogonMessage&)> askYesNo;
    // True once the window is closing (the user chose Exit while a question
    // was open): the logon then goes no further.
    std::function<bool()> windowClosing;
    // IsAutoShowBoard, asked only when the farm has a bulletin board.
    std::function<bool()> autoShowBoard;
    // The board switch of the reply just read (ServerBulletinShow).
    std::function<int()> bulletinShow;
};

struct LoginReport {
    enum Outcome {
        Updating,      // show message, close the main window, start download
        TokenFailed,   // show message, enable actLogin; showLogonView for an auto-logon
        FarmRefused,   // show message, then the password change when asked, then the logon view
        LoggedOn,      // the desktop view; board and file-type switches below
        Abandoned,     // the window is closing: nothing more to show or store
    };
    Outcome outcome = TokenFailed;
    std::optional<LogonMessage> message;
    std::optional<DownloadLaunch> download;
    bool showLogonView = false;
    bool changePassword = false;
    bool enableBoard = false;
    bool openBoard = false;
    bool enableLocalFileExt = false;
    bool autoLoginBox = false;  // chbAutoLogin afterwards
};

// actLoginExecute after the window switched its actions: versionCheck is
// CheckClientVersion's code. farm is CurrentFarm.
LoginReport RunLogin(TFarm& farm, const TypedLogon& typed, int versionCheck, const LogonServices& services);
