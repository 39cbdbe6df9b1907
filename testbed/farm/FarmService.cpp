/*
 * Answers requests to the farm's web interface from a loaded FarmDefinition, without any socket
 * code. Handle splits the target at "?" and routes it: the board script goes to Board, the main
 * script is checked against the Commands table and then handed to Dispatch under lock_, and any
 * other path goes to Launch as a launch address. The Commands check covers the script spelling,
 * method, exact parameter names and order, language and multipart field. Dispatch builds INI-style
 * replies with the Reply helper, may change passwords in def_, and records autologin posts in
 * posted_, which PostedAutoLogin reads under the same lock. The fault the definition sets for the
 * command is applied last, so it can replace any reply Dispatch built.
 */
#include "FarmService.h"

#include "IniFile.h"
#include "Md5.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Each command with the script spelling, method and parameters of its
// template, in the order the clients send them after CMD.
struct Command {
    // Exact spelling the client sends as the CMD value; Handle matches it case-sensitively.
    std::string_view name;
    // Script path in the letter case this command's template uses; the same command sent to
    // another spelling of the script is refused.
    std::string_view script;
    // True only for PostAutoLogin, which must arrive as a POST carrying a multipart form.
    bool post;
    // Parameter names after CMD; Handle compares them exactly with the request's names, so an
    // extra, missing, reordered or differently cased name is refused.
    std::vector<std::string_view> params;
};

// Built once on the first call; C++ runs the initialisation of a function-local static once even
// when several threads call at the same time.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"GETApplication", "/KELAGENT.XGI", false, {"Language", "User", "PWD", "Auth_Flag", "AuthType", "AppID"}},
        {"GETAUTHTYPE", "/KELAGENT.xgi", false, {}},
        {"GETAppList", "/KELAGENT.xgi", false, {"Language", "User", "PWD", "AuthFlag", "AuthType", "Policy"}},
        {"RePWD", "/KELAGENT.xgi", false, {"Language", "User", "OldPwd", "NewPwd1", "NewPwd2"}},
        {"GetPwdPolicy", "/KELAGENT.xgi", false, {"Language", "User"}},
        {"GetClientExeVer", "/KELAGENT.xgi", false, {"Language"}},
        {"getautologin", "/KelAgent.XGI", false, {"AppID"}},
        {"PostAutoLogin", "/KELAgent.XGI", true, {"UserID", "AppID"}},
    };
    return commands;
}

// Handle picks routes with SameText against these, so a differently cased script still reaches the
// command checks or Board, where an exact comparison then decides.
constexpr std::string_view kScript = "/KELAGENT.XGI";
constexpr std::string_view kBoardScript = "/AgentBoard.XGI";

// Case-sensitive, so "en" is refused; Handle only asks this for commands whose first parameter is
// Language.
bool IsLanguage(std::string_view code) { return code == "ZH-CN" || code == "ZH-TW" || code == "EN"; }

// What the clients put into a query: unreserved characters, "," and
// percent escapes between the "=" and "&" that separate the parameters.
bool IsEncodedQuery(std::string_view query) {
    // Runs on the raw query before decoding, so a raw "+" or space refuses the whole request,
    // while the same character sent as a percent escape passes.
    for (unsigned char c : query) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == '~' || c == ',' || c == '%' || c == '=' ||
                        c == '&';
        if (!ok) return false;
    }
    return true;
}

// Returns -1 for any non-hex character, which makes PercentDecode keep a malformed escape as
// literal text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // Example: in "a%2fb" the "%" at index 1 is followed by 2 and f, giving 2*16+15 = 47 as
        // one byte; i moves to 3 and the loop's increment resumes at "b".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A user or application id that can name a file of the posts folder as it is.
