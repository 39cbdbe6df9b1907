// The second anchor of KelClient's start: a bare Win32 program that hosts the
// same remote-desktop control in a window and connects it to the loopback
// port it is given, then waits to be ended. The control's own loading,
// activation and connection, which any program hosting it pays, then count
// on both sides.
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <exception>

#include "ActiveXHost.h"
#include "AnchorWindow.h"
#include "RdpControlIds.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (FAILED(OleInitialize(nullptr))) return 1;
    const HWND window = ShowAnchorWindow(instance, "host");
    try {
        const auto host = ActiveXHost::Create(window, rdpcontrol::kMsRdpClient4Clsid, RECT{0, 0, 320, 240});
        const DispatchObject control = host->Dispatch();
        control.PutProperty("Server", Variant::Str("127.0.0.1"));
        control.GetObject("AdvancedSettings3").PutProperty("RDPPort", Variant::I4(std::atoi(commandLine)));
        control.Call("Connect");
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    } catch (const std::exception&) {
        return 1;
    }
    OleUninitialize();
    return 0;
}
