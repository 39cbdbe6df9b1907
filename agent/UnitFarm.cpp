/*
 * Keeps farm connection settings on disk: Farms.ini in the per-user data folder holds the farm
 * list and the auto-logon choice, and each farm address gets its own folder holding a Farm.ini.
 * CheckFarmAddress screens every address before it becomes part of a folder name, and loading,
 * saving and auto-logon all go through it. Passwords, PINs and proxy passwords are sealed with the
 * shared SecretProtector on save and opened on load. Read failures throw std::runtime_error and
 * write failures throw DataFolderWriteError, except LoadAutoFarm, which catches everything and
 * resets the farm.
 */
#include "UnitFarm.h"

#include "CommaText.h"
#include "Encoding.h"
#include "IniFile.h"
#include "ProxySetIni.h"
#include "SecretStore.h"
#include "unitCommon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

constexpr std::string_view kFarmsIni = "Farms.ini";
constexpr std::string_view kFarmIni = "Farm.ini";
// Stored as the farm's DefaultAppID when Farm.ini has none.
constexpr std::string_view kNoDefaultApp = "APP00000000";
// AuthType values that decide which credentials LoadFarm reads and SaveFarmFile keeps.
constexpr std::int32_t kAuthIKey = 2;
constexpr std::int32_t kAuthMwToken = 1;

bool IsControlOrBlank(char c) {
    // The cast keeps bytes above 0x7F, negative as a signed char, from counting as control
    // characters; the test covers every byte up to space, plus DEL.
    const auto b = static_cast<unsigned char>(c);
    return b <= ' ' || b == 0x7F;
}

// False for a part that, placed in a folder name, could step out of the data folder or
// end a line of an INI file.
bool IsSafeAddressPart(std::string_view part) {
    // Rejects ".." anywhere in the part, so "a..b" is refused as well as a bare "..".
    if (part.find("..") != std::string_view::npos) return false;
    return std::none_of(part.begin(), part.end(),
                        [](char c) { return c == '\\' || c == '/' || IsControlOrBlank(c); });
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string clean(text);
    // A line break in a value would end its INI line and start a new key.
    std::erase_if(clean, [](char c) { return c == '\r' || c == '\n'; });
    return clean;
}

