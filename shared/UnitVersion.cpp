/*
 * Parses dotted client versions into four numbers and ranks the farm's version against the
 * installed one at the first position where they differ. CheckClientVersion takes both versions
 * from callbacks, so the comparison runs without network or registry, and the TProxyClient
 * overload binds the farm side to GetClientExeVer.
 */
#include "UnitVersion.h"

#include "IniFile.h"
#include "UnitProxyClient.h"

TClientVersion ParseVersion(std::string_view text) {
    TClientVersion version{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < version.size() && start <= text.size(); ++i) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // "4.3.10" gives 4, 3, 10, 0, and "4.x.2.1.7" gives 4, 0, 2, 1.
        version[i] = IniFile::ParseInteger(piece).value_or(0);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return version;
}

int CompareClientVersions(std::string_view farmVersion, std::string_view installedVersion) {
    const TClientVersion farm = ParseVersion(farmVersion);
    const TClientVersion installed = ParseVersion(installedVersion);
    // The numbers before the first difference are equal, so the result
    // depends on that one position alone.
    for (std::size_t i = 0; i < farm.size(); ++i) {
        if (farm[i] == installed[i]) continue;
        if (farm[i] < installed[i]) return ClientUpToDate;
        if (i <= 1) return ClientUpdateRequired;
        return i == 2 ? ClientReleaseOffered : ClientBuildOffered;
    }
    return ClientUpToDate;
}

std::string InstalledVersionOf(const std::optional<std::string>& registryValue) {
    if (!registryValue || registryValue->empty()) return std::string(DefaultClientVersion);
    return *registryValue;
}

int CheckClientVersion(const FarmVersionSource& farmVersion, const InstalledVersionSource& installedVersion) {
    std::string farm;
    if (farmVersion(farm) != 0) return ClientVersionUnknown;
    return CompareClientVersions(farm, installedVersion());
}

int CheckClientVersion(TProxyClient& client, const TFarm& farm, const InstalledVersionSource& installedVersion) {
    return CheckClientVersion([&](std::string& version) { return client.GetClientExeVer(farm, version); },
                              installedVersion);
}
