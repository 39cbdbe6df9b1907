#include "Encoding.h"
#include "IPC.h"
#include "ProgramFolder.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The other process of the protocol: testbed/ipcpeer, driven by lines on its
// standard input. While waiting for its answers this thread keeps handling
// its own windows' messages, as the peer's sends to them need.
constexpr char kPeerProgram[] = "kelipcpeer.exe";

// The file name of this test program, which the peer trusts in its place.
std::string OwnProgramName() {
    char path[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::filesystem::path(std::string(path, n)).filename().string();
}

class IpcPeer {
public:
    explicit IpcPeer(const std::string& exe = ProgramFolder() + kPeerProgram) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        if (!CreatePipe(&childIn, &toChild_, &inherit, 0) || !CreatePipe(&fromChild_, &childOut, &inherit, 0)) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string commandLine = "\"" + exe + "\" " + OwnProgramName();
        PROCESS_INFORMATION info{};
        if (CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        } else {
            ADD_FAILURE() << "cannot start " << exe;
        }
        CloseHandle(childIn);
        CloseHandle(childOut);
    }
    ~IpcPeer() {
        if (process_) {
            Send("quit");
            if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
        if (toChild_) CloseHandle(toChild_);
        if (fromChild_) CloseHandle(fromChild_);
    }
    IpcPeer(const IpcPeer&) = delete;
    IpcPeer& operator=(const IpcPeer&) = delete;

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(toChild_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    // The next line the peer printed; empty (and a failure) when none comes.
    std::string Line() {
        const DWORD deadline = GetTickCount() + 20000;
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            DWORD available = 0;
            if (!PeekNamedPipe(fromChild_, nullptr, 0, nullptr, &available, nullptr)) {
                ADD_FAILURE() << "the peer is gone";
                return {};
            }
            if (available > 0) {
                char buffer[4096];
                DWORD read = 0;
                if (ReadFile(fromChild_, buffer, std::min<DWORD>(available, sizeof(buffer)), &read, nullptr))
                    pending_.append(buffer, read);
                continue;
            }
            if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
                ADD_FAILURE() << "the peer did not answer";
                return {};
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    std::string Command(const std::string& line) {
        Send(line);
        return Line();
    }

private:
    HANDLE process_ = nullptr;
    HANDLE toChild_ = nullptr;
    HANDLE fromChild_ = nullptr;
    std::string pending_;
};

std::string Hwnd(std::int64_t value) { return std::to_string(value); }
std::string Hwnd(HWND hwnd) { return Hwnd(static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(hwnd))); }

std::int64_t WindowIn(const std::string& line, const std::string& prefix) {
    if (line.rfind(prefix + " ", 0) != 0) {
        ADD_FAILURE() << "expected \"" << prefix << " ...\", got \"" << line << "\"";
        return 0;
    }
    return std::stoll(line.substr(prefix.size() + 1));
}

// One name per test and process: peers of parallel runs never meet.
std::string UniqueSession(const char* tag) {
    return std::string("10.9.8.7|3389|DOM|") + tag + "|" + std::to_string(GetCurrentProcessId());
}

std::string RecordBytes(const TLaunchRequest& request) {
    return std::string(reinterpret_cast<const char*>(&request), sizeof(request));
}

// A server of this process that keeps what reaches it.
struct RecordingServer {
    TMSGIPCServer server{sizeof(TLaunchRequest)};
    std::vector<std::int64_t> connects;
    std::vector<std::pair<std::int64_t, std::string>> data;
    explicit RecordingServer(const std::string& name, const std::string& peerProgram = kPeerProgram) {
        server.PeerProgram = peerProgram;
        server.SessionName = name;
        server.OnConnect = [this](std::int64_t hwnd) { connects.push_back(hwnd); };
        server.OnClientData = [this](const void* bytes, std::int64_t hwnd) {
            data.emplace_back(hwnd, std::string(static_cast<const char*>(bytes), sizeof(TLaunchRequest)));
        };
        server.Open();
    }
};

}  // namespace

TEST(IpcAcrossProcesses, ClientFindsPeerServerSendsAndLearnsOfItsClose) {
    const std::string name = UniqueSession("handshake");
    IpcPeer peer;
    const std::int64_t serverWindow = WindowIn(peer.Command("server 516 " + name), "ready");

    TMSGIPCClient client;
    client.PeerProgram = kPeerProgram;
    std::vector<std::int64_t> connects, disconnects;
    client.OnConnect = [&](std::int64_t hwnd) { connects.push_back(hwnd); };
    client.OnDisconnect = [&](std::int64_t hwnd) { disconnects.push_back(hwnd); };
    client.SessionName = name;
    client.Open();
    ASSERT_TRUE(client.Active());
    EXPECT_EQ(client.ServerWindow(), serverWindow);
    EXPECT_EQ(connects, std::vector<std::int64_t>{serverWindow});
    EXPECT_EQ(peer.Line(), "connect " + Hwnd(client.Handle()));

    // A second Open asks nobody: the next thing the peer reports is the data.
    client.Open();
    const TLaunchRequest request = MakeLaunchRequest("APP0042", "\\\\tsclient\\D\\report.xls");
    EXPECT_TRUE(client.SendData(&request, sizeof(request)));
    EXPECT_EQ(peer.Line(), "data " + Hwnd(client.Handle()) + " " + StrToHex(RecordBytes(request)));

    // Another size is refused and the sender hears of it.
    const std::string shortRecord(100, 'x');
    EXPECT_FALSE(client.SendData(shortRecord.data(), static_cast<std::int32_t>(shortRecord.size())));

    EXPECT_EQ(peer.Command("close"), "closed");
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.ServerWindow(), 0);
    EXPECT_EQ(disconnects, std::vector<std::int64_t>{serverWindow});
    EXPECT_FALSE(client.SendData(&request, sizeof(request)));
    EXPECT_EQ(connects.size(), 1u);
}

