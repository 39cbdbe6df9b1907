/*
 * Derives the sharing key from server, encoded logon values, display mode and 64-bit flag, and
 * derives the launch request from application id and path.
 */
#include "UnitIPC.h"

#include "SessionManager.h"

namespace UnitIPC {

std::string MakeSessionKey(const TKELFile& kel) {
    return JoinSessionKey(kel.ServerIP.view(), kel.ServerPort, kel.Encoded.Login_domain, kel.Encoded.Login_User,
                          kel.Encoded.Login_PassWord) +
           "|" + std::to_string(kel.Screen_FULL) + "|" + std::to_string(kel.x64);
}

}  // namespace UnitIPC

TLaunchRequest LaunchRequestOf(const TKELFile& kel) {
    return MakeLaunchRequest(kel.App_ID.view(), kel.OpenFilePath.view());
}
