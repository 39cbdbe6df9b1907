// KelAgent's farm store: "Farms.ini" (farm list, auto-logon farm, display
// settings) in the per-user data folder and one "Farm.ini" per farm in the
// farm's own folder. Every routine opens its file, does its work and closes
// it again; a file that exists but cannot be read, or cannot be written,
// throws std::runtime_error (LoadAutoFarm excepted).
//
// Addresses come from files a user can edit, so the store refuses one whose
// protocol or host part could name another folder or break a line, and makes
// no folder for an address without a host. Password, PIN and proxy password
// are stored sealed for the user (SecretStore.h); an iKey farm's challenge and
// response are only good for one logon and are not stored at all.
#pragma once

#include "ClientDefine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SecretProtector;

// protocol "://" host ":" port in decimal; empty when the farm has no host.
std::string FarmAddress(const TFarm& farm);

// How the store judges an address.
enum class FarmAddressCheck {
    Usable,
    NoHost,   // empty, or nothing between "://" and the port
    Refused,  // no "://", or "\", "/", "..", a blank or a control character after it or in the protocol
};
FarmAddressCheck CheckFarmAddress(std::string_view address);

class TFarmStore {
public:
    // dataFolder ends in the path separator, as GetAppDataDir's result does;
    // an empty one makes every routine throw.
    TFarmStore(std::string dataFolder, const SecretProtector& protector);

    // The farm list into list, [AutoFarm] Address into autoAddress; false and
    // both untouched when the list is empty.
    bool LoadFarmList(std::vector<std::string>& list, std::string& autoAddress) const;
    // Fills the fields that "Farm.ini" carries; the others keep their values.
    // An address without a host gives the values of a missing file without
    // touching the disk. False, record untouched, for a refused address.
    bool LoadFarm(TFarm& farm, std::string_view address) const;
    // Lists the farm's address (when not listed in any letter case) and writes
    // its "Farm.ini". False, nothing written, when the address is not usable.
    bool SaveFarm(const TFarm& farm) const;
    // Writes the farm's "Farm.ini" alone, leaving the farm list as it is.
    // False, nothing written, when the address is not usable.
    bool SaveFarmFile(const TFarm& farm) const;
    // Empties the farm list and the auto-logon farm; the farm folders stay.
    bool ClearFarmList() const;
    // The farm list replaced by list in one write of "Farms.ini", through a
    // file beside it, so that a write that fails leaves the previous list:
    // [AutoFarm] FarmName emptied, AutoLogin switched off, and Address set to
    // autoAddress when one is given, else left as it was.
    void ReplaceFarmList(const std::vector<std::string>& list, std::optional<std::string_view> autoAddress) const;
    // False when the address is not usable: a refused one writes nothing, one
    // without a host records no farm but switches a stored auto-logon off.
    bool SetAutoFarm(std::string_view address, bool autoLogin) const;
    // The auto-logon farm with [AutoFarm] AutoLogin. On any error the record
    // is zeroed and the result is false.
    bool LoadAutoFarm(TFarm& farm) const;

    std::string FarmsIniPath() const;
    // The "Farm.ini" of a usable address.
    std::string FarmIniPath(std::string_view address) const;

private:
    std::string FarmFolder(std::string_view address) const;
    void RequireDataFolder() const;

    std::string dataFolder_;
    const SecretProtector& protector_;
};

#ifdef _WIN32
// The store of the current user's data folder (GetAppDataDir) with the user's
// data protection, and its routines one by one.
TFarmStore UserFarmStore();
bool LoadFarmList(std::vector<std::string>& list, std::string& autoAddress);
bool LoadFarm(TFarm& farm, std::string_view address);
bool SaveFarm(const TFarm& farm);
bool ClearFarmList();
bool SetAutoFarm(std::string_view address, bool autoLogin);
bool LoadAutoFarm(TFarm& farm);
// The box for a DataFolderWriteError: where, and what the user can do.
void ShowDataFolderError(struct HWND__* owner);
#endif
