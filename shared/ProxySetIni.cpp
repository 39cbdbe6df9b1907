/*
 * Reads the [ProxySet] values of a farm's ini, with 0 for a missing type or port.
 */
#include "ProxySetIni.h"

#include "IniFile.h"

TProxySet ProxySetFromIni(const IniFile& farmIni, const SecretProtector& protector) {
    TProxySet proxy;
    proxy.ProxyType = farmIni.ReadInteger("ProxySet", "ProxyType", 0);
    proxy.ProxyServer = farmIni.ReadString("ProxySet", "ProxyServer");
    proxy.ProxyPort = farmIni.ReadInteger("ProxySet", "ProxyPort", 0);
    proxy.ProxyUser = farmIni.ReadString("ProxySet", "ProxyUser");
    // A sealed password is opened for this user; an unopenable one becomes empty.
    proxy.ProxyPwd = OpenStoredSecret(farmIni.ReadString("ProxySet", "ProxyPwd"), protector);
    return proxy;
}
