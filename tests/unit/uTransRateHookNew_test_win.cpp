#include <winsock2.h>

#include "uApiHook.h"
#include "uCltNetSpd.h"
#include "uTransRateHookNew.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The compiler takes an import-table entry for a constant within one
// function; calls made from these see the entry as it is at the call.
[[gnu::noinline]] int WSAAPI ImportedSend(SOCKET s, const char* buffer, int length, int flags) {
    return send(s, buffer, length, flags);
}
[[gnu::noinline]] int ImportedRecv(SOCKET s, char* buffer, int length) {
    return recv(s, buffer, length, 0);
}
[[gnu::noinline]] FARPROC ImportedGetProcAddress(HMODULE module, const char* name) {
    return GetProcAddress(module, name);
}

class LoopbackPair {
public:
    LoopbackPair() {
        WSADATA wsa;
        started_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
        b = accept(listener, nullptr, nullptr);
        closesocket(listener);
    }
    ~LoopbackPair() {
        closesocket(a);
        closesocket(b);
        if (started_) WSACleanup();
    }

    // Sends n bytes from a through `sender` and reads them all at b.
    template <typename SendFn>
    bool Move(SendFn sender, int n) {
        std::string out(n, 'x'), in(n, '\0');
        if (sender(a, out.data(), n, 0) != n) return false;
        for (int got = 0; got < n;) {
            const int r = ImportedRecv(b, in.data() + got, n - got);
            if (r <= 0) return false;
            got += r;
        }
        return true;
    }

    SOCKET a = INVALID_SOCKET;
    SOCKET b = INVALID_SOCKET;

private:
    bool started_ = false;
};

// kelhookprobe beside the tests, for a control of that version: its output.
std::string RunProbe(int version, int& exitCode) {
    char self[MAX_PATH];
    const std::string path(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    std::string line = '"' + path.substr(0, path.find_last_of('\\') + 1) + "kelhookprobe.exe\" " +
                       std::to_string(version);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return "error no pipe";
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const bool started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(write);
    std::string out;
    char buffer[512];
    for (DWORD n = 0; started && ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0;) out.append(buffer, n);
    CloseHandle(read);
    if (!started) return "error the probe did not start: " + line;
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    exitCode = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Lines end in LF alone, whatever the C library wrote.
    std::string lines;
    for (char c : out)
        if (c != '\r') lines += c;
    return lines;
}

std::int64_t Sent() { return ProcessTraffic().sent.total.load(); }
std::int64_t Received() { return ProcessTraffic().received.total.load(); }

}  // namespace

TEST(TrafficHooks, CountImportedAndLookedUpCallsButNotExcludedSocketsAndStopWhenRemoved) {
    LoopbackPair pair;
    ASSERT_NE(pair.b, INVALID_SOCKET);
    using SendFn = int(WSAAPI*)(SOCKET, const char*, int, int);
    HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
    const SendFn systemSend = reinterpret_cast<SendFn>(reinterpret_cast<void*>(GetProcAddress(ws2, "send")));

    ASSERT_TRUE(InstallTrafficHooks(6));
    std::int64_t sent = Sent(), received = Received();
    ASSERT_TRUE(pair.Move(ImportedSend, 1000));  // through this program's import table
    EXPECT_EQ(Sent() - sent, 1000);
    EXPECT_EQ(Received() - received, 1000);

    // Code that looks the function up by name gets the hook too.
    const SendFn lookedUp = reinterpret_cast<SendFn>(reinterpret_cast<void*>(ImportedGetProcAddress(ws2, "send")));
    EXPECT_NE(lookedUp, systemSend);
    sent = Sent();
    ASSERT_TRUE(pair.Move(lookedUp, 300));
    EXPECT_EQ(Sent() - sent, 300);

    // A failing call counts nothing and keeps its error for the caller.
    sent = Sent();
    EXPECT_EQ(ImportedSend(INVALID_SOCKET, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(Sent(), sent);

    {
        TrafficExcludedSocket relayA(pair.a), relayB(pair.b);
        sent = Sent(), received = Received();
        ASSERT_TRUE(pair.Move(ImportedSend, 500));
        EXPECT_EQ(Sent(), sent);
        EXPECT_EQ(Received(), received);
    }

    RemoveTrafficHooks();
    sent = Sent();
    ASSERT_TRUE(pair.Move(ImportedSend, 200));
    EXPECT_EQ(Sent(), sent) << "the import table points at the system again";
    EXPECT_EQ(reinterpret_cast<SendFn>(reinterpret_cast<void*>(ImportedGetProcAddress(ws2, "send"))), systemSend);
    // A hook that a caller kept still works after the removal.
    ASSERT_TRUE(pair.Move(lookedUp, 10));
}

// Each control version in a process of its own (the probe): the hooks are set
// up once per process, and what they reach depends on what was loaded before.
TEST(TrafficHooks, ChooseTheControlsSocketLibraryAndReachLibrariesLoadedLater) {
    struct Case {
        int version;
        const char* wsock32After;  // the older library is taken for controls before 6
    } cases[] = {{5, "wsock32-after=1"}, {6, "wsock32-after=0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("control version " + std::to_string(c.version));
        int exitCode = -1;
        const std::string out = RunProbe(c.version, exitCode);
        EXPECT_EQ(exitCode, 0) << out;
        EXPECT_NE(out.find("wsock32-before=0 wininet-before=0\n"), std::string::npos) << out;
        EXPECT_NE(out.find("installed=1\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(c.wsock32After) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("ws2 sent=1000 received=1000\n"), std::string::npos) << out;
        EXPECT_NE(out.find("wsock sent=700 received=700\n"), std::string::npos) << out;
        // wininet, loaded after the installation, calls send through the hook.
        EXPECT_NE(out.find("later-system=0\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("later-hooked=0 "), std::string::npos) << out;
        EXPECT_EQ(out.find("later-hooked=-1 "), std::string::npos) << out;
        EXPECT_NE(out.find("removed sent=0 received=0\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("error"), std::string::npos) << out;
    }
}