// An entry that splitting would cut or change goes in double quotes.
std::string ToCommaText(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (i > 0) text += ',';
        // Example: {"a b", "x", ""} gives "a b",x,"" because of the blank and the empty entry, and
        // he"y is written as "he""y" with its quote doubled.
        const bool quote = item.empty() || std::any_of(item.begin(), item.end(), [](char c) {
                               return IsControlOrBlank(c) || c == ',' || c == '"';
                           });
        if (!quote) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

IniFile LoadIni(const std::string& path) {
    IniFile ini;
    // Read failures throw runtime_error while the write helpers throw DataFolderWriteError, so
    // callers can tell the two apart.
    if (!ini.LoadFromFile(path)) throw std::runtime_error("cannot read " + path);
    return ini;
}

void SaveIni(const IniFile& ini, const std::string& path) {
    if (!ini.SaveToFile(path)) throw DataFolderWriteError("cannot write " + path);
}

// The whole file or nothing: written beside the old one, then put in its place.
void ReplaceIni(const IniFile& ini, const std::string& path) {
    const std::string written = path + ".new";
    // On any failure the ".new" file is removed and the old file is left untouched.
    if (!ini.SaveToFile(written)) {
        std::remove(written.c_str());
        throw DataFolderWriteError("cannot write " + path);
    }
#ifdef _WIN32
    // MoveFileExA needs MOVEFILE_REPLACE_EXISTING to overwrite an existing file; POSIX rename
    // replaces the target in one step.
    const bool replaced = ::MoveFileExA(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
#else
    const bool replaced = std::rename(written.c_str(), path.c_str()) == 0;
#endif
    if (!replaced) {
        std::remove(written.c_str());
        throw DataFolderWriteError("cannot replace " + path);
    }
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    // A failed stat, such as for a missing path, counts as not a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One level only: the data folder itself is GetAppDataDir's to make.
void EnsureFolder(const std::string& folder) {
    if (IsFolder(folder)) return;
#ifdef _WIN32
    const int rc = ::_mkdir(folder.c_str());
#else
    // Mode 0700 limits the farm folder, which holds sealed secrets, to its owner.
    const int rc = ::mkdir(folder.c_str(), 0700);
#endif
    // A failed mkdir is accepted if the folder exists afterwards, for example when it was made in
    // the meantime.
    if (rc != 0 && !IsFolder(folder)) throw DataFolderWriteError("cannot create " + folder);
}

}  // namespace

std::string FarmAddress(const TFarm& farm) {
    // A farm without a host yields an empty address, which CheckFarmAddress reports as NoHost.
    return farm.FarmHost.empty() ? std::string() : FarmAddressOf(farm);
}

FarmAddressCheck CheckFarmAddress(std::string_view address) {
    if (address.empty()) return FarmAddressCheck::NoHost;
    const std::size_t separator = address.find("://");
    if (separator == std::string_view::npos) return FarmAddressCheck::Refused;
    const std::string_view protocol = address.substr(0, separator);
    const std::string_view rest = address.substr(separator + 3);
    if (!IsSafeAddressPart(protocol) || !IsSafeAddressPart(rest)) return FarmAddressCheck::Refused;
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && !IniFile::ParseInteger(rest.substr(colon + 1)))
        return FarmAddressCheck::Refused;
    return colon == 0 || rest.empty() ? FarmAddressCheck::NoHost : FarmAddressCheck::Usable;
}

TFarmStore::TFarmStore(std::string dataFolder, const SecretProtector& protector)
    : dataFolder_(std::move(dataFolder)), protector_(protector) {}

// dataFolder_ is joined with no separator, so it must already end in one for Farms.ini and the
// farm folders to land inside it.
std::string TFarmStore::FarmsIniPath() const { return dataFolder_ + std::string(kFarmsIni); }

std::string TFarmStore::FarmFolder(std::string_view address) const {
    return dataFolder_ + AddressToFolderName(address);
}

std::string TFarmStore::FarmIniPath(std::string_view address) const {
    return FarmFolder(address) + kPathSeparator + std::string(kFarmIni);
}

void TFarmStore::RequireDataFolder() const {
    // An empty folder would put the files into whatever the current directory is.
    if (dataFolder_.empty()) throw std::runtime_error("no per-user data folder");
}

// With an empty FarmList this returns false and leaves list and autoAddress as they were; a
// missing folder or an unreadable Farms.ini throws.
bool TFarmStore::LoadFarmList(std::vector<std::string>& list, std::string& autoAddress) const {
    RequireDataFolder();
    const IniFile farms = LoadIni(FarmsIniPath());
    const std::string text = farms.ReadString("Farms", "FarmList");
    if (text.empty()) return false;
    list = SplitCommaText(text);
    autoAddress = farms.ReadString("AutoFarm", "Address");
    return true;
}

bool TFarmStore::LoadFarm(TFarm& farm, std::string_view address) const {
    // A refused address returns false with farm unchanged. A NoHost address reads from an empty
    // IniFile, so the farm gets default values without touching the disk.
    const FarmAddressCheck check = CheckFarmAddress(address);
    if (check == FarmAddressCheck::Refused) return false;
    IniFile ini;
    if (check == FarmAddressCheck::Usable) {
        RequireDataFolder();
        // The folder is made before reading, so the farm's first load has somewhere to put its
        // file.
        EnsureFolder(FarmFolder(address));
        ini = LoadIni(FarmIniPath(address));
    }

    farm.FarmName = ini.ReadString("Farm", "FarmName");
    farm.FarmProtocol = ini.ReadString("Farm", "FarmProtocol");
    std::string host = ini.ReadString("Farm", "FarmHost");
    CutAtColon(host);
    farm.FarmHost = host;
    farm.FarmPort = ini.ReadInteger("Farm", "FarmPort", 0);
    farm.AuthType = ini.ReadInteger("Farm", "AuthType", 0);
    // iKey farms keep no user name, password, policy or flag, so values already in farm are
    // cleared.
    if (farm.AuthType != kAuthIKey) {
        farm.UserName = HexDecode(ini.ReadString("Farm", "UserName"));
        const std::string password = ini.ReadString("Farm", "PassWord");
        // A password may be stored either sealed or hex-encoded, and both forms are accepted.
        farm.PassWord = IsSealedSecret(password) ? OpenStoredSecret(password, protector_) : HexDecode(password);
        farm.PwdPolicy = HexDecode(ini.ReadString("Farm", "PwdPolicy"));
        farm.AuthFlag = ini.ReadString("Farm", "AuthFlag");
    } else {
        farm.UserName.clear();
        farm.PassWord.clear();
        farm.PwdPolicy.clear();
        farm.AuthFlag.clear();
    }
    const std::string appId = ini.ReadString("Farm", "DefaultAppID");
    farm.DefaultAppID = appId.empty() ? kNoDefaultApp : std::string_view(appId);
    // Other auth types leave farm.PIN as the caller passed it.
    if (farm.AuthType == kAuthMwToken || farm.AuthType == kAuthIKey)
        farm.PIN = OpenStoredSecret(ini.ReadString("Farm", "PIN"), protector_);
    farm.SessionType = ini.ReadInteger("Farm", "SessionType", 0);
    farm.AutoLogin = ini.ReadBool("Farm", "AutoLogin", false);
    farm.ConnectType = ini.ReadInteger("Farm", "ConnectType", 0);

    // The proxy is read from the same Farm.ini through ProxySetFromIni, using the same protector.
    farm.ProxySet = ProxySetFromIni(ini, protector_);
    return true;
}

bool TFarmStore::SaveFarm(const TFarm& farm) const {
    RequireDataFolder();
    const std::string address = FarmAddress(farm);
    if (CheckFarmAddress(address) != FarmAddressCheck::Usable) return false;

    IniFile farms = LoadIni(FarmsIniPath());
    std::vector<std::string> list = SplitCommaText(farms.ReadString("Farms", "FarmList"));
    // The address is added only if no entry matches it under SameText, and Farms.ini is rewritten
    // only then.
    if (std::none_of(list.begin(), list.end(), [&](const std::string& a) { return SameText(a, address); })) {
        list.push_back(address);
        farms.WriteString("Farms", "FarmList", ToCommaText(list));
        SaveIni(farms, FarmsIniPath());
    }
    // The list is saved before the farm file, so if this write throws, Farms.ini already names the
    // farm.
    return SaveFarmFile(farm);
}

bool TFarmStore::SaveFarmFile(const TFarm& farm) const {
    RequireDataFolder();
    const std::string address = FarmAddress(farm);
    if (CheckFarmAddress(address) != FarmAddressCheck::Usable) return false;

    EnsureFolder(FarmFolder(address));
    const std::string path = FarmIniPath(address);
    // The existing file is loaded first, so keys this method does not write keep their stored
    // values.
    IniFile ini = LoadIni(path);
    // The iKey token's challenge and response answer one logon only; kept,
    // they would let anyone who reads the file replay it.
    const bool oneTimeCredential = farm.AuthType == kAuthIKey;
    ini.WriteString("Farm", "FarmName", WithoutLineBreaks(farm.FarmName));
    ini.WriteString("Farm", "FarmProtocol", WithoutLineBreaks(farm.FarmProtocol));
    ini.WriteString("Farm", "FarmHost", WithoutLineBreaks(farm.FarmHost));
    ini.WriteInteger("Farm", "FarmPort", farm.FarmPort);
    ini.WriteInteger("Farm", "AuthType", farm.AuthType);
    ini.WriteString("Farm", "UserName", HexEncode(farm.UserName));
    ini.WriteString("Farm", "PassWord", oneTimeCredential ? std::string() : SealSecret(farm.PassWord, protector_));
    ini.WriteString("Farm", "PwdPolicy", HexEncode(farm.PwdPolicy));
    ini.WriteString("Farm", "AuthFlag", oneTimeCredential ? std::string() : WithoutLineBreaks(farm.AuthFlag));
    ini.WriteString("Farm", "DefaultAppID", WithoutLineBreaks(farm.DefaultAppID));
    ini.WriteInteger("Farm", "ConnectType", farm.ConnectType);
    // The PIN is sealed and written for every auth type, including iKey.
    ini.WriteString("Farm", "PIN", SealSecret(farm.PIN, protector_));

    const TProxySet& proxy = farm.ProxySet;
    // The proxy is written key by key here, although LoadFarm reads it back through
    // ProxySetFromIni.
    ini.WriteInteger("ProxySet", "ProxyType", proxy.ProxyType);
    ini.WriteString("ProxySet", "ProxyServer", WithoutLineBreaks(proxy.ProxyServer));
    ini.WriteInteger("ProxySet", "ProxyPort", proxy.ProxyPort);
    ini.WriteString("ProxySet", "ProxyUser", WithoutLineBreaks(proxy.ProxyUser));
    ini.WriteString("ProxySet", "ProxyPwd", SealSecret(proxy.ProxyPwd, protector_));
    // Written in place, unlike ReplaceFarmList, so a failed write may leave this file partly
    // written.
    SaveIni(ini, path);
    return true;
}

bool TFarmStore::ClearFarmList() const {
    RequireDataFolder();
    IniFile farms = LoadIni(FarmsIniPath());
    // The AutoLogin key is left as stored; only the list, the auto address and the name are
    // emptied.
    farms.WriteString("Farms", "FarmList", "");
    farms.WriteString("AutoFarm", "Address", "");
    farms.WriteString("AutoFarm", "FarmName", "");
    SaveIni(farms, FarmsIniPath());
    return true;
}

void TFarmStore::ReplaceFarmList(const std::vector<std::string>& list,
                                 std::optional<std::string_view> autoAddress) const {
    RequireDataFolder();
    IniFile farms = LoadIni(FarmsIniPath());
    farms.WriteString("Farms", "FarmList", ToCommaText(list));
    // With no autoAddress the stored address is kept, but auto-logon is always turned off.
    if (autoAddress) farms.WriteString("AutoFarm", "Address", WithoutLineBreaks(*autoAddress));
    farms.WriteString("AutoFarm", "AutoLogin", "0");
    farms.WriteString("AutoFarm", "FarmName", "");
    // Goes through ReplaceIni, so a failed write leaves the previous Farms.ini whole.
    ReplaceIni(farms, FarmsIniPath());
}

bool TFarmStore::SetAutoFarm(std::string_view address, bool autoLogin) const {
    RequireDataFolder();
    const FarmAddressCheck check = CheckFarmAddress(address);
    // Returns true only when a usable address was stored; a refused address writes nothing.
    if (check == FarmAddressCheck::Refused) return false;
    IniFile farms = LoadIni(FarmsIniPath());
    if (check == FarmAddressCheck::NoHost) {
        // An auto-logon left on without a farm would greet every start with
        // a connect error.
        if (!farms.ReadBool("AutoFarm", "AutoLogin", false)) return false;
        farms.WriteString("AutoFarm", "Address", "");
        farms.WriteString("AutoFarm", "AutoLogin", "0");
        SaveIni(farms, FarmsIniPath());
        return false;
    }
    // The address is not passed through WithoutLineBreaks here; a Usable address has already been
    // checked for control characters.
    farms.WriteString("AutoFarm", "Address", address);
    farms.WriteString("AutoFarm", "AutoLogin", autoLogin ? "1" : "0");
    SaveIni(farms, FarmsIniPath());
    return true;
}

bool TFarmStore::LoadAutoFarm(TFarm& farm) const {
    try {
        RequireDataFolder();
        const IniFile farms = LoadIni(FarmsIniPath());
        // A missing folder, an unreadable file, a throwing LoadFarm or a refused address all end
        // in the catch below.
        if (!LoadFarm(farm, farms.ReadString("AutoFarm", "Address")))
            throw std::runtime_error("refused auto-logon farm address");
        // The AutoLogin flag in Farms.ini overrides whatever the farm's own file held.
        farm.AutoLogin = farms.ReadBool("AutoFarm", "AutoLogin", false);
        return true;
    } catch (const std::exception&) {
        // On failure the caller gets a default farm, not a partly filled one.
        farm = TFarm{};
        return false;
    }
}
