// keltrafficbar RECORD_FILE
// A window of the traffic bar's class and title; publishes its handle in the
// shared block and appends one tab-separated line per message to RECORD_FILE:
//   ready     decoy=H
//   copydata  wparam=W  dwdata=D  size=N  [the record's fields when it decodes]
//   close     wparam=W  lparam=L
// Beside it a window of the same class titled as the agent's main window
// (handle H), which is no bar: what reaches it is recorded the same way with
// the kinds "decoy-copydata" and "decoy-close".
// A WM_CLOSE with wParam 0 to the bar ends it (the block's handle is cleared).
#include <windows.h>

#include <cstdio>
#include <string>

#include "SessionTraffic.h"
#include "uShareMemCommon.h"

namespace {

FILE* gRecord = nullptr;
HWND gDecoy = nullptr;

void Line(const std::string& text) {
    std::fputs((text + "\n").c_str(), gRecord);
    std::fflush(gRecord);
}

std::string Field(const char* name, const std::string& value) {
    return std::string("\t") + name + "=" + value;
}

std::string Num(long long value) {
    return std::to_string(value);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::string line = std::string(hwnd == gDecoy ? "decoy-" : "") + "copydata" +
                           Field("wparam", Num(static_cast<long long>(wParam))) +
                           Field("dwdata", Num(static_cast<long long>(data->dwData))) +
                           Field("size", Num(data->cbData));
        TSessionTraffic r;
        if (DecodeSessionTraffic(data->lpData, data->cbData, r)) {
            line += Field("client", Num(r.ClientWindow)) + Field("number", r.SessionNumber.str()) +
                    Field("id", r.SessionID.str()) + Field("server", r.ServerName.str()) +
                    Field("app", r.AppName.str()) + Field("sentDelta", Num(r.SentDelta)) +
                    Field("recvDelta", Num(r.RecvDelta)) + Field("sendRate", Num(r.SendRate)) +
                    Field("recvRate", Num(r.RecvRate)) + Field("totalSent", Num(r.TotalSent)) +
                    Field("totalRecv", Num(r.TotalRecv));
        }
        Line(line);
        return TRUE;
    }
    if (msg == WM_CLOSE) {
        Line(std::string(hwnd == gDecoy ? "decoy-" : "") + "close" +
             Field("wparam", Num(static_cast<long long>(wParam))) +
             Field("lparam", Num(static_cast<long long>(static_cast<std::uint32_t>(lParam)))));
        if (wParam == 0 && hwnd != gDecoy) DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc < 2 || !(gRecord = std::fopen(__argv[1], "ab"))) return 2;
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "KelWnd";
    if (!RegisterClassA(&wc)) return 3;
    HWND bar = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, TrafficBarWindowTitle, WS_POPUP, 0, 0, 121, 32,
                               nullptr, nullptr, instance, nullptr);
    gDecoy = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "frmClientMain", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, instance, nullptr);
    if (!bar || !gDecoy) return 4;
    TShareMem block;
    block.SetHandle(bar);
    Line("ready" + Field("decoy", Num(static_cast<long long>(TShareMem::ToBlock(gDecoy)))));
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    block.ClearHandle(bar);
    std::fclose(gRecord);
    return 0;
}
