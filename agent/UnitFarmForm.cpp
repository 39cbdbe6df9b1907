/*
 * Keeps the farm manager's table as one Entry per farm: the address the store lists it under, the
 * text its radio button shows, the record itself and any proxy port text that held no port. Open
 * and ShowFarms fill the table from the store, and ShowFarms picks the selection. Select, AddNew,
 * TestConnection and Confirm all pass the edits through StoreEdits first, so a switch never drops
 * what was typed. Confirm checks every entry before it writes anything, then writes each
 * "Farm.ini" and replaces the list in one step.
 */
#include "UnitFarmForm.h"

#include "Encoding.h"
#include "IniFile.h"
#include "Md5.h"
#include "TextPattern.h"
#include "UnitFarm.h"
#include "UnitRePWD.h"
#include "unitCommon.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The combo box indices of the authentication types; TestConnection's range check relies on
// kAuthPassword being the lowest and kAuthTextMessage the highest.
constexpr std::int32_t kAuthPassword = 0;
constexpr std::int32_t kAuthMwToken = 1;
constexpr std::int32_t kAuthIKey = 2;
constexpr std::int32_t kAuthTextMessage = 3;
constexpr std::size_t kShortestUrlKeepingSlash = 7;

bool IsTokenType(int authType) { return authType == kAuthMwToken || authType == kAuthIKey; }
bool IsPasswordType(int authType) { return authType == kAuthPassword || authType == kAuthTextMessage; }

// Every byte up to the space counts as blank, tabs and line breaks included; the unsigned cast
// keeps bytes of 0x80 and above.
std::string Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}

// Only the name, protocol, host and port are set; every other field keeps TFarm's defaults.
TFarm NewFarm(std::string_view name) {
    TFarm farm;
    farm.FarmName = name;
    farm.FarmProtocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = 80;
    return farm;
}

// Whether the farm holds a credential that the password edit stands for.
bool HasStoredCredential(const TFarm& farm) {
    // Token types keep a PIN and the others a password, so the placeholder follows whichever field
    // the type uses.
    return IsTokenType(farm.AuthType) ? !farm.PIN.empty() : !farm.PassWord.empty();
}

constexpr int kHighestPort = 65535;

// The proxy port edit's number; empty counts as none given (0).
std::optional<int> ProxyPortOf(std::string_view text) {
    const std::string port = Trim(text);
    if (port.empty()) return 0;
    const std::optional<int> number = IniFile::ParseInteger(port);
    if (!number || *number < 0 || *number > kHighestPort) return std::nullopt;
    return number;
}

}  // namespace

std::string TrimFarmUrl(std::string_view text) {
    std::string url = Trim(text);
    while (url.size() > kShortestUrlKeepingSlash && url.back() == '/') url.pop_back();
    return url;
}

// Type 3 shows the password edit like type 0 but gets no change-password button; types 1 and 2
// hide the user and relabel the edit as PIN.
AuthTypeLayout AuthTypeLayoutFor(int authType) {
    AuthTypeLayout layout;
    const bool token = IsTokenType(authType);
    layout.userVisible = !token;
    layout.passwordLabelKey = token ? "Agent_Farm_lbPIN" : "Agent_Farm_lbPassword";
    layout.passwordAtUserPlace = token;
    layout.rePwdVisible = authType == kAuthPassword;
    return layout;
}

// Any type other than HTTP, SOCKS4 and SOCKS5 disables every proxy edit; SOCKS4 keeps all but the
// password.
ProxyEditsState ProxyEditsFor(int proxyType) {
    switch (proxyType) {
    case ProxyHttp:
    case ProxySocks5:
        return {true, true};
    case ProxySocks4:
        return {true, false};
    default:
        return {false, false};
    }
}

// With three farms in the table, the next one is "New Farm4".
std::string NewFarmName(std::size_t farmsBefore) { return "New Farm" + std::to_string(farmsBefore + 1); }

TFarmManager::TFarmManager(const TFarmStore& store) : store_(store) {}

// The result of LoadFarmList is not checked: on false the list stays empty and the default farm is
// written.
void TFarmManager::Open() {
    std::vector<std::string> list;
    std::string autoAddress;
    store_.LoadFarmList(list, autoAddress);
    entries_.clear();
    for (std::string& address : list) entries_.push_back(Entry{std::move(address), {}, {}, {}});
    if (entries_.empty()) {
        TFarm farm = NewFarm(DefaultFarmName);
        farm.UserName = "Admin";
        store_.SaveFarm(farm);
        store_.SetAutoFarm(DefaultFarmAddress, false);
        entries_.push_back(Entry{std::string(DefaultFarmAddress), {}, {}, {}});
        autoAddress = DefaultFarmAddress;
    }
    ShowFarms(autoAddress);
}

