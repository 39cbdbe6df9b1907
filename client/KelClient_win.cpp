// KelClient: the session client, one process per remote session.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    // Without arguments there is no session to open.
    if (!commandLine || !*commandLine) return 0;
    return 0;
}
