// The [ProxySet] section of a farm's "Farm.ini": KelAgent writes it, and both
// programs read it the same way.
#pragma once

#include "ClientDefine.h"
#include "SecretStore.h"

class IniFile;

// As stored (type 1, the browser's settings, stays 1); a sealed password is
// opened, a plain one of an older file taken as it is.
TProxySet ProxySetFromIni(const IniFile& farmIni, const SecretProtector& protector = UserSecretProtector());
