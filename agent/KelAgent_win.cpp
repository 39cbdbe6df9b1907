// KelAgent: the user's agent. One instance per desktop: a second start asks
// the running one to show itself and ends.
#include <windows.h>
#include <ole2.h>

#include "FixedValues.h"
#include "LanguageStyle.h"
#include "UnitClientMain.h"
#include "Wnd.h"

#include <utility>

namespace {

constexpr const char* kInstanceName = "frmClientMain";
// A busy first instance must not hang the second one.
constexpr UINT kShowTimeoutMs = 5000;

// The running instance is asked to show itself only by a start without
// parameters; any second start ends here.
void AskRunningInstance(bool withoutParameters) {
    HWND running = FindWindowA(nullptr, kInstanceName);
    if (!running || !withoutParameters) return;
    // The system lets a window come to the front only when the process in
    // front allows it; this start is the one the user just made.
    DWORD runningProcess = 0;
    if (GetWindowThreadProcessId(running, &runningProcess) && runningProcess)
        AllowSetForegroundWindow(runningProcess);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(running, WM_AGENT_SHOWWINDOW, 0, 0, SMTO_ABORTIFHUNG, kShowTimeoutMs, &ignored);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceName);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        AskRunningInstance(__argc <= 1);
        CloseHandle(mutex);
        return 0;
    }

    // The token controls are ActiveX controls hosted on this thread.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    LoadFixedValues();
    // Texts must be there before any window is.
    CreateCurrentLanguage(LanguageVariant::Agent);

    int exitCode = 1;
    {
        TfrmClientMain main;
        // A start made while this one writes its last files is the user's
        // next session, not a second instance of this one.
        main.SetOnExit([&mutex] {
            if (mutex) CloseHandle(std::exchange(mutex, nullptr));
        });
        if (main.Create(StartsHidden(__argc, __argv))) exitCode = RunMessageLoop(main.Accelerators(), main.Handle());
    }
    FreeCurrentLanguage();
    if (ole) OleUninitialize();
    if (mutex) CloseHandle(mutex);
    return exitCode;
}
