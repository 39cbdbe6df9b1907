#include "UnitVersion.h"

#include "Registry.h"

#include <windows.h>

std::string GetInstalledClientVersion() {
    // Query access only: a user without rights to HKLM can read the key, and
    // nothing is created when the installation never ran.
    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Lindqvale\\KelClient", KEY_QUERY_VALUE);
    return InstalledVersionOf(key.IsOpen() ? key.ReadString("Version") : std::nullopt);
}

int CheckClientVersion(TProxyClient& client, const TFarm& farm) {
    return CheckClientVersion(client, farm, GetInstalledClientVersion);
}
