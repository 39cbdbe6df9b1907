// The stand-in tokens' state as the tests set it: an INI file named by the
// environment variable KEL_IKEY_CONFIG (iKey) or KEL_MWTOKEN_CONFIG (MW). No
// variable or no file: no token.
#pragma once

#include <string>

class IniFile;

namespace ikeystandin {

// The file that the environment variable names, loaded; false when there is none.
bool LoadConfigFile(const char* variable, IniFile& ini);

struct TokenConfig {
    bool present = false;
    bool failCreate = false;
    // The control answers no IProvideClassInfo: its events are found through
    // its type library alone.
    bool noClassInfo = false;
    std::string pin;
    std::string application;
    std::string responseRule;
    std::string items[9];  // Item1..Item9
    bool hasItem[9] = {};
};

// Read anew at every call, so that a test changes the token by rewriting the file.
TokenConfig LoadTokenConfig();

// The token's answer to a challenge: "md5:<secret>" gives the lowercase hex
// MD5 of secret followed by the challenge, any other rule is the answer
// itself; false when the token holds no rule.
bool TokenResponse(const TokenConfig& config, const std::string& challenge, std::string& response);

}  // namespace ikeystandin

namespace mwstandin {

// The stand-in MW token's state: an INI file named by KEL_MWTOKEN_CONFIG,
// read anew at every call. No variable or no file: no token.
struct MwTokenConfig {
    bool present = false;
    bool failCreate = false;
    int slot = 0;             // the enumeration index that finds the device
    std::string name;         // the device name that enumeration gives and opening wants
    std::string pin;
    std::string application;
    bool refuseOpen = false;  // opening the device answers handle 0
    bool refuseAccess = false;
    std::string items[9];     // Item1..Item9; a missing item reads as empty
};

MwTokenConfig LoadMwTokenConfig();

}  // namespace mwstandin
