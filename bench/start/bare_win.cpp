// The anchor of KelClient's start: a bare Win32 program that shows a window
// and opens one loopback connection to the port it is given, as the control
// does at its Connect, then waits to be ended.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>

#include "AnchorWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    ShowAnchorWindow(instance, "bare");
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::atoi(commandLine)));
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
