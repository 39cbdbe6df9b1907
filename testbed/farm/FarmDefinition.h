// The farm that the emulator plays: users, folders, applications and the
// answers it gives, read from one INI file (format in README.md).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct FarmFolder {
    std::string id;     // "DIR_NULL" (any case) is the top level
    std::string name;
    std::string desc;
    std::vector<std::string> appIds;
    std::vector<std::string> users;  // empty: every user sees the folder
};

struct FarmApp {
    std::string id;
    std::string name;
    std::string desc;
    int type = 0;
    int isAutoLogin = 0;
    std::string url;
    std::string icoName;
    std::string openFileTypes;
    std::string iconHex;     // "IcoIco": hex of an icon file
    std::string bitmapHex;   // "Ico": hex of a bitmap file
    std::string connection;  // connection-file text of the launch
    // Instead of connection: a file read at each request, so that a test can
    // write it (with the simulator's port) while the farm runs.
    std::string connectionReplyFile;
    std::string download;    // non-empty: the launch asks for a client download
    std::string autoLogin;   // raw automatic-logon definition
    int autoLoginPostStatus = 0;  // 400..599: posts for the application are refused with it
    std::vector<std::string> users;  // empty: every user sees the application
};

// A launch address the farm hands out: GETs of path (any query) answer the
// file's text, read at each request so that a test can write it while the
// farm runs.
struct FarmLaunch {
    std::string path;
    std::string replyFile;
};

// A per-command misbehaviour for tests of the clients' error paths.
struct FarmFault {
    enum class Kind { None, HttpError, Empty, NoResult, Garbage, Slow, Silent };
    Kind kind = Kind::None;
    int value = 0;  // HTTP status for HttpError, milliseconds for Slow
};

struct FarmDefinition {
    int authType = 0;
    int charset = 2052;
    int bulletinShow = 0;
    // [BulletinShow] user = value: the board switch of one user's logon.
    std::map<std::string, int> userBulletinShow;
    std::string pwdPolicy;
    std::string clientVersion;
    std::string refuseMsgId = "1";
    std::string refuseMsgDesc = "Invalid user name or password";
    // users[authType][user name] = password as the client sends it
    std::map<int, std::map<std::string, std::string>> users;
    // One-time passwords handed out at logon for authentication type 3.
    std::map<std::string, std::string> dynPwds;
    // Users whose logon is refused with this MsgID until they change their
    // password; the refusal's text is expiredMsgDesc.
    std::map<std::string, std::string> expired;
    std::string expiredMsgDesc = "The password has expired";
    std::vector<FarmFolder> folders;
    std::vector<FarmApp> apps;
    std::map<std::string, FarmFault> faults;  // key: command, upper-cased
    // Read at each request: its [Faults] come before the definition's, so
    // that a test can make one command misbehave while the farm runs.
    std::string faultsFile;
    std::vector<FarmLaunch> launches;
    // Where each PostAutoLogin is written as "USER@APP.txt", so that a test
    // in another process can compare the posted bytes; empty: kept in memory only.
    std::string autoLoginPostsDir;

    const FarmApp* FindApp(std::string_view id) const;
    const FarmLaunch* FindLaunch(std::string_view path) const;
    FarmFault FaultFor(std::string_view command) const;
};

// Parses "http500", "empty", "noresult", "garbage", "slow:5000", "silent";
// false for anything else.
bool ParseFarmFault(std::string_view text, FarmFault& fault);

// The whole file as bytes; false when it cannot be read.
bool ReadFarmFile(const std::string& path, std::string& out);

// Reads the definition; files that it names are relative to its own folder.
// False with a message in error when the file or a file it names is unusable.
bool LoadFarmDefinition(const std::string& path, FarmDefinition& def, std::string& error);
// The same from text, with files named relative to baseDir.
bool ParseFarmDefinition(std::string_view text, const std::string& baseDir,
                         FarmDefinition& def, std::string& error);
