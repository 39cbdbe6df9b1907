#include "UnitIPC.h"

#include "DebugLog.h"
#include "Wnd.h"

#include <stdexcept>

namespace {

// Session id 0 would match every message that carries no id at all, so a
// name the system cannot register is never shared.
bool Registrable(const std::string& name) {
    if (RegisterWindowMessageA(IpcSessionMessageName(name).c_str()) != 0) return true;
    WriteDebugLog(DebugCategory::Main, "Session message not registered: the session is not shared");
    return false;
}

}  // namespace

TIpcMsg::TIpcMsg(LaunchSink sink) : sink_(std::move(sink)) {}

TIpcMsg::~TIpcMsg() { Close(); }

bool TIpcMsg::OpenClient(const std::string& name, bool openNow) {
    if (client_) return false;
    client_ = std::make_unique<TMSGIPCClient>();
    client_->OnData = [](const void*) {};
    client_->OnConnect = [](std::int64_t) {};
    client_->OnDisconnect = [](std::int64_t) {};
    client_->SessionName = name;
    // The mutex carries the digest of the name, as the session message does:
    // the name holds the logon values and can be longer than the system
    // takes.
    mutex_ = CreateMutexA(nullptr, FALSE, IpcSessionMessageName(name).c_str());
    const bool existed = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed && openNow) client_->Open();
    return existed;
}

void TIpcMsg::AskAgain() {
    if (client_ && !client_->Active()) client_->Open();
}

void TIpcMsg::OpenServer(const std::string& name, bool openNow) {
    if (server_) return;
    server_ = std::make_unique<TMSGIPCServer>(sizeof(TLaunchRequest));
    server_->OnClientData = [this](const void* msgPointer, std::int64_t hwnd) { OnClientData(msgPointer, hwnd); };
    server_->OnConnect = [](std::int64_t) {};
    server_->OnDisconnect = [](std::int64_t) {};
    server_->OnAfterOpen = [] {};
    server_->OnAfterClose = [] {};
    server_->SessionName = name;
    if (openNow && Registrable(name)) server_->Open();
}

bool TIpcMsg::Connected() const { return client_ && client_->Active(); }

bool TIpcMsg::Serving() const { return server_ && server_->Active(); }

bool TIpcMsg::Send(const void* data, std::int32_t size) { return client_ && client_->SendData(data, size); }

void TIpcMsg::Close() {
    if (server_) {
        server_->Close();
        // The server's own event may be what ends the session; its object
        // must outlive that call.
        if (!inServerEvent_) server_.reset();
    }
    if (client_) {
        client_->Close();
        client_.reset();
    }
    if (mutex_) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
}

void TIpcMsg::OnClientData(const void* msgPointer, std::int64_t) {
    inServerEvent_ = true;
    try {
        TLaunchRequest request;
        if (ReadLaunchRequest(msgPointer, sizeof(request), request) && sink_)
            sink_(request.App_ID.str(), request.Path.str());
    } catch (const std::exception& e) {
        WriteDebugLog(DebugCategory::Main, std::string("Handed-over launch dropped: ") + e.what());
    } catch (...) {
        WriteDebugLog(DebugCategory::Main, "Handed-over launch dropped");
    }
    inServerEvent_ = false;
}

SharingStart StartSharedSession(TIpcMsg& ipc, const TKELFile& kel) {
    if (!kel.ShareSession) return SharingStart::NotShared;
    const std::string name = UnitIPC::MakeSessionKey(kel);
    if (!Registrable(name)) return SharingStart::NotShared;
    if (ipc.OpenClient(name, true)) {
        // The running client may still be starting its server; ask again
        // now and then until the time is up.
        const ULONGLONG end = GetTickCount64() + HandOffWaitMs;
        for (;;) {
            if (PumpUntil([&] { return ipc.Connected(); }, HandOffAskEveryMs)) {
                const TLaunchRequest request = LaunchRequestOf(kel);
                if (ipc.Send(&request, sizeof(request))) return SharingStart::HandedOff;
                // Refused, or the server went away meanwhile: connecting on
                // our own keeps the launch.
                WriteDebugLog(DebugCategory::Main, "The running session refused the launch");
                break;
            }
            if (GetTickCount64() >= end) {
                WriteDebugLog(DebugCategory::Main, "No running session answered");
                break;
            }
            ipc.AskAgain();
        }
    }
    ipc.OpenServer(name, true);
    return SharingStart::Serving;
}
