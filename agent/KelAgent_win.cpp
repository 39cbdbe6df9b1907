// KelAgent: the user's agent.
#include <windows.h>

#include "FixedValues.h"
#include "LanguageStyle.h"

namespace {

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    LoadFixedValues();
    // Texts must be there before any window is.
    CreateCurrentLanguage(LanguageVariant::Agent);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TfrmClientMain";
    if (!RegisterClassA(&wc)) return 1;
    HWND main = CreateWindowExA(0, wc.lpszClassName, "frmClientMain", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, instance, nullptr);
    if (!main) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    FreeCurrentLanguage();
    return 0;
}
