/*
 * Reads the users file into SimUser entries, one for each line of USER DOMAIN PASSWORD, and checks
 * a logon against those entries.
 */
#include "SimUsers.h"

#include <cctype>

#include "SimText.h"

bool ParseUsers(std::string_view text, std::vector<SimUser>& users, std::string& error) {
    users.clear();
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Trimming removes a CR left by CR LF line ends, and the last line may lack a newline.
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        lineNumber++;
        if (line.empty() || line.front() == '#') continue;
        SimUser u;
        u.user = std::string(NextWord(line));
        std::string_view domain = NextWord(line);
        if (domain.empty()) {
            error = "line " + std::to_string(lineNumber) + ": expected USER DOMAIN PASSWORD";
            users.clear();
            return false;
        }
        // A domain of - stands for an empty domain. A * is kept as written and matches any domain
        // in CheckCredentials.
        u.domain = domain == "-" ? std::string() : std::string(domain);
        // The password is the trimmed rest of the line, so it may hold inner blanks or be empty.
        u.password = std::string(line);
        users.push_back(std::move(u));
    }
    return true;
}

bool LoadUsers(const std::string& path, std::vector<SimUser>& users, std::string& error) {
    std::string text;
    if (!ReadTextFile(path, text, error)) return false;
    if (!ParseUsers(text, users, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// User and domain compare without case and the password exactly. Duplicate user entries are each
// tried until one password fits.
bool CheckCredentials(const std::vector<SimUser>& users, std::string_view user,
                      std::string_view domain, std::string_view password) {
    for (const SimUser& u : users) {
        if (!SameIgnoringCase(u.user, user)) continue;
        if (u.domain != "*" && !SameIgnoringCase(u.domain, domain)) continue;
        if (u.password == password) return true;
    }
    return false;
}
