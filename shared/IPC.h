// A small message protocol between processes of one interactive desktop:
// registered window messages, a hidden message window per component,
// broadcasts and WM_COPYDATA. A server waits under a session name; a client
// opens under the same name, finds the server by a broadcast and sends it
// data records. KelAgent offers launches with it, and one KelClient hands a
// launch to the KelClient that already runs the wanted session.
//
// The records, the registered names and the server's acceptance rules are
// portable; the components are Win32 only.
#pragma once

#include "ShortString.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// --- Records carried as WM_COPYDATA data -------------------------------------
static_assert(std::endian::native == std::endian::little, "the records are little-endian on the wire");

#pragma pack(push, 1)
// KelAgent's offer of one application to a running session.
struct TAgentLaunchRequest {
    ShortString<255> App_ID;
    std::int32_t AppIdLength = 0;  // App_ID's length byte, 0 to 255
};

// One KelClient's launch request for another.
struct TLaunchRequest {
    ShortString<255> App_ID;
    // The file to open as the session sees it; empty when there is none.
    ShortString<255> Path;
    std::int32_t AppIdLength = 0;  // written for the peer; never read
};
#pragma pack(pop)

static_assert(sizeof(TAgentLaunchRequest) == 260);
static_assert(offsetof(TAgentLaunchRequest, App_ID) == 0);
static_assert(offsetof(TAgentLaunchRequest, AppIdLength) == 256);
static_assert(sizeof(TLaunchRequest) == 516);
static_assert(offsetof(TLaunchRequest, App_ID) == 0);
static_assert(offsetof(TLaunchRequest, Path) == 256);
static_assert(offsetof(TLaunchRequest, AppIdLength) == 512);

TAgentLaunchRequest MakeAgentLaunchRequest(std::string_view appId);
TLaunchRequest MakeLaunchRequest(std::string_view appId, std::string_view path);

// Copy a record out of delivered bytes; false (record untouched) unless
// exactly the record's size was delivered.
bool ReadAgentLaunchRequest(const void* data, std::size_t size, TAgentLaunchRequest& request);
bool ReadLaunchRequest(const void* data, std::size_t size, TLaunchRequest& request);

// --- Names ---------------------------------------------------------------------
inline constexpr char IpcServerDisconnectingName[] = "MSGIPCServerDisconneting";
inline constexpr char IpcConnectRequestName[] = "MSGIPCConnectRequest";
inline constexpr char IpcConnectResponseName[] = "MSGIPCConnectRespose";
inline constexpr char IpcClientDisconnectingName[] = "MSGIPCClientDisconneting";
// The server's question to the window that a WM_COPYDATA names as its sender:
// wParam the server window, lParam a challenge the server drew for this one
// question; only a client that is sending bytes to that server at that
// moment answers, with IpcSenderProof of the challenge and its bytes.
inline constexpr char IpcSenderCheckName[] = "KelIPCSenderCheck";

// The message name registered for a session. Session texts carry the logon
// values and can pass the platform's 255-character limit on registered names,
// so both sides register a fixed-length digest of the text instead.
std::string IpcSessionMessageName(std::string_view sessionName);

// --- Who may take part ------------------------------------------------------------
// The program that the other side must run, in place of what a message claims
// about itself: both programs talk to KelClient only.
inline constexpr char IpcPeerProgram[] = "KelClient.exe";

enum class IpcPeerVerdict {
    Accept,
    OtherFolder,   // a program outside our own folder
    OtherProgram,  // beside us, but not the peer program
};

// A peer window is trusted through the process that owns it: our own process,
// or the peer program (file name, letter case ignored) run from the folder of
// our own program. peerExe and ownExe are full executable paths; an empty or
// bare one is refused.
IpcPeerVerdict JudgePeerProgram(bool sameProcess, std::string_view peerExe, std::string_view ownExe,
                                std::string_view peerProgram);

// Whether a window that a handle from shared memory or from another process's
// record names may receive our messages: it is of the expected class (letter
// case ignored, as the system registers classes) and its process runs
// programFile from the folder of ownExe; being a window of our own process
// does not make it ours. Empty paths, classes or program names are refused.
bool IsOurProgramWindowOf(std::string_view windowClass, std::string_view expectedClass, std::string_view windowExe,
                          std::string_view ownExe, std::string_view programFile);

// Why the server refuses a WM_COPYDATA of its own session.
enum class IpcDataVerdict {
    Accept,
    WrongSize,     // not the record size agreed for the session
    OwnWindow,     // names the server's own window as its sender
    NoHandshake,   // from a window the server never answered
    OtherFolder,   // from a program outside the server's own folder
    OtherProgram,  // from a program that is not the peer program
    NotSender,     // the named window denies having sent these bytes
};

// Data is read as one record of the agreed size, so any other size is refused
// before anything is read; only windows that the server itself answered, and
// whose process is a trusted peer, can hand it records.
IpcDataVerdict JudgeClientData(std::size_t deliveredSize, std::size_t agreedSize, bool ownWindow, bool handshaken,
                               IpcPeerVerdict peer);

// True when both paths name files of the same folder, letter case ignored.
bool SameProgramFolder(std::string_view exeA, std::string_view exeB);

const char* IpcDataVerdictText(IpcDataVerdict verdict);

