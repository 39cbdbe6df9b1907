/*
 * Lets one client and one server find each other and pass records through hidden windows and
 * window messages. Both sides create an unshown top-level window and register the same named
 * messages. The client broadcasts a connect request carrying its window handle and session message
 * id. A live server with that session remembers the client and answers. The client takes the first
 * answer whose window passes JudgePeerWindow. Records then travel as WM_COPYDATA with the session
 * id in wParam and the sender window in dwData, and the server accepts one only after
 * JudgeClientData approves it and the named window answers a random challenge about those bytes.
 */
#include "IPC.h"

#include "ProgramFolder.h"
#include "Wnd.h"

#include <random>
#include <stdexcept>
#include <string>

namespace {

// A hung receiver is skipped; a live one is waited for however long its
// handler runs, so an answer sent back during a broadcast is never lost.
constexpr UINT SendFlags = SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG;
// With SendFlags this limit only applies to a hung receiver; SenderConfirms passes its own flags,
// so there it caps every wait at one second.
constexpr UINT SendTimeoutMs = 1000;

// Failure, timeout and a handler that returned 0 all come back as 0, so callers can only treat a
// nonzero result as taken.
LRESULT SendProtocolMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(to, msg, wParam, lParam, SendFlags, SendTimeoutMs, &result)) return 0;
    return static_cast<LRESULT>(result);
}

// The sum of the receivers' answers is dropped; a broadcast only announces.
void Broadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
    SendProtocolMessage(HWND_BROADCAST, msg, wParam, lParam);
}

// Handles are kept and passed to callbacks as 64-bit integers: server_, sendingTo_ and the
// OnConnect, OnDisconnect and OnClientData arguments all use this form.
std::int64_t HandleValue(HWND hwnd) { return static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(hwnd)); }
// Sign-extended, as a handle that travelled in a WPARAM is on every side.
std::int64_t HandleValue(WPARAM wParam) { return static_cast<std::int64_t>(static_cast<INT_PTR>(wParam)); }
HWND HandleOf(std::int64_t value) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(value)); }

// An id of 0 means RegisterWindowMessageA failed; it must never match, or a value of 0 would pass
// for a session.
bool IsSession(WPARAM value, UINT sessionId) { return sessionId != 0 && value == static_cast<WPARAM>(sessionId); }
bool IsSession(LPARAM value, UINT sessionId) { return sessionId != 0 && value == static_cast<LPARAM>(sessionId); }
// Same rule: an unregistered message (0) never matches any incoming msg.
bool IsMessage(UINT msg, UINT registered) { return registered != 0 && msg == registered; }

void Log(const std::string& text) { OutputDebugStringA(("KelIPC: " + text + "\n").c_str()); }

// A challenge nobody can foresee: from the system's random source.
std::uint32_t NewChallenge() {
    // Created once and shared by every later call in the process.
    static std::random_device source;
    return static_cast<std::uint32_t>(source());
}

