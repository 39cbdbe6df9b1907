/*
 * Windows storage of farms: each free function builds a fresh TFarmStore over the application data
 * folder and the user's secret protector, forwards one call to it and returns its answer, so no
 * store outlives a call. ShowDataFolderError reports a failed write and names that folder in the
 * message.
 */
#include "UnitFarm.h"

#include "Dialog.h"
#include "LanguageStyle.h"
#include "SecretStore.h"
#include "TextPattern.h"
#include "unitCommon.h"

#include <windows.h>

TFarmStore UserFarmStore() { return TFarmStore(GetAppDataDir(), UserSecretProtector()); }

bool LoadFarmList(std::vector<std::string>& list, std::string& autoAddress) {
    return UserFarmStore().LoadFarmList(list, autoAddress);
}

bool LoadFarm(TFarm& farm, std::string_view address) { return UserFarmStore().LoadFarm(farm, address); }

bool SaveFarm(const TFarm& farm) { return UserFarmStore().SaveFarm(farm); }

bool ClearFarmList() { return UserFarmStore().ClearFarmList(); }

bool SetAutoFarm(std::string_view address, bool autoLogin) { return UserFarmStore().SetAutoFarm(address, autoLogin); }

bool LoadAutoFarm(TFarm& farm) { return UserFarmStore().LoadAutoFarm(farm); }

void ShowDataFolderError(HWND owner) {
    const std::string pattern = CurrentTextOr("Agent_DataFolderError", "Your settings could not be saved in %s.");
    // The folder as the user would type it, without the separator that ends it.
    std::string folder = GetAppDataDir();
    // A folder such as "C:\Data\" is shown as "C:\Data"; an empty folder is left as it is.
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    ShowMessageBox(owner, FormatTextPattern(pattern, {folder}), CurrentTextOr("Agent_ErrorTip", "Error"),
                   MB_OK | MB_ICONERROR);
}
