// Usage: kelhookprobe VERSION
// Installs the traffic hooks as a control of that major version has them, in
// a process that has loaded nothing but what a program needs to start, and
// writes one line per finding to standard output:
//   wsock32-before=0|1 wininet-before=0|1   loaded before the installation
//   installed=0|1                           InstallTrafficHooks's answer
//   wsock32-after=0|1                       loaded once they are in place
//   ws2 sent=N received=N                   1000 bytes each way through this
//                                           program's imports of ws2_32
//   wsock sent=N received=N                 700 bytes each way through the
//                                           functions of wsock32, looked up
//   later-hooked=N later-system=N           import entries of send in wininet,
//                                           loaded after the installation,
//                                           that hold the hook / the system's
//   removed sent=N                          100 bytes once the hooks are removed
// N are the bytes the hooks counted for that step.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TcpSocket.h"
#include "uApiHook.h"
#include "uCltNetSpd.h"
#include "uTransRateHookNew.h"

namespace {

using SendFn = int(WSAAPI*)(SOCKET, const char*, int, int);
using RecvFn = int(WSAAPI*)(SOCKET, char*, int, int);

// The compiler may take an import-table entry for a constant within one
// function; calls made from these see the entry as it is at the call.
[[gnu::noinline]] int WSAAPI ImportedSend(SOCKET s, const char* buffer, int length, int flags) {
    return send(s, buffer, length, flags);
}
[[gnu::noinline]] int WSAAPI ImportedRecv(SOCKET s, char* buffer, int length, int flags) {
    return recv(s, buffer, length, flags);
}
[[gnu::noinline]] FARPROC ImportedGetProcAddress(HMODULE module, const char* name) {
    return GetProcAddress(module, name);
}
[[gnu::noinline]] HMODULE ImportedLoadLibrary(const char* name) { return LoadLibraryA(name); }

struct Pair {
    SOCKET a = INVALID_SOCKET;
    SOCKET b = INVALID_SOCKET;
};

bool Connect(Pair& pair) {
    const SocketHandle listener = ListenLoopback(0);
    if (listener == kNoSocket) return false;
    pair.a = ConnectLoopback(LocalPortOf(listener));
    pair.b = pair.a == kNoSocket ? kNoSocket : AcceptConnection(listener);
    CloseSocket(listener);
    return pair.b != kNoSocket;
}

// n bytes from a to b through the two functions; false when they did not arrive.
bool Move(const Pair& pair, SendFn sendFn, RecvFn recvFn, int n) {
    std::string out(n, 'x'), in(n, '\0');
    if (sendFn(pair.a, out.data(), n, 0) != n) return false;
    for (int got = 0; got < n;) {
        const int r = recvFn(pair.b, in.data() + got, n - got, 0);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

long long Sent() { return ProcessTraffic().sent.total.load(); }
long long Received() { return ProcessTraffic().received.total.load(); }

bool Loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

// How many of the module's import entries hold the address.
int EntriesHolding(HMODULE module, const void* address) {
    const ImportRedirect same{address, address};  // rewrites nothing, counts
    return RedirectModuleImports(module, &same, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelhookprobe VERSION\n");
        return 2;
    }
    const int version = std::atoi(argv[1]);
    std::printf("wsock32-before=%d wininet-before=%d\n", Loaded("wsock32.dll"), Loaded("wininet.dll"));
    WSADATA wsa;
    Pair pair;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0 || !Connect(pair)) {
        std::printf("error no loopback connection\n");
        return 1;
    }
    HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
    const void* systemSend = reinterpret_cast<const void*>(ImportedGetProcAddress(ws2, "send"));

    std::printf("installed=%d\n", InstallTrafficHooks(version));
    std::printf("wsock32-after=%d\n", Loaded("wsock32.dll"));

    long long sent = Sent(), received = Received();
    auto step = [&](const char* name, bool moved) {
        if (!moved) std::printf("error %s: the bytes did not arrive\n", name);
        std::printf("%s sent=%lld received=%lld\n", name, Sent() - sent, Received() - received);
        sent = Sent(), received = Received();
    };
    step("ws2", Move(pair, ImportedSend, ImportedRecv, 1000));

    HMODULE wsock = ImportedLoadLibrary("wsock32.dll");
    const auto wsockSend = reinterpret_cast<SendFn>(reinterpret_cast<void*>(ImportedGetProcAddress(wsock, "send")));
    const auto wsockRecv = reinterpret_cast<RecvFn>(reinterpret_cast<void*>(ImportedGetProcAddress(wsock, "recv")));
    step("wsock", wsockSend && wsockRecv && Move(pair, wsockSend, wsockRecv, 700));

    // A system library that calls send through its own imports.
    const void* hook = reinterpret_cast<const void*>(ImportedGetProcAddress(ws2, "send"));
    HMODULE later = ImportedLoadLibrary("wininet.dll");
    std::printf("later-hooked=%d later-system=%d\n", later ? EntriesHolding(later, hook) : -1,
                later ? EntriesHolding(later, systemSend) : -1);

    RemoveTrafficHooks();
    step("removed", Move(pair, ImportedSend, ImportedRecv, 100));
    closesocket(pair.a);
    closesocket(pair.b);
    WSACleanup();
    return 0;
}
