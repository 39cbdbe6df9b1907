// KelAgent: the user's agent. One instance per desktop: a second start asks
// the running one to show itself and ends.
#include <windows.h>

#include "FixedValues.h"
#include "LanguageStyle.h"

namespace {

constexpr const char* kInstanceName = "frmClientMain";
constexpr UINT WM_AGENT_SHOWWINDOW = WM_USER + 1000;
// A busy first instance must not hang the second one.
constexpr UINT kShowTimeoutMs = 5000;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_AGENT_SHOWWINDOW:
        // Placeholder until the main window exists: the window itself shows.
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// The running instance is asked to show itself only by a start without
// parameters; any second start ends here.
void AskRunningInstance(bool withoutParameters) {
    HWND running = FindWindowA(nullptr, kInstanceName);
    if (!running || !withoutParameters) return;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(running, WM_AGENT_SHOWWINDOW, 0, 0, SMTO_ABORTIFHUNG, kShowTimeoutMs, &ignored);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceName);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        AskRunningInstance(__argc <= 1);
        CloseHandle(mutex);
        return 0;
    }

    LoadFixedValues();
    // Texts must be there before any window is.
    CreateCurrentLanguage(LanguageVariant::Agent);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TfrmClientMain";
    HWND main = RegisterClassA(&wc) ? CreateWindowExA(0, wc.lpszClassName, kInstanceName, WS_POPUP, 0, 0, 0, 0,
                                                      nullptr, nullptr, instance, nullptr)
                                    : nullptr;
    int exitCode = 1;
    if (main) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        exitCode = 0;
    }
    FreeCurrentLanguage();
    if (mutex) CloseHandle(mutex);
    return exitCode;
}