bool IsPlainName(std::string_view name) {
    // An empty name and a leading dot rule out "." and ".."; the character set excludes "/" and
    // "@", so the file stays inside dir and "user@app" splits at one place.
    if (name.empty() || name.front() == '.') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// Written whole under another name first, so that a reader never sees half a post.
void WritePostFile(const std::string& dir, std::string_view user, std::string_view appId, std::string_view text) {
    // Nothing is written when no posts folder is configured or either id fails IsPlainName;
    // Dispatch still keeps the post in memory.
    if (dir.empty() || !IsPlainName(user) || !IsPlainName(appId)) return;
    std::error_code ignored;
    // Errors are ignored; if the folder cannot be made, the stream below fails to open and the
    // function returns.
    std::filesystem::create_directories(dir, ignored);
    const std::string path = dir + "/" + std::string(user) + "@" + std::string(appId) + ".txt";
    {
        std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
        out << text;
        // Checked while the stream is still open, after the write; a failed write returns before
        // the rename, so an earlier complete post stays in place.
        if (!out) return;
    }
    // The rename replaces an older post for the same user and application in one step; its result
    // is not checked.
    std::rename((path + ".part").c_str(), path.c_str());
}

// Every refusal body is one line ending in CRLF, e.g. Refuse(400, "x") gives status 400 and body
// "x\r\n".
FarmReply Refuse(int status, std::string why) { return FarmReply{status, std::move(why) + "\r\n"}; }

// Builds a reply body as INI text with CRLF line ends; each method appends and returns *this so
// calls chain, and Done moves the text out, so one Reply serves one reply.
class Reply {
public:
    Reply& Section(std::string_view name) {
        text_ += "[";
        text_ += name;
        text_ += "]\r\n";
        return *this;
    }
    Reply& Key(std::string_view key, std::string_view value) {
        text_ += key;
        text_ += "=";
        text_ += value;
        text_ += "\r\n";
        return *this;
    }
    Reply& Key(std::string_view key, int value) { return Key(key, std::to_string(value)); }
    // Example: Result(0) appends "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\n"; keys added
    // afterwards without a new Section land inside [RESULT].
    Reply& Result(int result, std::string_view msgId = "0", std::string_view msgDesc = {}) {
        return Section("RESULT").Key("result", result).Key("MsgID", msgId).Key("MsgDesc", msgDesc);
    }
    Reply& Raw(std::string_view text) {
        text_ += text;
        return *this;
    }
    FarmReply Done() { return FarmReply{200, std::move(text_)}; }

private:
    std::string text_;
};

// Case-insensitive, first match wins; an absent name gives an empty string, so a missing parameter
// and an empty one look alike.
std::string Param(const std::vector<std::pair<std::string, std::string>>& query,
                  std::string_view key) {
    for (auto& [k, v] : query)
        if (SameText(k, key)) return v;
    return {};
}

// The top level keeps its reserved name; other folders get a prefix so that
// no folder id can collide with the reply's fixed sections.
std::string FolderSection(const FarmFolder& f) {
    // Example: id "7" gives section "DIR_7"; "dir_null" matches case-insensitively and is returned
    // as written.
    return SameText(f.id, "DIR_NULL") ? f.id : "DIR_" + f.id;
}

// Runs after Dispatch, so a fault alters or replaces the reply the command would have given; only
// HttpError changes the status.
FarmReply ApplyFault(const FarmFault& fault, FarmReply reply) {
    switch (fault.kind) {
    case FarmFault::Kind::None:
        break;
    case FarmFault::Kind::HttpError:
        reply.status = fault.value;
        reply.body = "farm error\r\n";
        break;
    case FarmFault::Kind::Empty:
        reply.body.clear();
        break;
    case FarmFault::Kind::NoResult: {
        IniFile ini = IniFile::FromText(reply.body);
        ini.EraseSection("RESULT");
        reply.body = ini.Text();
        // If removing RESULT leaves nothing, a placeholder section keeps this fault distinct from
        // Empty.
        if (reply.body.empty()) reply.body = "[Other]\r\nresult=0\r\n";
        break;
    }
    case FarmFault::Kind::Garbage:
        // The explicit length of 31 is needed because the literal contains a NUL byte, where the
        // const char* constructor would stop.
        reply.body = std::string("\x01\xff\xfe<html>[RESULT\r\n=\r\n\x00\x80garbage]]", 31);
        break;
    case FarmFault::Kind::Slow:
        // Only recorded here; the HTTP layer does the waiting.
        reply.delayMs = fault.value;
        break;
    case FarmFault::Kind::Silent:
        reply.silent = true;
        break;
    }
    return reply;
}

}  // namespace

