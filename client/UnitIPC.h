// Session sharing between KelClients: at most one KelClient serves a shared
// remote session; a later one started for the same server, account, display
// mode and 64-bit choice hands its launch to it and ends instead of
// connecting again.
#pragma once

#include "ClientDefine.h"
#include "IPC.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace UnitIPC {
// The session's name: server host and port, the logon values as the
// connection file carries them (encoded, each trimmed), display mode and
// 64-bit flag, joined by "|". KelAgent's five-field name never equals it.
std::string MakeSessionKey(const TKELFile& kel);
}  // namespace UnitIPC

// What a later client hands over: the application and the file to open as
// the session sees it.
TLaunchRequest LaunchRequestOf(const TKELFile& kel);

// The running client is looked for this long, asked again at each interval:
// a count of message passes would last however long the machine makes it.
inline constexpr unsigned HandOffWaitMs = 5000;
inline constexpr unsigned HandOffAskEveryMs = 250;

#ifdef _WIN32
#include <windows.h>

// Either role of one KelClient process, with the named mutex that tells a
// later client that the session already has one.
class TIpcMsg {
public:
    // Gets each handed-over launch: application id and path.
    using LaunchSink = std::function<void(const std::string& appId, const std::string& path)>;

    explicit TIpcMsg(LaunchSink sink);
    ~TIpcMsg();
    TIpcMsg(const TIpcMsg&) = delete;
    TIpcMsg& operator=(const TIpcMsg&) = delete;

    // Makes the client and the session's mutex; true when another process
    // already held the mutex. When both that and openNow are true the
    // client asks for the running server at once. Once a client exists,
    // nothing is done and the result is false.
    bool OpenClient(const std::string& name, bool openNow);
    // Asks again for the running server (after an unanswered request).
    void AskAgain();
    // Makes the server; with openNow it opens it, and an error of its window
    // propagates. A session name the system cannot register is never
    // served.
    void OpenServer(const std::string& name, bool openNow);
    bool Connected() const;
    bool Serving() const;
    // True when the running server took the data.
    bool Send(const void* data, std::int32_t size);
    // Closes the server, the client and the mutex: later clients of the
    // session start their own.
    void Close();

    // Handles one received record (exactly a TLaunchRequest); errors are
    // swallowed, the sender is not told.
    void OnClientData(const void* msgPointer, std::int64_t hwnd);

private:
    LaunchSink sink_;
    std::unique_ptr<TMSGIPCClient> client_;
    std::unique_ptr<TMSGIPCServer> server_;
    HANDLE mutex_ = nullptr;
    bool inServerEvent_ = false;
};

enum class SharingStart {
    NotShared,  // no sharing asked: connect, serve nobody
    Serving,    // this process serves the session: connect
    HandedOff,  // the running client took the launch: end without connecting
};

// The sharing part of the session start, before the connection: looks for
// the running client of the session (bounded in time), hands it the launch,
// or else serves the session itself. Throws std::runtime_error when the
// server's window cannot be made.
SharingStart StartSharedSession(TIpcMsg& ipc, const TKELFile& kel);
#endif
