// The farm's web interface without the sockets: one request target in, one
// reply out, so that tests can drive it directly.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FarmDefinition.h"

struct FarmReply {
    int status = 200;
    std::string body;
    int delayMs = 0;      // wait this long before answering
    bool silent = false;  // never answer
};

// The query of a request target, names and values percent-decoded ("+"
// stays itself); names keep their letter case. A "%" that is not followed by
// two hex digits stays as it is.
std::vector<std::pair<std::string, std::string>> ParseFarmQuery(std::string_view target);

// One request as the farm sees it.
struct FarmRequest {
    std::string method = "GET";
    std::string target;  // path and query as in the request line
    bool multipart = false;
    // The multipart form fields of a POST, in order.
    std::vector<std::pair<std::string, std::string>> formFields;
};

class FarmService {
public:
    explicit FarmService(FarmDefinition def);

    // Requests that differ from the clients' templates in the script's letter
    // case, the command, the parameter names or their order, the method or
    // the form are refused with HTTP 400 (405 for the method) and a body that
    // says why; an unknown script gives 404.
    FarmReply Handle(const FarmRequest& request);
    // A GET of target.
    FarmReply Handle(std::string_view target);

    // What the last PostAutoLogin stored per user and application ("user|app").
    std::string PostedAutoLogin(std::string_view user, std::string_view appId) const;

private:
    FarmReply Dispatch(std::string_view command,
                       const std::vector<std::pair<std::string, std::string>>& query,
                       std::string_view autoLoginField);
    FarmReply Launch(const FarmRequest& request) const;
    FarmReply Board(const FarmRequest& request) const;
    bool CheckLogon(std::string_view user, std::string_view pwd, int authType, std::string_view authFlag) const;
    // An empty list lets every user see the folder or application.
    static bool UserSees(const std::vector<std::string>& users, std::string_view user);

    mutable std::mutex lock_;  // requests come from the server's worker threads
    FarmDefinition def_;
    std::vector<std::pair<std::string, std::string>> posted_;
};

// One request as the log file keeps it; "body" is the raw body, or for a
// multipart form its fields, each as "[field NAME]" and its content.
struct LoggedRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
std::string FormatLoggedRequest(const LoggedRequest& request);
