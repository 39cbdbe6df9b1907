// KelAgent's farm state and the last step of a launch through the farm's
// connection data: the farm the user works with, the one farm protocol
// client, the application list of the last logon, and the hand-over of a
// connection record to a running session (IPC) or to KelClient through a
// connection file opened with the shell.
#pragma once

#include "AppList.h"
#include "ClientDefine.h"
#include "IPC.h"

#include <memory>
#include <string>
#include <string_view>

class TProxyClient;
class TSessionList;
class TFarmConnction;

// The farm the user is logged on to or logging on to. Zeroed when the
// session objects are created.
extern TFarm CurrentFarm;
// Each null outside CreateSessionObjects .. FreeSessionObjects.
extern TProxyClient* ProxyClient;
extern TSessionList* SessionList;
extern TFarmConnction* FarmConnection;

// Creates ProxyClient, SessionList and FarmConnection in this order (so
// CurrentFarm is zeroed here); FreeSessionObjects frees them in the same order.
void CreateSessionObjects();
void FreeSessionObjects();

// The logon request for CurrentFarm into SessionList's list, emptied first:
// the farm result code, with the farm's message id and text.
int RefreshAppList(std::string& msgId, std::string& msgDesc);

// The IPC session name of a connection record: ServerIP, ServerPort,
// Login_domain, Login_User and Login_PassWord joined by "|", each text
// trimmed of leading and trailing characters up to the blank.
std::string MakeSessionKey(const TKELFile& kel);
// The same five fields from any source (KelClient names its sessions by them
// too, with two more).
std::string JoinSessionKey(std::string_view ip, std::int32_t port, std::string_view domain, std::string_view user,
                           std::string_view password);

// The farm's own folder in the data folder (which ends in "\"), without a
// trailing "\": AddressToFolderName of the farm's address.
std::string FarmFolderPath(std::string_view dataFolder, const TFarm& farm);

// The connection file's name of an application id (with ".kel"): the last
// name part after "\" or ":", cleaned so that it always names a file inside
// the farm folder; empty when nothing usable is left.
std::string ConnectionFileName(std::string_view appId);
// dataFolder (ending in "\") + the farm's folder name + "\" + the file name;
// empty when the application id gives no usable name.
std::string ConnectionFilePath(std::string_view dataFolder, const TFarm& farm, std::string_view appId);

// What a launch needs from the platform; tests replace it.
class LaunchServices {
public:
    virtual ~LaunchServices() = default;
    // The per-user data folder ending in "\"; empty puts the files below the
    // current directory.
    virtual std::string DataFolder() = 0;
    // True when the folder exists, created now if it was missing.
    virtual bool EnsureFolder(const std::string& path) = 0;
    // Offers the launch to the running session named sessionKey; true once
    // that session took the request.
    virtual bool OfferToSession(const std::string& sessionKey, const TAgentLaunchRequest& request) = 0;
    // The shell verb "open" on the file; false when the shell could not.
    virtual bool ShellOpen(const std::string& path) = 0;
    // KelClient of the program folder with the file as its argument; false
    // when it could not be started.
    virtual bool StartClient(const std::string& path) = 0;
};

// The platform's own services (Win32); elsewhere ones that offer nothing and
// open nothing.
std::unique_ptr<LaunchServices> SystemLaunchServices();

class TSessionList {
public:
    TSessionList();
    explicit TSessionList(std::unique_ptr<LaunchServices> services);
    ~TSessionList();
    TSessionList(const TSessionList&) = delete;
    TSessionList& operator=(const TSessionList&) = delete;

    TAppList& AppList() { return appList_; }
    void ClearAppList();

    // Offers the launch to a running session; when none answers, writes the
    // connection file and the farm folder's "DefaultFarm.ini" (unless that
    // exists and cannot be read) and opens the connection file with the
    // shell (KelClient from the program folder when the shell cannot). Throws std::runtime_error, with a text for the user,
    // when a file cannot be written (nothing is opened then) or when neither
    // the shell nor KelClient could be started.
    void OpenApplication(const TKELFile& kel);

private:
    TAppList appList_;
    std::unique_ptr<LaunchServices> services_;
};
