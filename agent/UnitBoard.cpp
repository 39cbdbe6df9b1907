/*
 * Builds the farm's board page address from the shared base-address builder and the encoded user
 * name.
 */
#include "UnitBoard.h"

#include "ClientDefine.h"
#include "HttpClient.h"
#include "unitCommon.h"

std::string BoardAddress(const TFarm& farm) {
    const std::string base = MakeBaseUrl(farm.FarmProtocol.view(), farm.FarmHost.view(), farm.FarmPort);
    if (base.empty()) return {};
    return base + "/AgentBoard.XGI?cmd=UserLogin&user=" + UrlQueryValue(farm.UserName.view());
}