void TFarmManager::ShowFarms(std::string_view select) {
    current_ = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        // An entry with no listed address was added by New and has no file, so it keeps its record
        // and button text.
        if (!entry.listed.empty()) {
            TFarm loaded;
            // An address that the store refuses names no file: the farm
            // shows as the empty record it loads as.
            store_.LoadFarm(loaded, entry.listed);
            // loaded starts as a fresh record, so anything the entry held that "Farm.ini" does not
            // carry, such as Status, is dropped.
            entry.farm = loaded;
            entry.buttonText = FarmAddressOf(loaded);
            entry.badProxyPort.reset();
        }
        // The comparison is exact and the first match wins.
        if (current_ < 0 && !select.empty() && entry.buttonText == select) current_ = static_cast<int>(i);
    }
    if (current_ < 0 && !entries_.empty()) current_ = 0;
}

TFarm& TFarmManager::Current() {
    // Only TestConnection calls this, after StoreEdits, which does nothing without a selection.
    if (current_ < 0) throw std::logic_error("no farm is selected");
    return entries_.at(static_cast<std::size_t>(current_)).farm;
}

FarmEdits TFarmManager::EditsOfCurrent() const {
    FarmEdits edits;
    if (current_ < 0) return edits;
    const Entry& entry = entries_.at(static_cast<std::size_t>(current_));
    const TFarm& farm = entry.farm;
    edits.name = farm.FarmName.str();
    edits.url = entry.buttonText;
    edits.authType = farm.AuthType;
    edits.user = farm.UserName.str();
    // The placeholder goes out with passwordTouched false, so storing these edits back unchanged
    // leaves the credential as it was.
    edits.password = HasStoredCredential(farm) ? std::string(StoredPasswordPlaceholder) : std::string();
    edits.passwordTouched = false;
    edits.proxyType = farm.ProxySet.ProxyType;
    edits.proxyServer = farm.ProxySet.ProxyServer.str();
    edits.proxyPort = entry.badProxyPort ? *entry.badProxyPort : std::to_string(farm.ProxySet.ProxyPort);
    edits.proxyUser = farm.ProxySet.ProxyUser.str();
    edits.proxyPwd = farm.ProxySet.ProxyPwd.empty() ? std::string() : std::string(StoredPasswordPlaceholder);
    edits.proxyPwdTouched = false;
    return edits;
}

void TFarmManager::StoreEdits(const FarmEdits& edits) {
    if (current_ < 0) return;
    Entry& entry = entries_.at(static_cast<std::size_t>(current_));
    TFarm& farm = entry.farm;
    const std::string url = TrimFarmUrl(edits.url);
    std::string protocol, host;
    int port = 0;
    ParseFarmAddress(url, protocol, host, port);
    farm.FarmName = edits.name;
    // The button keeps the trimmed text, while the record keeps the parsed parts; Confirm judges
    // the address rebuilt from those parts.
    entry.buttonText = url;
    farm.FarmProtocol = protocol;
    farm.FarmHost = host;
    farm.FarmPort = port;

    farm.AuthType = edits.authType;
    if (IsPasswordType(edits.authType)) {
        farm.UserName = edits.user;
        if (edits.passwordTouched) {
            // An edit the user emptied forgets the password rather than
            // storing the digest of an empty one.
            farm.PassWord = edits.password.empty() ? std::string() : Md5Hex(edits.password);
            // The policy profile is taken from the plain text, which the record never keeps; only
            // its MD5 hex digest is stored.
            farm.PwdPolicy = edits.password.empty() ? std::string() : PasswordProfile(edits.password);
        }
    } else if (IsTokenType(edits.authType)) {
        // For token types the user edit is hidden, so UserName stays as it was.
        if (edits.passwordTouched) farm.PIN = Base64Encode(edits.password);
    }

    farm.ProxySet.ProxyType = edits.proxyType;
    farm.ProxySet.ProxyServer = edits.proxyServer;
    const std::optional<int> proxyPort = ProxyPortOf(edits.proxyPort);
    farm.ProxySet.ProxyPort = proxyPort.value_or(0);
    entry.badProxyPort.reset();
    // Bad text is remembered only when the port edit is enabled; otherwise it is simply stored as
    // 0.
    if (!proxyPort && ProxyEditsFor(edits.proxyType).serverPortUser) entry.badProxyPort = edits.proxyPort;
    farm.ProxySet.ProxyUser = edits.proxyUser;
    // The edit shows a placeholder for a stored password: only a change
    // replaces it, and a type without a password forgets it.
    if (!ProxyEditsFor(edits.proxyType).password)
        farm.ProxySet.ProxyPwd.clear();
    else if (edits.proxyPwdTouched)
        farm.ProxySet.ProxyPwd = edits.proxyPwd;
}

