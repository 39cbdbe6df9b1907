#include <winsock2.h>

#include "uApiHook.h"
#include "uCltNetSpd.h"
#include "uTransRateHookNew.h"

#include <gtest/gtest.h>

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
[[gnu::noinline]] HMODULE ImportedLoadLibrary(const char* name) {
    return LoadLibraryA(name);
}

// How many import-table entries of the module hold the address.
int EntriesHolding(HMODULE module, const void* address) {
    const ImportRedirect same{address, address};  // rewrites nothing, counts
    return RedirectModuleImports(module, &same, 1);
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

TEST(TrafficHooks, ReachModulesLoadedAfterTheirInstallation) {
    // A system library that calls send through its own imports.
    const char* library = "wininet.dll";
    if (GetModuleHandleA(library)) GTEST_SKIP() << library << " is loaded already";
    HMODULE ws2 = LoadLibraryA("ws2_32.dll");
    const void* systemSend = reinterpret_cast<const void*>(GetProcAddress(ws2, "send"));

    ASSERT_TRUE(InstallTrafficHooks(6));
    const void* hook = reinterpret_cast<const void*>(ImportedGetProcAddress(ws2, "send"));
    HMODULE later = ImportedLoadLibrary(library);
    ASSERT_NE(later, nullptr);
    const int importsOfSend = EntriesHolding(later, hook);
    EXPECT_EQ(EntriesHolding(later, systemSend), 0);
    RemoveTrafficHooks();
    EXPECT_GT(importsOfSend, 0) << "the library loaded later kept the system's send";
    EXPECT_EQ(EntriesHolding(later, hook), 0);
    FreeLibrary(later);
}
