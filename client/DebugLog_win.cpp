#include "DebugLog.h"

#include <windows.h>

#include "Registry.h"

std::string ReadDebugSwitch() {
    // Read-only: the switch is the administrator's, and a user without write
    // access to HKLM must still be able to turn the log on.
    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, "SoftWare\\Lindqvale\\Debug", KEY_READ);
    if (!key.IsOpen())
        return {};
    return key.ReadString("KelClient").value_or(std::string());
}

void LoadDebugSwitch() {
    LoadDebugSwitch(ReadDebugSwitch());
}