void TFarmManager::Select(std::size_t index, const FarmEdits& edits) {
    if (index >= entries_.size()) return;
    // Clicking the selected farm again neither stores the edits nor changes anything.
    if (static_cast<int>(index) == current_) return;
    StoreEdits(edits);
    current_ = static_cast<int>(index);
}

void TFarmManager::AddNew(const FarmEdits& edits) {
    // The new entry has an empty listed address, so ShowFarms keeps it until Confirm lists it.
    StoreEdits(edits);
    Entry entry;
    entry.farm = NewFarm(NewFarmName(entries_.size()));
    entry.buttonText = FarmAddressOf(entry.farm);
    entries_.push_back(std::move(entry));
    current_ = static_cast<int>(entries_.size() - 1);
}

bool TFarmManager::DeleteCurrent() {
    if (entries_.size() <= 1 || current_ < 0) return false;
    entries_.erase(entries_.begin() + current_);
    // An empty select makes ShowFarms fall back to the first farm.
    ShowFarms("");
    return true;
}

std::optional<int> TFarmManager::TestConnection(const FarmEdits& edits, const AuthTypeRequest& request) {
    StoreEdits(edits);
    TFarm& farm = Current();
    std::int32_t authType = farm.AuthType;
    const TFarm copy = farm;
    // The request gets a copy, so it cannot change the record except through authType; with no
    // request the test counts as failed (-1).
    const int result = request ? request(copy, authType) : -1;
    // Status is set on failure too, for example a request answering 2 for edits of type 0 returns
    // 2, while an answer of 0 returns nullopt.
    farm.Status = result == 0 ? FarmReachable : FarmTestFailed;
    // Another type would leave the edits without a meaning for the value.
    if (result != 0 || authType < kAuthPassword || authType > kAuthTextMessage || authType == edits.authType)
        return std::nullopt;
    return authType;
}

TFarmManager::ConfirmResult TFarmManager::Confirm(const FarmEdits& edits, std::string_view currentAddress) {
    StoreEdits(edits);
    // A farm is compared only with those before it, so a duplicate pair is reported under the
    // later farm's name; a bad proxy port is reported before the address.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TFarm& farm = entries_[i].farm;
        // Stored as 0, it would be a farm without the proxy its user set.
        if (entries_[i].badProxyPort) return {ConfirmRefusal::ProxyPort, farm.FarmName.str()};
        const std::string address = FarmAddress(farm);
        if (CheckFarmAddress(address) != FarmAddressCheck::Usable)
            return {ConfirmRefusal::UnusableAddress, farm.FarmName.str()};
        for (std::size_t j = 0; j < i; ++j)
            if (SameText(FarmAddress(entries_[j].farm), address))
                return {ConfirmRefusal::SameAddress, farm.FarmName.str()};
    }
    std::vector<std::string> list;
    for (Entry& entry : entries_) {
        store_.SaveFarmFile(entry.farm);
        list.push_back(FarmAddress(entry.farm));
    }
    // The auto-logon farm is matched in any letter case, but the list's own spelling is what gets
    // written.
    const auto listed = std::find_if(list.begin(), list.end(),
                                     [&](const std::string& address) { return SameText(address, currentAddress); });
    std::optional<std::string> autoAddress;
    if (listed != list.end())
        autoAddress = *listed;
    else if (current_ >= 0)
        autoAddress = list.at(static_cast<std::size_t>(current_));
    store_.ReplaceFarmList(list, autoAddress);
    // What is written is what the store lists from now on.
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].listed = list[i];
    return {};
}

TFarm TFarmManager::SelectedFarm() const {
    return current_ < 0 ? TFarm{} : entries_.at(static_cast<std::size_t>(current_)).farm;
}

LogonMessage ConfirmRefusalMessage(const TFarmManager::ConfirmResult& result,
                                   const std::function<std::string(std::string_view key)>& text) {
    // This key also covers UnusableAddress and a result of None.
    const char* key = "Agent_Farm_AddressError";
    if (result.refusal == TFarmManager::ConfirmRefusal::SameAddress) key = "Agent_Farm_SameAddressError";
    if (result.refusal == TFarmManager::ConfirmRefusal::ProxyPort) key = "Agent_Farm_ProxyPortError";
    return LogonMessage{FormatTextPattern(text(key), {result.farmName}), "Agent_WarningTip", MessageIcon::Warning,
                        true};
}
