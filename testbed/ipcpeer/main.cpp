// Usage: kelipcpeer [PROGRAM], PROGRAM the file name of the program whose
// windows its components trust as peers (the test's own).
// Commands, one per line on standard input; each is answered by one line on
// standard output, after the event lines it caused:
//   server <size> <name>   open a server under name for records of size bytes
//                          -> "ready <window>" or "error <text>"
//   client <name>          open a client -> "active <server window>" or "inactive"
//   send <hex>             the client's SendData -> "sent 1" or "sent 0"
//   copy <window> <session|other> <client|stranger|WINDOW> <hex>
//                          a WM_COPYDATA of its own making, with the session's
//                          id or another one, naming as its sender the
//                          client's window, a window that never connected or
//                          any window by number -> "result <value>"
//   respond <window> <server window|stranger>
//                          a connect answer of its own making that names a
//                          window as the server -> "responded"
//   close                  Close of both components -> "closed"
//   free                   destroys the server -> "freed"
//   quit
// Events: "connect <window>", "data <window> <hex>", "disconnect <window>".
#include "Encoding.h"
#include "IPC.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr UINT CommandMessage = WM_APP + 1;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Handle(std::int64_t hwnd) { return std::to_string(hwnd); }

std::unique_ptr<TMSGIPCServer> server;
std::unique_ptr<TMSGIPCClient> client;
HWND stranger = nullptr;
std::size_t recordSize = 0;
std::string peerProgram = IpcPeerProgram;

std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
}

void OpenServer(std::size_t size, const std::string& name) {
    recordSize = size;
    server = std::make_unique<TMSGIPCServer>(size);
    server->PeerProgram = peerProgram;
    server->SessionName = name;
    server->OnConnect = [](std::int64_t hwnd) { Say("connect " + Handle(hwnd)); };
    server->OnClientData = [](const void* data, std::int64_t hwnd) {
        Say("data " + Handle(hwnd) + " " + StrToHex(std::string(static_cast<const char*>(data), recordSize)));
    };
    try {
        server->Open();
        Say("ready " + Handle(reinterpret_cast<INT_PTR>(server->Handle())));
    } catch (const std::exception& error) {
        Say(std::string("error ") + error.what());
    }
}

void OpenClient(const std::string& name) {
    if (!client) {
        client = std::make_unique<TMSGIPCClient>();
        client->PeerProgram = peerProgram;
        client->OnConnect = [](std::int64_t hwnd) { Say("connect " + Handle(hwnd)); };
        client->OnDisconnect = [](std::int64_t hwnd) { Say("disconnect " + Handle(hwnd)); };
    }
    client->SessionName = name;
    client->Open();
    Say(client->Active() ? "active " + Handle(client->ServerWindow()) : std::string("inactive"));
}

HWND Stranger() {
    if (!stranger)
        stranger = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    return stranger;
}

void Respond(HWND target, const std::string& claimed) {
    const HWND server = claimed == "stranger" ? Stranger()
                                              : reinterpret_cast<HWND>(static_cast<INT_PTR>(
                                                    std::strtoll(claimed.c_str(), nullptr, 10)));
    DWORD_PTR result = 0;
    SendMessageTimeoutA(target, RegisterWindowMessageA(IpcConnectResponseName), reinterpret_cast<WPARAM>(server), 0,
                        SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 1000, &result);
    Say("responded");
}

void Copy(HWND target, const std::string& wParamKind, const std::string& senderKind, const std::string& bytes) {
    const std::string name = client ? client->SessionName : std::string();
    UINT id = RegisterWindowMessageA(IpcSessionMessageName(name).c_str());
    if (wParamKind != "session") id = RegisterWindowMessageA(IpcSessionMessageName(name + "/other").c_str());
    HWND sender = Stranger();
    if (senderKind == "client") sender = client ? client->Handle() : nullptr;
    else if (senderKind != "stranger") sender = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(senderKind.c_str(), nullptr, 10)));
    COPYDATASTRUCT copy{};
    copy.dwData = reinterpret_cast<ULONG_PTR>(sender);
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = const_cast<char*>(bytes.data());
    DWORD_PTR result = 0;
    SendMessageTimeoutA(target, WM_COPYDATA, id, reinterpret_cast<LPARAM>(&copy),
                        SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 1000, &result);
    Say("result " + std::to_string(result));
}

bool Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "server") {
        std::size_t size = 0;
        in >> size;
        OpenServer(size, Rest(in));
    } else if (command == "client") {
        OpenClient(Rest(in));
    } else if (command == "send") {
        std::string hex;
        in >> hex;
        const std::string bytes = HexToStr(hex);
        const bool sent = client && client->SendData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        Say(sent ? "sent 1" : "sent 0");
    } else if (command == "copy") {
        long long target = 0;
        std::string wParamKind, senderKind, hex;
        in >> target >> wParamKind >> senderKind >> hex;
        Copy(reinterpret_cast<HWND>(static_cast<INT_PTR>(target)), wParamKind, senderKind, HexToStr(hex));
    } else if (command == "respond") {
        long long target = 0;
        std::string claimed;
        in >> target >> claimed;
        Respond(reinterpret_cast<HWND>(static_cast<INT_PTR>(target)), claimed);
    } else if (command == "close") {
        if (server) server->Close();
        if (client) client->Close();
        Say("closed");
    } else if (command == "free") {
        server.reset();
        Say("freed");
    } else if (command == "quit") {
        return false;
    } else {
        Say("error unknown command");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) peerProgram = argv[1];
    MSG msg;
    // The queue must exist before the reader posts to it.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const DWORD mainThread = GetCurrentThreadId();
    std::thread reader([mainThread] {
        char buffer[4096];
        while (std::fgets(buffer, sizeof(buffer), stdin)) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            PostThreadMessageA(mainThread, CommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        }
        PostThreadMessageA(mainThread, CommandMessage, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
    });
    reader.detach();
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == CommandMessage) {
            std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(msg.lParam));
            if (!Run(*line)) break;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    client.reset();
    server.reset();
    if (stranger) DestroyWindow(stranger);
    std::_Exit(0);
}