TEST(IpcAcrossProcesses, ServerOfAnotherSessionStaysSilentAndNoServerMeansNoSend) {
    IpcPeer peer;
    WindowIn(peer.Command("server 516 " + UniqueSession("other")), "ready");

    TMSGIPCClient client;
    const TLaunchRequest request = MakeLaunchRequest("APP1", "");
    EXPECT_FALSE(client.SendData(&request, sizeof(request)));
    client.Close();  // inactive: nothing happens
    EXPECT_EQ(client.Handle(), nullptr);

    client.SessionName = UniqueSession("mine");
    client.Open();
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.ServerWindow(), 0);
    EXPECT_FALSE(client.SendData(&request, sizeof(request)));
    // The unanswered Open's window is kept and used again, never duplicated.
    const HWND window = client.Handle();
    ASSERT_NE(window, nullptr);
    client.Close();
    EXPECT_EQ(client.Handle(), window);
    client.Open();
    EXPECT_EQ(client.Handle(), window);
    EXPECT_EQ(peer.Command("close"), "closed");
}

TEST(IpcAcrossProcesses, TwoServersOfOneNameBothAnswerAndOnlyTheKeptOneMatters) {
    const std::string name = UniqueSession("twins");
    IpcPeer first, second;
    const std::int64_t firstWindow = WindowIn(first.Command("server 516 " + name), "ready");
    const std::int64_t secondWindow = WindowIn(second.Command("server 516 " + name), "ready");

    TMSGIPCClient client;
    client.PeerProgram = kPeerProgram;
    int connects = 0;
    client.OnConnect = [&](std::int64_t) { ++connects; };
    client.SessionName = name;
    client.Open();
    ASSERT_TRUE(client.Active());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(first.Line(), "connect " + Hwnd(client.Handle()));
    EXPECT_EQ(second.Line(), "connect " + Hwnd(client.Handle()));

    const std::int64_t kept = client.ServerWindow();
    ASSERT_TRUE(kept == firstWindow || kept == secondWindow);
    IpcPeer& other = kept == firstWindow ? second : first;
    IpcPeer& keptPeer = kept == firstWindow ? first : second;
    EXPECT_EQ(other.Command("free"), "freed");
    EXPECT_TRUE(client.Active());
    EXPECT_EQ(client.ServerWindow(), kept);
    // A server that is destroyed instead of closed says goodbye as well.
    EXPECT_EQ(keptPeer.Command("free"), "freed");
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.ServerWindow(), 0);
}