// A top-level window, not a message-only one: broadcasts reach top-level
// windows only. It is never shown.
HWND CreateMessageWindow(const char* className, WNDPROC proc, void* owner) {
    // Both components share one window class per name in this module, so a second instance finds
    // the class already there and reuses it with the same static WindowProc.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA cls{};
    if (!GetClassInfoExA(instance, className, &cls)) {
        cls = {};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = proc;
        cls.hInstance = instance;
        cls.lpszClassName = className;
        // Another thread may register the class between the lookup and this call; that case still
        // goes on to create the window.
        if (!RegisterClassExA(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    }
    // No parent makes it top-level. The owner pointer travels as the creation parameter, so
    // OwnerOf can store it at WM_NCCREATE.
    return CreateWindowExA(WS_EX_TOOLWINDOW, className, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                           owner);
}

// Messages that arrive before WM_NCCREATE find no stored pointer and yield null, and the caller
// sends them to DefWindowProcA.
template <typename Component>
Component* OwnerOf(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<Component*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

void DestroyMessageWindow(HWND hwnd) {
    // The component is going away or letting go of the window; later
    // messages must not find it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    // With the pointer cleared first, WM_DESTROY and WM_NCDESTROY fall through to DefWindowProcA
    // instead of reaching a component mid-teardown.
    DestroyWindow(hwnd);
}

}  // namespace

const std::string& OwnProgramPath() {
    // Worked out once per process. On success size comes back as the character count without the
    // terminator. Failure leaves an empty path for the life of the process.
    static const std::string path = [] {
        char buffer[MAX_PATH * 4];
        DWORD size = sizeof(buffer);
        return QueryFullProcessImageNameA(GetCurrentProcess(), 0, buffer, &size) ? std::string(buffer, size)
                                                                                 : std::string();
    }();
    return path;
}

IpcPeerVerdict JudgePeerWindow(HWND hwnd, std::string_view peerProgram) {
    DWORD pid = 0;
    // A missing window or owner process is judged as OtherFolder, so it is never accepted.
    if (!hwnd || !GetWindowThreadProcessId(hwnd, &pid) || pid == 0) return IpcPeerVerdict::OtherFolder;
    // A window of this same process is accepted without comparing program paths.
    if (pid == GetCurrentProcessId()) return IpcPeerVerdict::Accept;
    return JudgePeerProgram(false, WindowProgramPath(hwnd), OwnProgramPath(), peerProgram);
}

// Gives an empty string when the window, its process or the path query fails. The process handle
// is closed on both query outcomes.
std::string WindowProgramPath(HWND hwnd) {
    DWORD pid = 0;
    if (!hwnd || !GetWindowThreadProcessId(hwnd, &pid) || pid == 0) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    char buffer[MAX_PATH * 4];
    DWORD size = sizeof(buffer);
    std::string path;
    if (QueryFullProcessImageNameA(process, 0, buffer, &size)) path.assign(buffer, size);
    CloseHandle(process);
    return path;
}

bool IsOurProgramWindow(HWND hwnd, std::string_view className, std::string_view programFile,
                        std::string_view ownExe) {
    if (!hwnd || !IsWindow(hwnd)) return false;
    char actual[256] = {};
    // Class names longer than 255 characters come back cut, and a failed query gives an empty
    // name.
    const int length = GetClassNameA(hwnd, actual, sizeof actual);
    return IsOurProgramWindowOf(std::string_view(actual, length > 0 ? static_cast<std::size_t>(length) : 0), className,
                                WindowProgramPath(hwnd), ownExe.empty() ? OwnProgramPath() : ownExe, programFile);
}

// --- Client ------------------------------------------------------------------------

TMSGIPCClient::TMSGIPCClient()
    : serverDisconnecting_(RegisterWindowMessageA(IpcServerDisconnectingName)),
      connectRequest_(RegisterWindowMessageA(IpcConnectRequestName)),
      connectResponse_(RegisterWindowMessageA(IpcConnectResponseName)),
      clientDisconnecting_(RegisterWindowMessageA(IpcClientDisconnectingName)),
      senderCheck_(RegisterWindowMessageA(IpcSenderCheckName)) {}

TMSGIPCClient::~TMSGIPCClient() {
    // Unlike Close, this broadcasts nothing to the server.
    if (hwnd_) DestroyMessageWindow(hwnd_);
}

void TMSGIPCClient::Open() {
    if (active_) return;
    sessionId_ = RegisterWindowMessageA(IpcSessionMessageName(SessionName).c_str());
    if (sessionId_ == 0 || connectRequest_ == 0) {
        Log("client: the session message could not be registered");
        return;
    }
    // A window left by an unanswered Open is used again.
    if (!hwnd_) hwnd_ = CreateMessageWindow("KelIPCClientWindow", WindowProc, this);
    if (!hwnd_) {
        Log("client: no message window");
        return;
    }
    // The broadcast is synchronous and this thread still handles sent messages while waiting, so a
    // server's answer can already have made the client active when Open returns.
    Broadcast(connectRequest_, reinterpret_cast<WPARAM>(hwnd_), static_cast<LPARAM>(sessionId_));
}

void TMSGIPCClient::Close() {
    // A window from an Open nobody answered stays, since active_ is still false, and the next Open
    // uses it again.
    if (!active_ || !hwnd_) return;
    Broadcast(clientDisconnecting_, reinterpret_cast<WPARAM>(hwnd_), static_cast<LPARAM>(sessionId_));
    DestroyMessageWindow(hwnd_);
    hwnd_ = nullptr;
    active_ = false;
}

bool TMSGIPCClient::SendData(const void* data, std::int32_t size) {
    // A size of 0 with no data is allowed; a negative size or missing bytes are refused.
    if (server_ == 0 || size < 0 || (size > 0 && !data)) return false;
    COPYDATASTRUCT copy{};
    copy.dwData = reinterpret_cast<ULONG_PTR>(hwnd_);
    copy.cbData = static_cast<DWORD>(size);
    copy.lpData = const_cast<void*>(data);
    // These three stay set only while the send below is waiting, so the server's sender check that
    // arrives meanwhile can be answered about exactly these bytes.
    sendingTo_ = server_;
    sendingData_ = data;
    sendingSize_ = static_cast<std::size_t>(size);
    // Returns true only when the server's handler answered nonzero, which ReceiveData does only
    // for an accepted record its callback handled.
    const bool taken = SendProtocolMessage(HandleOf(server_), WM_COPYDATA, static_cast<WPARAM>(sessionId_),
                                           reinterpret_cast<LPARAM>(&copy)) != 0;
    sendingTo_ = 0;
    sendingData_ = nullptr;
    sendingSize_ = 0;
    return taken;
}

LRESULT CALLBACK TMSGIPCClient::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMSGIPCClient* client = OwnerOf<TMSGIPCClient>(hwnd, msg, lParam);
    // During CreateWindowExA hwnd_ is not yet assigned, so creation messages go to DefWindowProcA
    // even once the owner is stored.
    if (client && hwnd == client->hwnd_) return client->HandleMessage(msg, wParam, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT TMSGIPCClient::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA && IsSession(wParam, sessionId_)) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy) return 0;
        Guarded("IPC client data", [&] {
            // The pointer is only valid while this message is being handled.
            if (OnData) OnData(copy->lpData);
        });
        return TRUE;
    }
    if (IsMessage(msg, senderCheck_)) {
        // Answered only while a SendData to the asking server is under way; any other window, or
        // no send in progress, gets 0, and the server then refuses the record.
        if (sendingTo_ == 0 || HandleValue(wParam) != sendingTo_) return 0;
        return static_cast<LRESULT>(IpcSenderProof(static_cast<std::uint32_t>(lParam), sendingData_, sendingSize_));
    }
    if (IsMessage(msg, connectResponse_)) {
        // The first server to answer wins.
        if (active_) return 0;
        // Anybody can send the answer; only a window of the peer program
        // beside us can be the server that gets our records.
        const HWND server = reinterpret_cast<HWND>(wParam);
        // A null handle, the client's own window or a dead handle is refused before the peer
        // check.
        if (!server || server == hwnd_ || !IsWindow(server)) return 0;
        if (const IpcPeerVerdict peer = JudgePeerWindow(server, PeerProgram); peer != IpcPeerVerdict::Accept) {
            Log("client: answer from window " + std::to_string(HandleValue(wParam)) + " ignored: " +
                (peer == IpcPeerVerdict::OtherFolder ? "another folder" : "not the peer program"));
            return 0;
        }
        server_ = HandleValue(wParam);
        Guarded("IPC client connect", [&] {
            if (OnConnect) OnConnect(server_);
        });
        // Set after OnConnect returns, so the callback runs while the client still counts as
        // inactive.
        active_ = true;
        return 0;
    }
    if (IsMessage(msg, serverDisconnecting_)) {
        // Only the connected server's notice counts; the lParam, which Close sets to the session
        // and the destructor to 0, is not looked at.
        if (!active_ || HandleValue(wParam) != server_) return 0;
        Guarded("IPC client disconnect", [&] {
            if (OnDisconnect) OnDisconnect(server_);
        });
        server_ = 0;
        active_ = false;
        return 0;
    }
    // The message window must never keep the user's session from ending.
    if (msg == WM_QUERYENDSESSION) return TRUE;
    return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

