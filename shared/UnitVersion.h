// Whether the farm offers or requires a newer session client than the one
// installed: the farm's newest client version (GetClientExeVer) against the
// version that KelClient's installation recorded in the registry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct TFarm;
class TProxyClient;

// What a machine without a recorded installation counts as.
inline constexpr std::string_view DefaultClientVersion = "4.3.2.1";

// major, minor, release, build
using TClientVersion = std::array<std::int32_t, 4>;

// The first four "."-separated pieces; a piece that is not a decimal integer,
// and a missing one, gives 0; further pieces are ignored.
TClientVersion ParseVersion(std::string_view text);

// The results of CheckClientVersion; the logon decides on them.
enum TClientVersionCheck : int {
    ClientUpdateRequired = 0,  // newer in the major or the minor number
    ClientReleaseOffered = 1,  // newer in the release number only
    ClientBuildOffered = 2,    // newer in the build number only
    ClientUpToDate = 3,        // equal, or older at the first number that differs
    ClientVersionUnknown = 4,  // the farm's version could not be fetched
};

// Codes 0 to 3 for the farm's version text against the installed one.
int CompareClientVersions(std::string_view farmVersion, std::string_view installedVersion);

// The installed version text of a registry value: the default when the value
// is missing, empty or not a string.
std::string InstalledVersionOf(const std::optional<std::string>& registryValue);

// Fetches the farm's version (a farm result code and the version text);
// a result other than 0 gives ClientVersionUnknown without asking for the
// installed version.
using FarmVersionSource = std::function<int(std::string& version)>;
using InstalledVersionSource = std::function<std::string()>;
int CheckClientVersion(const FarmVersionSource& farmVersion, const InstalledVersionSource& installedVersion);
// The same with the farm's answer to client.GetClientExeVer.
int CheckClientVersion(TProxyClient& client, const TFarm& farm, const InstalledVersionSource& installedVersion);

#ifdef _WIN32
// "Version" under HKEY_LOCAL_MACHINE "Software\Lindqvale\KelClient", opened
// for reading only: the installation owns the key.
std::string GetInstalledClientVersion();
// Against the installed version of this machine.
int CheckClientVersion(TProxyClient& client, const TFarm& farm);
#endif