TEST(IpcAcrossProcesses, ServerTakesOnlyRecordsOfConnectedClientsBesideIt) {
    const std::string name = UniqueSession("gate");
    RecordingServer local(name);
    const std::string server = Hwnd(local.server.Handle());
    const std::string record = StrToHex(RecordBytes(MakeLaunchRequest("APP7", "\\\\tsclient\\C\\a.txt")));

    IpcPeer peer;
    EXPECT_EQ(peer.Command("client " + name), "connect " + server);
    EXPECT_EQ(peer.Line(), "active " + server);
    ASSERT_EQ(local.connects.size(), 1u);
    const std::int64_t peerClient = local.connects[0];

    EXPECT_EQ(peer.Command("send " + record), "sent 1");
    ASSERT_EQ(local.data.size(), 1u);
    EXPECT_EQ(local.data[0].first, peerClient);
    EXPECT_EQ(StrToHex(local.data[0].second), record);

    // Refused: another size, another session id, a window that never
    // connected, the server's own window, and the connected client's window
    // named by a message that this client is not sending, whether it comes
    // from the client's own process or from another one that knows the
    // session.
    IpcPeer forger;
    EXPECT_EQ(forger.Command("client " + name), "connect " + server);
    EXPECT_EQ(forger.Line(), "active " + server);
    const std::string connected = Hwnd(peerClient);
    for (const auto& [who, command] : std::vector<std::pair<IpcPeer*, std::string>>{
             {&peer, "send " + record.substr(2)},
             {&peer, "send " + record + "00"},
             {&peer, "copy " + server + " other client " + record},
             {&peer, "copy " + server + " session stranger " + record},
             {&forger, "copy " + server + " session " + server + " " + record},
             {&peer, "copy " + server + " session client " + record},
             {&forger, "copy " + server + " session " + connected + " " + record},
         }) {
        const std::string answer = who->Command(command);
        EXPECT_TRUE(answer == "sent 0" || answer == "result 0") << command << ": " << answer;
    }
    EXPECT_EQ(local.data.size(), 1u);

    // After the server's Close the peer is told and its sends fail.
    local.server.Close();
    EXPECT_EQ(peer.Line(), "disconnect " + server);
    EXPECT_EQ(peer.Command("send " + record), "sent 0");
    EXPECT_EQ(local.data.size(), 1u);
}

namespace {

// FNV-1a, the digest a sender's answer was once tied to.
std::uint32_t Fnv1a(const std::string& bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

// Two application ids of the same length whose records start alike as far
// as an unkeyed 32-bit digest can tell, so the whole records share it.
std::pair<std::string, std::string> IdsOfOneDigest() {
    std::unordered_map<std::uint32_t, std::string> seen;
    for (std::uint64_t i = 0;; ++i) {
        std::string id(8, 'a');
        for (std::uint64_t v = i, k = 0; k < id.size(); ++k, v /= 26) id[k] = static_cast<char>('a' + v % 26);
        const auto [at, fresh] = seen.emplace(Fnv1a(std::string(1, '\x08') + id), id);
        if (!fresh) return {at->second, id};
    }
}

}  // namespace

// Another process that knows the session names the connected client as the
// sender of its own record at the very moment that client is sending one,
// and makes its bytes agree with the client's in an unkeyed digest: the
// client's answer, keyed by the server's fresh challenge, still gives it away.
TEST(IpcAcrossProcesses, ARecordSlippedInWhileTheClientSendsIsRefused) {
    const auto [genuineId, forgedId] = IdsOfOneDigest();
    const TLaunchRequest genuine = MakeLaunchRequest(genuineId, "");
    const TLaunchRequest forged = MakeLaunchRequest(forgedId, "");
    ASSERT_EQ(Fnv1a(RecordBytes(genuine)), Fnv1a(RecordBytes(forged)));

    const std::string name = UniqueSession("slipped");
    RecordingServer local(name);
    const std::string server = Hwnd(local.server.Handle());
    IpcPeer peer;
    IpcPeer forger;
    EXPECT_EQ(peer.Command("client " + name), "connect " + server);
    EXPECT_EQ(peer.Line(), "active " + server);
    EXPECT_EQ(forger.Command("client " + name), "connect " + server);
    EXPECT_EQ(forger.Line(), "active " + server);
    ASSERT_EQ(local.connects.size(), 2u);
    const std::string peerClient = Hwnd(local.connects[0]);

    // While the server takes the genuine record, the peer is still inside
    // its send: that is when the forger strikes.
    std::string forgerAnswer;
    local.server.OnClientData = [&](const void* bytes, std::int64_t hwnd) {
        local.data.emplace_back(hwnd, std::string(static_cast<const char*>(bytes), sizeof(TLaunchRequest)));
        if (local.data.size() == 1)
            forgerAnswer =
                forger.Command("copy " + server + " session " + peerClient + " " + StrToHex(RecordBytes(forged)));
    };
    EXPECT_EQ(peer.Command("send " + StrToHex(RecordBytes(genuine))), "sent 1");
    EXPECT_EQ(forgerAnswer, "result 0");
    ASSERT_EQ(local.data.size(), 1u);
    EXPECT_EQ(local.data[0].second, RecordBytes(genuine));
}

TEST(IpcAcrossProcesses, OnlyThePeerProgramBesideUsTakesPart) {
    const std::string name = UniqueSession("program");
    const std::string record = StrToHex(RecordBytes(MakeLaunchRequest("APP7", "")));
    {
        // A server that waits for the product's client refuses the peer's
        // records although the peer connected and runs beside it.
        RecordingServer local(name, IpcPeerProgram);
        const std::string server = Hwnd(local.server.Handle());
        IpcPeer peer;
        EXPECT_EQ(peer.Command("client " + name), "connect " + server);
        EXPECT_EQ(peer.Line(), "active " + server);
        EXPECT_EQ(peer.Command("send " + record), "sent 0");
        EXPECT_TRUE(local.data.empty());
    }

    // A client takes no answer from a window that is not the peer program's,
    // nor one that names the client's own window; a real server then still
    // gets through.
    IpcPeer peer;
    TMSGIPCClient client;
    client.PeerProgram = IpcPeerProgram;
    client.SessionName = name;
    client.Open();
    ASSERT_FALSE(client.Active());
    const std::string own = Hwnd(client.Handle());
    for (const std::string& claimed : {std::string("stranger"), own, std::string("0")}) {
        EXPECT_EQ(peer.Command("respond " + own + " " + claimed), "responded");
        EXPECT_FALSE(client.Active()) << claimed;
        EXPECT_EQ(client.ServerWindow(), 0) << claimed;
    }
    client.PeerProgram = kPeerProgram;
    EXPECT_EQ(peer.Command("respond " + own + " stranger"), "responded");
    EXPECT_TRUE(client.Active());
}

TEST(IpcAcrossProcesses, ClientProgramFromAnotherFolderIsRefused) {
    ScratchFolder folder;
    const std::string copy = folder.File("kelipcpeer.exe");
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "kelipcpeer.exe").c_str(), copy.c_str(), FALSE));

    const std::string name = UniqueSession("stranger");
    RecordingServer local(name);
    const std::string server = Hwnd(local.server.Handle());
    {
        // Neither side trusts the other: the peer takes no answer from
        // this folder, and this server no record from the peer's.
        IpcPeer peer(copy);
        EXPECT_EQ(peer.Command("client " + name), "inactive");
        EXPECT_EQ(peer.Command("copy " + server + " session client " + StrToHex(RecordBytes(MakeLaunchRequest("APP7", "")))),
                  "result 0");
    }
    EXPECT_EQ(local.connects.size(), 1u);
    EXPECT_TRUE(local.data.empty());
}