// A message names its sender but cannot prove it, so the server asks the
// named window whether it is sending these very bytes right now. The answer
// is a digest keyed by a challenge that nobody knew before the question, so
// that no other bytes can be made to give the same answer. Never 0, which is
// what a window that does not know the question answers.
std::uint32_t IpcSenderProof(std::uint32_t challenge, const void* data, std::size_t size);

// --- Events -----------------------------------------------------------------------
// Window handles of peers travel as signed 64-bit values, 0 for none.
using TOnData = std::function<void(const void* MsgPointer)>;
using TOnClientData = std::function<void(const void* MsgPointer, std::int64_t AHwnd)>;
using TOnConnect = std::function<void(std::int64_t AHwnd)>;
using TOnDisconnect = std::function<void(std::int64_t AHwnd)>;
using TNotifyEvent = std::function<void()>;

#ifdef _WIN32
#include <windows.h>

#include <set>

// Both components are used on the thread that created them; their events run
// inside that thread's message handling. A component must not be destroyed
// from inside one of its own events.
class TMSGIPCClient {
public:
    TMSGIPCClient();
    ~TMSGIPCClient();
    TMSGIPCClient(const TMSGIPCClient&) = delete;
    TMSGIPCClient& operator=(const TMSGIPCClient&) = delete;

    // True from a server's answer until Close or until that server goes away.
    bool Active() const { return active_; }
    std::string SessionName;
    TOnData OnData;
    TOnConnect OnConnect;
    TOnDisconnect OnDisconnect;

    // Broadcasts the connect request; a server's answer normally arrives
    // while the broadcast is still being sent, so test Active() afterwards.
    // Does nothing while active; stays inactive when the session name cannot
    // be registered or the window cannot be made.
    void Open();
    // Does nothing unless active. The remembered server window stays.
    void Close();
    // One WM_COPYDATA to the server; false when no server window is known or
    // the server did not take the data, so that the caller can fall back.
    bool SendData(const void* data, std::int32_t size);

    std::int64_t ServerWindow() const { return server_; }
    HWND Handle() const { return hwnd_; }

    // The file name of the program whose windows may answer; tests put their
    // own peer there.
    std::string PeerProgram = IpcPeerProgram;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    std::int64_t server_ = 0;
    UINT sessionId_ = 0;
    bool active_ = false;
    // What SendData is sending right now, for the server's question.
    std::int64_t sendingTo_ = 0;
    const void* sendingData_ = nullptr;
    std::size_t sendingSize_ = 0;
    UINT serverDisconnecting_ = 0;
    UINT connectRequest_ = 0;
    UINT connectResponse_ = 0;
    UINT clientDisconnecting_ = 0;
    UINT senderCheck_ = 0;
};

class TMSGIPCServer {
public:
    // recordSize: the one data size that this session's clients send.
    explicit TMSGIPCServer(std::size_t recordSize);
    ~TMSGIPCServer();
    TMSGIPCServer(const TMSGIPCServer&) = delete;
    TMSGIPCServer& operator=(const TMSGIPCServer&) = delete;

    bool Active() const { return active_; }
    std::string SessionName;
    // Gets exactly the agreed record size of bytes, valid during the call.
    TOnClientData OnClientData;
    TOnConnect OnConnect;
    // Clients' goodbyes are not listened to, so this never fires.
    TOnDisconnect OnDisconnect;
    TNotifyEvent OnAfterOpen;
    TNotifyEvent OnAfterClose;

    // Does nothing while active. Throws std::runtime_error when the session
    // name cannot be registered or the window cannot be made.
    void Open();
    // Does nothing unless active; tells the clients that the server is gone.
    void Close();

    std::size_t RecordSize() const { return recordSize_; }
    HWND Handle() const { return hwnd_; }

    // The file name of the program whose windows may hand over records.
    std::string PeerProgram = IpcPeerProgram;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT ReceiveData(const COPYDATASTRUCT& data);
    bool SenderConfirms(HWND client, const COPYDATASTRUCT& data);
    void RememberClient(HWND client);

    std::size_t recordSize_;
    HWND hwnd_ = nullptr;
    UINT sessionId_ = 0;
    bool active_ = false;
    UINT serverDisconnecting_ = 0;
    UINT connectRequest_ = 0;
    UINT connectResponse_ = 0;
    UINT senderCheck_ = 0;
    // The client windows this server answered and that still exist.
    std::set<HWND> answered_;
};

// The full path of the executable of the process that owns the window; empty
// when the system cannot tell.
std::string WindowProgramPath(HWND hwnd);

// JudgePeerProgram for the process that owns the window.
IpcPeerVerdict JudgePeerWindow(HWND hwnd, std::string_view peerProgram);

// True when the window exists, is of the class and belongs to the program
// file installed beside ownExe (programFile: a bare file name such as
// "KelAgent.exe"; ownExe empty: this program). Handles that come from shared
// memory or from another process's records can be stale or forged; this is
// the check before any message is sent to one.
bool IsOurProgramWindow(HWND hwnd, std::string_view className, std::string_view programFile,
                        std::string_view ownExe = {});

// The full path of this process's executable, in the form WindowProgramPath gives.
const std::string& OwnProgramPath();
#endif
