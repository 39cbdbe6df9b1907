// KelAgent's farm manager: the farms of the store as a table the user edits,
// tests and confirms. Nothing reaches the disk before OK, apart from the
// default farm that a store without farms gets when the manager opens.
//
// TFarmManager holds the table and makes every decision (what the edits
// show, what they store, which farm is selected, what OK writes); TfrmFarm
// puts it on a window.
#pragma once

#include "ClientDefine.h"
#include "UnitLogin.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TFarmStore;

// What the password edit shows for a stored credential: never the credential
// itself, which a masked edit would still hand to any program that asks.
inline constexpr std::string_view StoredPasswordPlaceholder = "********";

// The edits on the right of the dialog.
struct FarmEdits {
    std::string name;
    std::string url;
    int authType = 0;  // cmbAuthType's index
    std::string user;
    std::string password;
    // The user changed the password edit since the farm was shown: only then
    // does it replace the stored credential.
    bool passwordTouched = false;
    int proxyType = 0;  // cmbProxyType's index
    std::string proxyServer;
    std::string proxyPort;
    std::string proxyUser;
    std::string proxyPwd;
    // As passwordTouched, for the proxy password.
    bool proxyPwdTouched = false;
    bool operator==(const FarmEdits&) const = default;
};

// The address text of the farm edit: without surrounding blanks and without
// the slashes after the port, while more than 7 characters are left.
std::string TrimFarmUrl(std::string_view text);

// Which controls the authentication type shows.
struct AuthTypeLayout {
    bool userVisible = true;       // lbUserName and edtFarmUser
    std::string passwordLabelKey;  // "Agent_Farm_lbPassword", or "Agent_Farm_lbPIN" for the token types
    bool passwordAtUserPlace = false;  // lbPassword and edtFarmPassword move up to the user's place
    bool rePwdVisible = false;     // btnRePWD: only password farms can change it here
};
AuthTypeLayout AuthTypeLayoutFor(int authType);

// Which proxy edits the proxy type enables; disabled ones are emptied.
struct ProxyEditsState {
    bool serverPortUser = false;
    bool password = false;
};
ProxyEditsState ProxyEditsFor(int proxyType);

// The farm manager's table.
class TFarmManager {
public:
    struct Entry {
        std::string listed;      // the address under which the store lists it; empty for a new farm
        std::string buttonText;  // the address its radio button shows
        TFarm farm;
        // The proxy port edit's text when it was left holding no port: shown
        // again as typed, and OK is refused until it is mended.
        std::optional<std::string> badProxyPort;
    };

    // Why OK wrote nothing.
    enum class ConfirmRefusal { None, SameAddress, UnusableAddress, ProxyPort };
    struct ConfirmResult {
        ConfirmRefusal refusal = ConfirmRefusal::None;
        std::string farmName;  // the farm the refusal is about
    };

    explicit TFarmManager(const TFarmStore& store);

    // FormCreate: the store's farms, or the default farm written to a store
    // without any; ShowFarms with the auto-logon address.
    void Open();
    // The table read again from the store, selecting the farm whose address
    // is exactly select, else the first (an empty select names no farm, not
    // a farm whose address was emptied). A farm added since the dialog opened
    // has no "Farm.ini" to read and keeps what was entered.
    void ShowFarms(std::string_view select);

    std::size_t Count() const { return entries_.size(); }
    const Entry& At(std::size_t index) const { return entries_.at(index); }
    // -1: none.
    int CurrentIndex() const { return current_; }

    // What the edits show of the selected farm.
    FarmEdits EditsOfCurrent() const;
    // StoreEditsToFarm: the edits into the selected record.
    void StoreEdits(const FarmEdits& edits);
    // The edits stored into the farm left, then index selected.
    void Select(std::size_t index, const FarmEdits& edits);
    // New: the edits stored, then a new farm appended and selected.
    void AddNew(const FarmEdits& edits);
    // Delete: false (nothing changes) with one farm or none. Otherwise the
    // selected farm goes and the table is read again, which drops the edits
    // not yet confirmed.
    bool DeleteCurrent();

    // The connection test: the edits stored, then the selected farm asked for
    // its authentication type. The answer counts only for types 0 to 3;
    // returns the type to show when it differs from the edits'.
    using AuthTypeRequest = std::function<int(const TFarm& farm, std::int32_t& authType)>;
    std::optional<int> TestConnection(const FarmEdits& edits, const AuthTypeRequest& request);

    // OK: the edits stored, every "Farm.ini" written, then the farm list
    // replaced in one step with currentAddress as the auto-logon farm when
    // the list holds it (in any letter case), else the selected farm: an
    // auto-logon farm left out of the list would come back at the next
    // start, its "Farm.ini" being still on disk. Refused, with nothing
    // written, when two farms share an address in any letter case, a farm
    // has an address that names no farm, or a proxy port that is no port.
    // File errors throw.
    ConfirmResult Confirm(const FarmEdits& edits, std::string_view currentAddress);

    // A copy of the selected farm; a zero record when none.
    TFarm SelectedFarm() const;

private:
    TFarm& Current();
    const TFarmStore& store_;
    std::vector<Entry> entries_;
    int current_ = -1;
};

// The names of the first farm of the default store and of a farm made by New.
inline constexpr std::string_view DefaultFarmName = "Farm1";
inline constexpr std::string_view DefaultFarmAddress = "http://127.0.0.1:80";
std::string NewFarmName(std::size_t farmsBefore);

// The warning of a refused OK, its text filled with the farm's name; text
// gives the language text of a key.
LogonMessage ConfirmRefusalMessage(const TFarmManager::ConfirmResult& result,
                                   const std::function<std::string(std::string_view key)>& text);

#ifdef _WIN32
#include <windows.h>

#include <memory>

// The modal farm manager dialog.
class TfrmFarm {
public:
    explicit TfrmFarm(HWND owner = nullptr);
    ~TfrmFarm();
    TfrmFarm(const TfrmFarm&) = delete;
    TfrmFarm& operator=(const TfrmFarm&) = delete;

    // Runs the dialog: IDOK or IDCANCEL.
    int ShowModal();
    // The selected farm, whatever the dialog's result.
    TFarm GetSelectedFarm() const;

private:
    class Form;
    std::unique_ptr<Form> form_;
};
#endif
