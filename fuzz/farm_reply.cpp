// The farm's replies to every request KelAgent and KelClient make: logon
// steps, password changes, the client version and the launch address fetch.
#include "ClientDefine.h"
#include "ClientMain.h"
#include "FuzzInput.h"
#include "IniFile.h"
#include "UnitProxyClient.h"
#include "UnitVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = FuzzText(data, size);
    std::string msgId, msgDesc, text;
    std::int32_t authType = 0;
    TKELFile kel{};
    (void)ReadApplicationReply(reply, "http://farm.example:80", TProxySet{}, kel, msgId, msgDesc);
    (void)ReadAuthTypeReply(reply, authType);
    TFarm farm{};
    farm.AuthType = 3;
    (void)ReadAppListReply(std::string(reply), farm, [](const IniFile&) {}, msgId, msgDesc);
    (void)ReadChangePasswordReply(reply, msgId, msgDesc);
    (void)ReadPwdPolicyReply(reply, text, msgId, msgDesc);
    if (ReadClientExeVerReply(reply, text) == 0) (void)CompareClientVersions(text, DefaultClientVersion);
    (void)CompareClientVersions(reply, DefaultClientVersion);
    (void)ReadLaunchReply(reply);
    return 0;
}