// --- Server ------------------------------------------------------------------------

TMSGIPCServer::TMSGIPCServer(std::size_t recordSize)
    : recordSize_(recordSize),
      serverDisconnecting_(RegisterWindowMessageA(IpcServerDisconnectingName)),
      connectRequest_(RegisterWindowMessageA(IpcConnectRequestName)),
      connectResponse_(RegisterWindowMessageA(IpcConnectResponseName)),
      senderCheck_(RegisterWindowMessageA(IpcSenderCheckName)) {}

TMSGIPCServer::~TMSGIPCServer() {
    if (!hwnd_) return;
    // Skipped after Close, which already cleared hwnd_.
    Broadcast(serverDisconnecting_, reinterpret_cast<WPARAM>(hwnd_), 0);
    DestroyMessageWindow(hwnd_);
}

void TMSGIPCServer::Open() {
    // Unlike the client, the server is active as soon as its window exists; failures here throw
    // instead of logging.
    if (active_) return;
    const UINT id = RegisterWindowMessageA(IpcSessionMessageName(SessionName).c_str());
    if (id == 0 || connectRequest_ == 0 || connectResponse_ == 0)
        throw std::runtime_error("Cannot Register Session Message");
    sessionId_ = id;
    if (!hwnd_) hwnd_ = CreateMessageWindow("KelIPCServerWindow", WindowProc, this);
    if (!hwnd_) throw std::runtime_error("Cannot Allocate Window Handle");
    active_ = true;
    if (OnAfterOpen) OnAfterOpen();
}