// Example: "/x?a=1&&b" gives ("a","1"), ("",""), ("b",""); a trailing "&" adds no empty pair
// because the loop ends once rest is empty.
std::vector<std::pair<std::string, std::string>> ParseFarmQuery(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t q = target.find('?');
    if (q == std::string_view::npos) return out;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        size_t eq = item.find('=');
        // A name without "=" gets an empty value.
        if (eq == std::string_view::npos)
            out.emplace_back(PercentDecode(item), std::string());
        else
            out.emplace_back(PercentDecode(item.substr(0, eq)), PercentDecode(item.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

FarmService::FarmService(FarmDefinition def) : def_(std::move(def)) {}

// The key joins user and application with "|" as Dispatch stores it; a pair never posted gives an
// empty string.
std::string FarmService::PostedAutoLogin(std::string_view user, std::string_view appId) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string key = std::string(user) + "|" + std::string(appId);
    for (auto& [k, v] : posted_)
        if (k == key) return v;
    return {};
}

FarmReply FarmService::Handle(std::string_view target) {
    FarmRequest request;
    request.target = target;
    return Handle(request);
}

FarmReply FarmService::Handle(const FarmRequest& request) {
    std::string_view target = request.target;
    const size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    if (SameText(path, kBoardScript)) return Board(request);
    // Any other path is taken as a launch address, so an unknown path ends in Launch's 404.
    if (!SameText(path, kScript)) return Launch(request);
    // A target without "?" skips this check and is refused just below because its parsed query is
    // empty.
    if (q != std::string_view::npos && !IsEncodedQuery(target.substr(q + 1)))
        return Refuse(400, "unencoded character in the query");
    auto query = ParseFarmQuery(target);
    // CMD must be the first parameter, spelt in capitals.
    if (query.empty() || query.front().first != "CMD") return Refuse(400, "the query does not begin with CMD");
    const std::string command = query.front().second;
    const Command* known = nullptr;
    // An exact comparison, so "getapplist" counts as unknown.
    for (const Command& c : Commands())
        if (c.name == command) known = &c;
    if (!known) return Refuse(400, "unknown command " + command);
    // Example: GETAUTHTYPE sent to /KELAGENT.XGI is refused with 400, because its template spells
    // the script /KELAGENT.xgi.
    if (path != known->script) return Refuse(400, command + " goes to " + std::string(known->script));
    // A GET of PostAutoLogin and a POST of any other command both get 405.
    if ((request.method == "POST") != known->post) return Refuse(405, command + " does not take " + request.method);
    std::vector<std::string_view> names;
    // Only names are compared here; each command checks values itself in Dispatch.
    for (size_t i = 1; i < query.size(); i++) names.push_back(query[i].first);
    if (names != known->params) return Refuse(400, command + ": parameters differ from the template");
    const std::string language = Param(query, "Language");
    if (!known->params.empty() && known->params.front() == "Language" && !IsLanguage(language))
        return Refuse(400, "unknown language " + language);
    std::string autoLoginField;
    if (known->post) {
        // Exactly one form field, named AutoLogin in that case, is accepted; its content is what
        // Dispatch stores.
        if (!request.multipart || request.formFields.size() != 1 || request.formFields.front().first != "AutoLogin")
            return Refuse(400, command + " takes one multipart field AutoLogin");
        autoLoginField = request.formFields.front().second;
    }
    // Dispatch reads and changes def_ and posted_, so it runs under the lock PostedAutoLogin also
    // takes; the fault lookup happens while the lock is still held.
    std::lock_guard<std::mutex> guard(lock_);
    FarmReply reply = Dispatch(command, query, autoLoginField);
    return ApplyFault(def_.FaultFor(command), std::move(reply));
}

// The board page that KelAgent's browser shows: a plain page that names the
// user, so that what the browser got can be compared.
FarmReply FarmService::Board(const FarmRequest& request) const {
    std::string_view target = request.target;
    const size_t q = target.find('?');
    // Handle routed here case-insensitively; a spelling that differs from kBoardScript gets 404
    // like an unknown address.
    if (target.substr(0, q) != kBoardScript) return Refuse(404, "not found");
    if (request.method != "GET") return Refuse(405, "the board takes GET");
    if (q == std::string_view::npos || !IsEncodedQuery(target.substr(q + 1)))
        return Refuse(400, "unencoded character in the query");
    const auto query = ParseFarmQuery(target);
    // Both names are compared with their letter case; the user value is echoed unchanged into the
    // page.
    if (query.size() != 2 || query[0].first != "cmd" || query[0].second != "UserLogin" || query[1].first != "user")
        return Refuse(400, "the board takes cmd=UserLogin and user");
    return FarmReply{200, "Bulletin board of " + query[1].second + "\r\n"};
}

// KelClient appends the computer name and its fingerprint to the address the
// farm gave it; a request without them did not come the client's way.
FarmReply FarmService::Launch(const FarmRequest& request) const {
    std::string_view target = request.target;
    const FarmLaunch* launch = def_.FindLaunch(target.substr(0, target.find('?')));
    if (!launch) return Refuse(404, "not found");
    if (request.method != "GET") return Refuse(405, "a launch address takes GET");
    auto query = ParseFarmQuery(target);
    // Only the last two parameter names are checked; anything may come before them, and their
    // values are not examined.
    if (query.size() < 2 || query[query.size() - 2].first != "Computer" || query.back().first != "Finger")
        return Refuse(400, "a launch request ends with Computer and Finger");
    std::string body;
    // The reply file is read on every request, so it can be written or changed while the farm
    // runs.
    if (!ReadFarmFile(launch->replyFile, body)) return Refuse(404, "no reply written for " + launch->path);
    return FarmReply{200, std::move(body)};
}

bool FarmService::CheckLogon(std::string_view user, std::string_view pwd, int authType,
                             std::string_view authFlag) const {
    // Users are kept in one table per authType; a type with no table refuses everyone, including
    // one-time passwords.
    auto table = def_.users.find(authType);
    if (table == def_.users.end()) return false;
    auto entry = table->second.find(std::string(user));
    if (entry == table->second.end()) return false;
    // A token's answer to the challenge the client sends along.
    constexpr std::string_view kChallengeRule = "md5:";
    if (entry->second.rfind(kChallengeRule, 0) == 0)
        return Md5Hex(entry->second.substr(kChallengeRule.size()) + std::string(authFlag)) == pwd;
    if (entry->second == pwd) return true;
    // After a text-message logon the client sends the one-time password instead.
    auto dyn = def_.dynPwds.find(std::string(user));
    // The one-time password counts only for authType 3, and only once the stored password did not
    // match.
    return authType == 3 && dyn != def_.dynPwds.end() && dyn->second == pwd;
}

// Names are compared exactly, so the user's letter case matters.
bool FarmService::UserSees(const std::vector<std::string>& users, std::string_view user) {
    if (users.empty()) return true;
    for (const std::string& u : users)
        if (u == user) return true;
    return false;
}

FarmReply FarmService::Dispatch(std::string_view command,
                                const std::vector<std::pair<std::string, std::string>>& query,
                                std::string_view autoLoginField) {
    std::string user = Param(query, "User");
    // A missing or non-numeric AuthType falls back to the farm's own type.
    int authType = IniFile::ParseInteger(Param(query, "AuthType")).value_or(def_.authType);

    if (SameText(command, "GETAUTHTYPE"))
        return Reply().Result(0).Section("Farm").Key("AuthType", def_.authType).Done();

    if (SameText(command, "GETAppList")) {
        Reply r;
        bool ok = CheckLogon(user, Param(query, "PWD"), authType, Param(query, "AuthFlag"));
        // The right password of an expired one opens nothing but the way to change it.
        const auto expired = def_.expired.find(user);
        // An expired user gets result 1 with the expiry's own MsgID and no lists; a wrong password
        // takes the normal refusal below.
        if (ok && expired != def_.expired.end()) return r.Result(1, expired->second, def_.expiredMsgDesc).Done();
        if (!ok) r.Result(1, def_.refuseMsgId, def_.refuseMsgDesc);
        else r.Result(0);
        // The dynpwd section is sent even when the user has no one-time password, with an empty
        // value.
        if (authType == 3 && ok) {
            auto dyn = def_.dynPwds.find(user);
            r.Section("dynpwd").Key("dynpwd", dyn == def_.dynPwds.end() ? "" : dyn->second);
        }
        // A refused logon gets only the RESULT section.
        if (!ok) return r.Done();
        // A per-user BulletinShow overrides the farm default.
        const auto bulletin = def_.userBulletinShow.find(user);
        r.Section("ServerSetting")
            .Key("CHARSET", def_.charset)
            .Key("BulletinShow", bulletin == def_.userBulletinShow.end() ? def_.bulletinShow : bulletin->second);
        r.Section("dirList");
        // dirList numbers the visible folders from 1 in definition order, each value naming that
        // folder's section below.
        int line = 0;
        std::vector<const FarmFolder*> shown;
        for (const FarmFolder& f : def_.folders)
            if (UserSees(f.users, user)) {
                shown.push_back(&f);
                r.Key(std::to_string(++line), FolderSection(f));
            }
        std::vector<const FarmApp*> listed;
        for (const FarmFolder* f : shown) {
            // Each folder section points to its APPLIST_ section; the top level carries no ID,
            // Name or Desc.
            r.Section(FolderSection(*f)).Key("applist", "APPLIST_" + f->id);
            if (!SameText(f->id, "DIR_NULL")) r.Key("ID", f->id).Key("Name", f->name).Key("Desc", f->desc);
            r.Section("APPLIST_" + f->id);
            int n = 0;
            // Hidden apps are skipped without using a number, so each APPLIST_ section counts 1,
            // 2, ... with no gaps; a folder with no visible app still appears with an empty list.
            for (const std::string& id : f->appIds) {
                const FarmApp* app = def_.FindApp(id);
                if (!UserSees(app->users, user)) continue;
                r.Key(std::to_string(++n), "APP_" + app->id);
                bool seen = false;
                // An app in several folders gets one APP_ section: folder A with x and y and
                // folder B with y give APP_x and APP_y once each, in order of first appearance.
                for (const FarmApp* a : listed) seen = seen || a == app;
                if (!seen) listed.push_back(app);
            }
        }
        for (const FarmApp* a : listed)
            r.Section("APP_" + a->id)
                .Key("app_id", a->id).Key("Name", a->name).Key("App_Type_mode", a->type)
                .Key("description", a->desc).Key("IsAutoLogin", a->isAutoLogin).Key("URL", a->url)
                .Key("Ico_Name", a->icoName).Key("Ico", a->bitmapHex).Key("IcoIco", a->iconHex)
                .Key("AppOpenFileTypes", a->openFileTypes);
        return r.Done();
    }

    if (SameText(command, "GETApplication")) {
        // GETApplication sends its flag as Auth_Flag, unlike GETAppList's AuthFlag.
        if (!CheckLogon(user, Param(query, "PWD"), authType, Param(query, "Auth_Flag")))
            return Reply().Result(1, def_.refuseMsgId, def_.refuseMsgDesc).Done();
        const FarmApp* app = def_.FindApp(Param(query, "AppID"));
        if (!app) return Reply().Result(2, "2", "No such application").Done();
        // A download address takes precedence over any connection data.
        if (!app->download.empty())
            return Reply().Result(0).Section("DownLoad").Key("URL", app->download).Done();
        // Inline connection text is appended raw after RESULT, so it must already be INI text with
        // its own sections.
        if (app->connectionReplyFile.empty()) return Reply().Result(0).Raw(app->connection).Done();
        std::string connection;
        // Read on each request; until the file exists the client gets result 2.
        if (!ReadFarmFile(app->connectionReplyFile, connection))
            return Reply().Result(2, "2", "No connection data written yet").Done();
        return Reply().Result(0).Raw(connection).Done();
    }

    if (SameText(command, "RePWD")) {
        std::string oldPwd = Param(query, "OldPwd");
        // Every authType table is searched for the user with OldPwd equal to the stored text,
        // without CheckLogon; the first matching table is the one changed.
        for (auto& [type, table] : def_.users) {
            auto entry = table.find(user);
            if (entry == table.end() || entry->second != oldPwd) continue;
            std::string newPwd = Param(query, "NewPwd1");
            if (newPwd != Param(query, "NewPwd2"))
                return Reply().Result(3, "3", "The new passwords differ").Done();
            if (newPwd == oldPwd)
                return Reply().Result(4, "4", "The new password must differ from the old one").Done();
            // Only that table's entry changes, and the expiry is cleared so GETAppList stops
            // answering with the expired message.
            entry->second = newPwd;
            def_.expired.erase(user);
            return Reply().Result(0).Done();
        }
        // No table had the user with that old password.
        return Reply().Result(1, def_.refuseMsgId, def_.refuseMsgDesc).Done();
    }

    // The key lands in the RESULT section because no new section is started.
    if (SameText(command, "GetPwdPolicy"))
        return Reply().Result(0).Key("PwdPolicy", def_.pwdPolicy).Done();

    if (SameText(command, "GetClientExeVer"))
        return Reply().Result(0).Key("Version", def_.clientVersion).Done();

    if (SameText(command, "getautologin")) {
        const FarmApp* app = def_.FindApp(Param(query, "AppID"));
        // The stored text is the whole body, with no RESULT section; an unknown application gives
        // 200 with an empty body.
        return FarmReply{200, app ? app->autoLogin : std::string()};
    }

    if (SameText(command, "PostAutoLogin")) {
        // A nonzero autoLoginPostStatus refuses the post with that status and stores nothing; an
        // unknown AppID is still stored.
        if (const FarmApp* app = def_.FindApp(Param(query, "AppID")); app && app->autoLoginPostStatus != 0)
            return Refuse(app->autoLoginPostStatus, "posts for this application are refused");
        WritePostFile(def_.autoLoginPostsDir, Param(query, "UserID"), Param(query, "AppID"), autoLoginField);
        std::string key = Param(query, "UserID") + "|" + Param(query, "AppID");
        // A repeated post for the same user and application replaces the earlier value, so
        // PostedAutoLogin returns the latest one.
        for (auto& [k, v] : posted_)
            if (k == key) {
                v = std::string(autoLoginField);
                return Reply().Result(0).Done();
            }
        posted_.emplace_back(key, std::string(autoLoginField));
        return Reply().Result(0).Done();
    }

    // Reached only by a command in the table that has no branch above.
    return FarmReply{400, "unknown command\r\n"};
}

std::string FormatLoggedRequest(const LoggedRequest& request) {
    // Example: a GET with no headers or body is logged as ">>> GET /x HTTP/1.1", an empty line and
    // "<<<".
    std::string out = ">>> " + request.method + " " + request.target + " " + request.version + "\n";
    for (auto& [name, value] : request.headers) out += name + ": " + value + "\n";
    out += "\n";
    out += request.body;
    // Makes "<<<" start its own line whatever the body ends with.
    if (!request.body.empty() && request.body.back() != '\n') out += "\n";
    out += "<<<\n";
    return out;
}
