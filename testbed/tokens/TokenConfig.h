// The stand-in token's state as the tests set it: an INI file named by the
// environment variable KEL_IKEY_CONFIG. No variable or no file: no token.
#pragma once

#include <string>

namespace ikeystandin {

struct TokenConfig {
    bool present = false;
    bool failCreate = false;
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