void TMSGIPCServer::Close() {
    if (!active_ || !hwnd_) return;
    Broadcast(serverDisconnecting_, reinterpret_cast<WPARAM>(hwnd_), static_cast<LPARAM>(sessionId_));
    DestroyMessageWindow(hwnd_);
    hwnd_ = nullptr;
    active_ = false;
    // Reopened, the server makes every client handshake again.
    answered_.clear();
    if (OnAfterClose) OnAfterClose();
}

LRESULT CALLBACK TMSGIPCServer::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMSGIPCServer* server = OwnerOf<TMSGIPCServer>(hwnd, msg, lParam);
    if (server && hwnd == server->hwnd_) return server->HandleMessage(msg, wParam, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void TMSGIPCServer::RememberClient(HWND client) {
    // Forgetting windows that are gone keeps the set small and stops a
    // recycled handle from inheriting an old handshake.
    std::erase_if(answered_, [](HWND hwnd) { return !IsWindow(hwnd); });
    answered_.insert(client);
}

bool TMSGIPCServer::SenderConfirms(HWND client, const COPYDATASTRUCT& data) {
    // The message only names its sender: the named window must prove that it
    // is sending these very bytes to this server right now, against a
    // challenge it could not know before.
    const std::uint32_t challenge = NewChallenge();
    // The proof covers the challenge and the exact bytes received; a client answers with the same
    // function over what it is sending.
    const std::uint32_t expected = IpcSenderProof(challenge, data.lpData, data.cbData);
    // Nothing else is delivered to this thread while it waits for the answer,
    // so no other record can slip in between the question and its answer.
    DWORD_PTR answer = 0;
    // SMTO_BLOCK keeps this thread from handling other sent messages while waiting. Failure or
    // timeout counts as not confirmed.
    if (!SendMessageTimeoutA(client, senderCheck_, reinterpret_cast<WPARAM>(hwnd_), static_cast<LPARAM>(challenge),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG, SendTimeoutMs, &answer))
        return false;
    return static_cast<std::uint32_t>(answer) == expected;
}

LRESULT TMSGIPCServer::ReceiveData(const COPYDATASTRUCT& data) {
    const HWND client = reinterpret_cast<HWND>(data.dwData);
    const bool ownWindow = client == hwnd_;
    // Handshaken means this window sent a connect request that was answered, is not the server
    // itself and still exists.
    const bool handshaken = client && !ownWindow && answered_.count(client) != 0 && IsWindow(client);
    // The peer program is only looked up for handshaken windows; the rest are given OtherFolder.
    const IpcPeerVerdict peer = handshaken ? JudgePeerWindow(client, PeerProgram) : IpcPeerVerdict::OtherFolder;
    IpcDataVerdict verdict = JudgeClientData(data.cbData, recordSize_, ownWindow, handshaken, peer);
    // The challenge round trip is only spent on records that passed every other check.
    if (verdict == IpcDataVerdict::Accept && !SenderConfirms(client, data)) verdict = IpcDataVerdict::NotSender;
    if (verdict != IpcDataVerdict::Accept) {
        Log("server: dropped " + std::to_string(data.cbData) + " bytes from window " +
            std::to_string(HandleValue(client)) + ": " + IpcDataVerdictText(verdict));
        return 0;
    }
    bool handled = false;
    Guarded("IPC server data", [&] {
        if (OnClientData) OnClientData(data.lpData, HandleValue(client));
        // Set only after the callback returns. If the callback throws out of the lambda, the
        // record is reported to the sender as not taken.
        handled = true;
    });
    return handled ? TRUE : 0;
}

LRESULT TMSGIPCServer::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA && IsSession(wParam, sessionId_)) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        return copy ? ReceiveData(*copy) : 0;
    }
    if (IsMessage(msg, connectRequest_)) {
        // Ignored while closed, for another session, or without a client handle.
        if (!active_ || !IsSession(lParam, sessionId_) || wParam == 0) return 0;
        const HWND client = reinterpret_cast<HWND>(wParam);
        if (client == hwnd_) return 0;
        // Remembered before answering: the client handles the answer while this thread waits in
        // the send. Data it sends from OnConnect then already finds it in answered_.
        RememberClient(client);
        SendProtocolMessage(client, connectResponse_, reinterpret_cast<WPARAM>(hwnd_), 0);
        Guarded("IPC server connect", [&] {
            // Fires for every request answered, even when the client ends up taking another
            // server's answer.
            if (OnConnect) OnConnect(HandleValue(wParam));
        });
        return 0;
    }
    if (msg == WM_QUERYENDSESSION) return TRUE;
    return DefWindowProcA(hwnd_, msg, wParam, lParam);
}
