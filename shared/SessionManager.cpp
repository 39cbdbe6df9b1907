#include "SessionManager.h"

#include "IniFile.h"
#include "KelFile.h"
#include "UnitProxyClient.h"
#include "unitCommon.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

TFarm CurrentFarm;
TProxyClient* ProxyClient = nullptr;
TSessionList* SessionList = nullptr;
TFarmConnction* FarmConnection = nullptr;

// Its only work is to give every logon a clean farm record and to leave the
// farm logged out when the session objects go.
class TFarmConnction {
public:
    TFarmConnction() { CurrentFarm = TFarm{}; }
    ~TFarmConnction() { CurrentFarm.LoginState = LoginLoggedOut; }
    TFarmConnction(const TFarmConnction&) = delete;
    TFarmConnction& operator=(const TFarmConnction&) = delete;
};

void CreateSessionObjects() {
    ProxyClient = new TProxyClient();
    SessionList = new TSessionList();
    FarmConnection = new TFarmConnction();
}

void FreeSessionObjects() {
    delete ProxyClient;
    ProxyClient = nullptr;
    delete SessionList;
    SessionList = nullptr;
    delete FarmConnection;
    FarmConnection = nullptr;
}

int RefreshAppList(std::string& msgId, std::string& msgDesc) {
    if (!SessionList || !ProxyClient) return FarmNoReply;
    SessionList->ClearAppList();
    return ProxyClient->GetAppList(CurrentFarm, SessionList->AppList(), msgId, msgDesc);
}

namespace {

std::string_view TrimControls(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string FarmFolderPath(std::string_view dataFolder, const TFarm& farm) {
    return std::string(dataFolder) + AddressToFolderName(FarmAddressOf(farm));
}

std::string JoinSessionKey(std::string_view ip, std::int32_t port, std::string_view domain, std::string_view user,
                           std::string_view password) {
    return std::string(TrimControls(ip)) + "|" + std::to_string(port) + "|" + std::string(TrimControls(domain)) + "|" +
           std::string(TrimControls(user)) + "|" + std::string(TrimControls(password));
}

std::string MakeSessionKey(const TKELFile& kel) {
    return JoinSessionKey(kel.ServerIP.view(), kel.ServerPort, kel.Login_domain.view(), kel.Login_User.view(),
                          kel.Login_PassWord.view());
}

std::string ConnectionFileName(std::string_view appId) {
    // Only the last name part counts, so that no id can climb out of the farm
    // folder or name another drive.
    const std::size_t separator = appId.find_last_of("\\:");
    if (separator != std::string_view::npos) appId.remove_prefix(separator + 1);
    std::string name = StripFileNameChars(appId);
    if (name.empty()) return {};
    if (IsDeviceName(name)) name.insert(0, "_");
    return name + ".kel";
}

std::string ConnectionFilePath(std::string_view dataFolder, const TFarm& farm, std::string_view appId) {
    const std::string name = ConnectionFileName(appId);
    if (name.empty()) return {};
    return FarmFolderPath(dataFolder, farm) + "\\" + name;
}

TSessionList::TSessionList() : TSessionList(SystemLaunchServices()) {}

TSessionList::TSessionList(std::unique_ptr<LaunchServices> services) : services_(std::move(services)) {}

TSessionList::~TSessionList() = default;

void TSessionList::ClearAppList() { appList_.clear(); }

void TSessionList::OpenApplication(const TKELFile& kel) {
    if (services_->OfferToSession(MakeSessionKey(kel), MakeAgentLaunchRequest(kel.App_ID))) return;

    const std::string dataFolder = services_->DataFolder();
    const std::string farmFolder = FarmFolderPath(dataFolder, CurrentFarm);
    const std::string path = ConnectionFilePath(dataFolder, CurrentFarm, kel.App_ID);
    if (path.empty())
        throw std::runtime_error("No connection file name in the application id \"" + kel.App_ID.str() + "\"");
    if (!services_->EnsureFolder(farmFolder)) throw DataFolderWriteError("Cannot create the folder " + farmFolder);

    // Both documents are complete before the first save: a failure while
    // preparing them writes nothing.
    IniFile connection;
    WriteKelFile(connection, kel);
    const std::string farmDefaultsPath = farmFolder + "\\DefaultFarm.ini";
    IniFile farmDefaults;
    // An unreadable file is left alone, as the data folder's copy is: saving
    // over it would lose the other farms' sections. Nothing reads either
    // copy, so the launch goes on without them.
    const bool farmDefaultsRead = farmDefaults.LoadFromFile(farmDefaultsPath);
    if (farmDefaultsRead) PutDefaultFarmProxy(farmDefaults, kel, CurrentFarm);
    WriteDefaultFarm(kel, dataFolder + "DefaultFarm.ini");

    if (!connection.SaveToFile(path)) throw DataFolderWriteError("Cannot write " + path);
    if (farmDefaultsRead && !farmDefaults.SaveToFile(farmDefaultsPath))
        throw DataFolderWriteError("Cannot write " + farmDefaultsPath);

    // Without a ".kel" registration the shell cannot open the file; KelClient
    // beside this program can.
    if (services_->ShellOpen(path)) return;
    if (!services_->StartClient(path)) throw std::runtime_error("Cannot start KelClient for " + path);
}

#ifndef _WIN32
namespace {

// Without the platform's shell and windows there is no session to offer to
// and nothing to open with.
class PortableLaunchServices : public LaunchServices {
public:
    std::string DataFolder() override { return {}; }
    bool EnsureFolder(const std::string& path) override {
        std::error_code error;
        std::filesystem::create_directory(path, error);
        return std::filesystem::is_directory(path, error);
    }
    bool OfferToSession(const std::string&, const TAgentLaunchRequest&) override { return false; }
    bool ShellOpen(const std::string&) override { return false; }
    bool StartClient(const std::string&) override { return false; }
};

}  // namespace

std::unique_ptr<LaunchServices> SystemLaunchServices() { return std::make_unique<PortableLaunchServices>(); }
#endif
