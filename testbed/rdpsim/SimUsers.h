// The accounts that kelrdpsim accepts (format in README.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SimUser {
    std::string user;
    std::string domain;  // "*" accepts any domain
    std::string password;
};

bool ParseUsers(std::string_view text, std::vector<SimUser>& users, std::string& error);
bool LoadUsers(const std::string& path, std::vector<SimUser>& users, std::string& error);

// User and domain compare without regard to ASCII letter case, as a Windows
// logon does; the password compares exactly.
bool CheckCredentials(const std::vector<SimUser>& users, std::string_view user,
                      std::string_view domain, std::string_view password);
