#include "UnitFarm.h"

#include "SecretStore.h"
#include "unitCommon.h"

TFarmStore UserFarmStore() { return TFarmStore(GetAppDataDir(), UserSecretProtector()); }

bool LoadFarmList(std::vector<std::string>& list, std::string& autoAddress) {
    return UserFarmStore().LoadFarmList(list, autoAddress);
}

bool LoadFarm(TFarm& farm, std::string_view address) { return UserFarmStore().LoadFarm(farm, address); }

bool SaveFarm(const TFarm& farm) { return UserFarmStore().SaveFarm(farm); }

bool ClearFarmList() { return UserFarmStore().ClearFarmList(); }

bool SetAutoFarm(std::string_view address, bool autoLogin) { return UserFarmStore().SetAutoFarm(address, autoLogin); }

bool LoadAutoFarm(TFarm& farm) { return UserFarmStore().LoadAutoFarm(farm); }
