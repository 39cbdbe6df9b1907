// The stand-in Remote Desktop control in the tests that host it: registered
// from the build's own folder as regsvr32 would, and waited on by pumping
// this thread's messages (its events arrive as window messages). Win32 only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ProgramFolder.h"
#include "Wnd.h"

// Registers one build of the stand-in DLL that lies beside the test program.
inline bool RegisterStandIn(const char* dll) {
    HMODULE module = LoadLibraryA((ProgramFolder() + dll).c_str());
    if (!module) return false;
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    const bool ok = entry && SUCCEEDED(entry());
    FreeLibrary(module);
    return ok;
}

// Pumps messages until the condition holds; false when the time ran out.
inline bool PumpUntilEvent(const std::function<bool()>& done, DWORD timeoutMs = 15000) {
    return PumpUntil(done, timeoutMs);
}