TEST(IpcClientWindow, TakesDataOfItsSessionOnlyAndLetsTheUserSessionEnd) {
    TMSGIPCClient client;
    std::vector<std::string> received;
    client.OnData = [&](const void* bytes) { received.emplace_back(static_cast<const char*>(bytes), 3); };
    client.SessionName = UniqueSession("clientdata");
    client.Open();
    ASSERT_NE(client.Handle(), nullptr);

    char bytes[] = "abc";
    COPYDATASTRUCT copy{0, 3, bytes};
    const UINT own = RegisterWindowMessageA(IpcSessionMessageName(client.SessionName).c_str());
    const UINT other = RegisterWindowMessageA(IpcSessionMessageName(client.SessionName + "x").c_str());
    SendMessageA(client.Handle(), WM_COPYDATA, other, reinterpret_cast<LPARAM>(&copy));
    EXPECT_TRUE(received.empty());
    SendMessageA(client.Handle(), WM_COPYDATA, own, reinterpret_cast<LPARAM>(&copy));
    EXPECT_EQ(received, std::vector<std::string>{"abc"});

    EXPECT_EQ(SendMessageA(client.Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
}

TEST(IpcServer, OpenTwiceKeepsOneWindowAndCloseTwiceIsHarmless) {
    TMSGIPCServer server(sizeof(TLaunchRequest));
    int opened = 0, closed = 0;
    server.OnAfterOpen = [&] { ++opened; };
    server.OnAfterClose = [&] { ++closed; };
    server.SessionName = UniqueSession("server");
    server.Open();
    const HWND window = server.Handle();
    server.Open();
    EXPECT_EQ(server.Handle(), window);
    EXPECT_TRUE(server.Active());
    server.Close();
    server.Close();
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
}

TEST(OurProgramWindow, NeedsTheClassAndTheProgramBesideUsAndALiveWindow) {
    const HWND window = CreateWindowExA(0, "STATIC", "ours", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    char self[MAX_PATH];
    const std::string path(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    const std::string program = path.substr(path.find_last_of('\\') + 1);
    EXPECT_TRUE(IsOurProgramWindow(window, "Static", program.c_str()));
    EXPECT_FALSE(IsOurProgramWindow(window, "KelWnd", program.c_str())) << "another class";
    EXPECT_FALSE(IsOurProgramWindow(window, "Static", "KelAgent.exe")) << "another program";
    EXPECT_FALSE(IsOurProgramWindow(nullptr, "Static", program.c_str()));
    DestroyWindow(window);
    EXPECT_FALSE(IsOurProgramWindow(window, "Static", program.c_str())) << "a window that is gone";
}
