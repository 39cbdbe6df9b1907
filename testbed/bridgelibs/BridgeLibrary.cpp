// Stand-in for the product's folder and print libraries (built twice, as
// Morvelle.dll and Quintara.dll). Entry 1 keeps KelClient's send procedure
// and stores a receive procedure in the variable it is given. What the
// library is given goes to the file named by KEL_BRIDGE_RECORD, one line
// each:
//   bound LIBRARY window=0|1             entry 1 ran (1: a window handle came)
//   receive LIBRARY sender=0|1 channel=C data=T
//                                        one message from KelClient
// Every received message is sent back unchanged on its channel; with
// KEL_BRIDGE_THREAD=1 from a thread of the library's own. With
// KEL_BRIDGE_HELLO=TEXT the library sends TEXT on its channel from inside
// entry 1, before any session is connected.
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <string>

#ifndef BRIDGE_NAME
#error "BRIDGE_NAME names the library"
#endif
#ifndef BRIDGE_CHANNEL
#error "BRIDGE_CHANNEL names its channel"
#endif

namespace {

using SendProc = void(WINAPI*)(BSTR channel, BSTR text);
using ReceiveProc = void(WINAPI*)(void* sender, BSTR channel, BSTR data);

SendProc gSend = nullptr;

std::string Env(const char* name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

void Record(const std::string& line) {
    const std::string file = Env("KEL_BRIDGE_RECORD");
    if (file.empty()) return;
    if (FILE* out = std::fopen(file.c_str(), "ab")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

std::string Narrow(BSTR text) {
    std::string narrow;
    for (UINT i = 0, n = text ? SysStringLen(text) : 0; i < n; ++i) narrow += static_cast<char>(text[i]);
    return narrow;
}

// Line breaks of the Base64 text stay visible on the record's one line.
std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void Send(const std::string& text) {
    if (!gSend) return;
    const std::wstring channel(BRIDGE_CHANNEL, BRIDGE_CHANNEL + sizeof(BRIDGE_CHANNEL) - 1);
    const std::wstring wide(text.begin(), text.end());
    BSTR channelText = SysAllocStringLen(channel.data(), static_cast<UINT>(channel.size()));
    BSTR wideText = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    gSend(channelText, wideText);
    SysFreeString(channelText);
    SysFreeString(wideText);
}

DWORD WINAPI SendFromThread(void* text) {
    auto* owned = static_cast<std::string*>(text);
    Send(*owned);
    delete owned;
    return 0;
}

void WINAPI Receive(void* sender, BSTR channel, BSTR data) {
    // The control delivers single-byte text in the BSTR's bytes.
    const std::string text(reinterpret_cast<const char*>(data), data ? SysStringByteLen(data) : 0);
    Record(std::string("receive ") + BRIDGE_NAME + " sender=" + (sender ? "1" : "0") + " channel=" + Narrow(channel) +
           " data=" + Visible(text));
    if (Env("KEL_BRIDGE_THREAD") == "1") {
        if (HANDLE thread = CreateThread(nullptr, 0, SendFromThread, new std::string(text), 0, nullptr))
            CloseHandle(thread);
    } else {
        Send(text);
    }
}

}  // namespace

extern "C" __declspec(dllexport) void WINAPI BridgeEntry(HWND application, SendProc send, ReceiveProc* receive) {
    gSend = send;
    if (receive) *receive = &Receive;
    Record(std::string("bound ") + BRIDGE_NAME + " window=" + (application ? "1" : "0"));
    if (const std::string hello = Env("KEL_BRIDGE_HELLO"); !hello.empty()) Send(hello);
}
