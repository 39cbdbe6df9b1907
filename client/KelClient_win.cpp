// KelClient: the session client, one process per remote session.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClientMain.h"
#include "DebugLog.h"
#include "EarlyStart.h"
#include "FixedValues.h"
#include "ProgramFolder.h"
#include "unitCommon.h"

namespace {

// The session client brings up the agent, unless it already runs (its
// single-instance mutex exists).
void StartAgentWhenAbsent() {
    if (HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "frmClientMain")) {
        CloseHandle(mutex);
        return;
    }
    const std::string folder = ProgramFolder();
    if (folder.empty()) return;
    const std::string agent = folder + "KelAgent.exe";
    if (!FileExists(agent)) return;
    ShellExecuteA(GetDesktopWindow(), "Open", agent.c_str(), "KelClient", nullptr, SW_SHOWNORMAL);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::vector<std::string> parameters;
    for (int i = 1; i < __argc; ++i) parameters.emplace_back(__argv[i]);
    // Without arguments there is no session to open.
    if (parameters.empty()) return 0;
    BeginEarlyStart();

    StartAgentWhenAbsent();
    LoadDebugSwitch();
    LoadFixedValues();
    // The Remote Desktop control is an ActiveX control hosted on this thread.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    const int exitCode = RunClientForm(JoinCommandLine(parameters));
    if (ole) OleUninitialize();
    EndEarlyStart();
    return exitCode;
}
