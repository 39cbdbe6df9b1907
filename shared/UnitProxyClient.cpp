/*
 * Speaks the farm protocol: builds the GET URL of each farm command, turns a farm's proxy set into
 * HTTP proxy settings and reads each INI-form reply into a result code and output values. Each
 * TProxyClient request builds its URL, calls Fetch (which first replaces the HTTP client with one
 * carrying the farm's proxy) and passes the body to the matching Read...Reply function, which
 * works without any network. A reply counts only when it has a [RESULT] section holding result,
 * MsgID and MsgDesc; an empty reply, a missing section or a parse exception gives FarmNoReply.
 * HttpGet and HttpPost hold lock_ while they use the HTTP client and keep its error text in
 * lastError_.
 */
#include "UnitProxyClient.h"

#include "FarmReply.h"
#include "IniFile.h"
#include "KelFile.h"
#include "unitCommon.h"

#include <exception>
#include <optional>

namespace {

constexpr std::string_view ResultSection = "RESULT";

// protocol "://" host ":" port followed by a script and its command; values
// are appended in the order the farm's templates give them.
class RequestUrl {
public:
    // When MakeBaseUrl returns empty, url_ stays empty and every Add does nothing, so str() is
    // empty and Fetch reports the farm as having no host.
    RequestUrl(const TFarm& farm, std::string_view script, std::string_view command)
        : base_(MakeBaseUrl(farm.FarmProtocol, farm.FarmHost, farm.FarmPort)) {
        if (base_.empty()) return;
        url_ = base_;
        url_ += script;
        url_ += "?CMD=";
        url_ += command;
    }
    RequestUrl& Add(std::string_view name, std::string_view value) {
        if (!url_.empty()) {
            url_ += '&';
            url_ += name;
            url_ += '=';
            // Only values are escaped; names are appended as given, and every name used here is a
            // fixed literal.
            url_ += UrlQueryValue(value);
        }
        return *this;
    }
    // Integers go out as decimal text: AuthType 3 adds "&AuthType=3".
    RequestUrl& Add(std::string_view name, std::int32_t value) { return Add(name, std::to_string(value)); }
    // Empty when the farm has no host.
    std::string str() const { return url_; }

private:
    std::string base_;
    std::string url_;
};

// The reply as an INI document, when it has the [RESULT] section that every
// answer but the automatic-logon definition carries. The document keeps the
// reply's text as it is.
std::optional<IniFile> ResultDocument(std::string&& reply) {
    // An empty reply is refused before any parsing.
    if (reply.empty()) return std::nullopt;
    IniFile ini = IniFile::FromText(std::move(reply));
    if (!ini.SectionExists(ResultSection)) return std::nullopt;
    return ini;
}

// The text is copied because the document takes ownership of a string.
std::optional<IniFile> ResultDocument(std::string_view reply) { return ResultDocument(std::string(reply)); }

// FarmNoReply is the default passed to ReadReplyInteger for a missing result.
std::int32_t ResultOf(const IniFile& ini) { return ReadReplyInteger(ini, ResultSection, "result", FarmNoReply); }

void ReadMessage(const IniFile& ini, std::string& msgId, std::string& msgDesc) {
    // MsgID defaults to "0" and MsgDesc to empty.
    msgId = ini.ReadString(ResultSection, "MsgID", "0");
    msgDesc = ini.ReadString(ResultSection, "MsgDesc");
}

// Only bytes above the space count, so a user name or password made only of blanks or control
// characters does not turn on basic authentication.
bool HasVisibleChar(std::string_view text) {
    for (unsigned char c : text)
        if (c > ' ') return true;
    return false;
}

}  // namespace

// Only these three ids give ZH-TW and only 0x0409 gives EN; every other id, including 0, gives
// ZH-CN.
std::string FarmLanguageCode(std::int32_t langId) {
    switch (langId) {
    case 0x0404:
    case 0x0C04:
    case 0x1004:
        return "ZH-TW";
    case 0x0409:
        return "EN";
    default:
        return "ZH-CN";
    }
}

BrowserProxySource SystemBrowserProxy() {
#ifdef _WIN32
    // Elsewhere the source reports that there is no browser proxy.
    return [](std::string& host, int& port) { return GetBrowserProxy(host, port); };
#else
    return [](std::string&, int&) { return false; };
#endif
}

HttpProxySettings ProxySettingsFor(const TProxySet& proxy, const BrowserProxySource& browserProxy) {
    TProxySet copy = proxy;
    if (copy.ProxyType == ProxyBrowser) {
        std::string host;
        int port = 0;
        // The whole set is reset, so the farm's own user and password are dropped too. When the
        // browser offers nothing, the result is that of a default TProxySet.
        copy = TProxySet{};
        if (browserProxy && browserProxy(host, port)) {
            copy.ProxyType = ProxyHttp;
            copy.ProxyServer = host;
            copy.ProxyPort = port;
        }
    }
    HttpProxySettings settings;
    switch (copy.ProxyType) {
    case ProxyHttp:
        settings.type = HttpProxyType::Http;
        settings.password = copy.ProxyPwd.str();
        // A password is carried for HTTP only, and basic authentication is switched on only when
        // the user name or the password has a visible character.
        settings.basicAuth = HasVisibleChar(copy.ProxyUser) || HasVisibleChar(copy.ProxyPwd);
        break;
    case ProxySocks4:
        // With a user name the type is Socks4a, without one plain Socks4.
        settings.type = copy.ProxyUser.empty() ? HttpProxyType::Socks4 : HttpProxyType::Socks4a;
        break;
    case ProxySocks5:
        settings.type = HttpProxyType::Socks5;
        break;
    default:
        // Any other type returns the settings untouched, with no host.
        return settings;
    }
    settings.host = copy.ProxyServer.str();
    settings.port = copy.ProxyPort;
    settings.user = copy.ProxyUser.str();
    return settings;
}

// This command sends "Auth_Flag" (with "0" when AuthFlag is empty), while GETAppList sends
// "AuthFlag" exactly as stored. Script and parameter names go out exactly as written.
std::string ApplicationRequestUrl(const TFarm& farm, std::string_view language) {
    return RequestUrl(farm, "/KELAGENT.XGI", "GETApplication")
        .Add("Language", language)
        .Add("User", farm.UserName)
        .Add("PWD", farm.PassWord)
        .Add("Auth_Flag", farm.AuthFlag.empty() ? std::string_view("0") : farm.AuthFlag.view())
        .Add("AuthType", farm.AuthType)
        .Add("AppID", farm.DefaultAppID)
        .str();
}

std::string AuthTypeRequestUrl(const TFarm& farm) {
    return RequestUrl(farm, "/KELAGENT.xgi", "GETAUTHTYPE").str();
}

std::string AppListRequestUrl(const TFarm& farm, std::string_view language) {
    return RequestUrl(farm, "/KELAGENT.xgi", "GETAppList")
        .Add("Language", language)
        .Add("User", farm.UserName)
        .Add("PWD", farm.PassWord)
        .Add("AuthFlag", farm.AuthFlag)
        .Add("AuthType", farm.AuthType)
        .Add("Policy", farm.PwdPolicy)
        .str();
}

std::string ChangePasswordRequestUrl(const TFarm& farm, std::string_view language, std::string_view oldPwd,
                                     std::string_view newPwd, std::string_view newPwd2) {
    // The password change sends no "PWD"; the current password travels as OldPwd.
    return RequestUrl(farm, "/KELAGENT.xgi", "RePWD")
        .Add("Language", language)
        .Add("User", farm.UserName)
        .Add("OldPwd", oldPwd)
        .Add("NewPwd1", newPwd)
        .Add("NewPwd2", newPwd2)
        .str();
}

std::string PwdPolicyRequestUrl(const TFarm& farm, std::string_view language) {
    return RequestUrl(farm, "/KELAGENT.xgi", "GetPwdPolicy").Add("Language", language).Add("User", farm.UserName).str();
}

// Yields the base URL followed by "/KELAGENT.xgi?CMD=GetClientExeVer&Language=" and the escaped
// code, e.g. "EN".
std::string ClientExeVerRequestUrl(const TFarm& farm, std::string_view language) {
    return RequestUrl(farm, "/KELAGENT.xgi", "GetClientExeVer").Add("Language", language).str();
}

std::string AutoLoginRequestUrl(const TFarm& farm, std::string_view appId) {
    return RequestUrl(farm, "/KelAgent.XGI", "getautologin").Add("AppID", appId).str();
}

std::string PostAutoLoginRequestUrl(const TFarm& farm, std::string_view appId) {
    return RequestUrl(farm, "/KELAgent.XGI", "PostAutoLogin").Add("UserID", farm.UserName).Add("AppID", appId).str();
}

bool IsSafeDownloadUrl(std::string_view url) {
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F || c == '"') return false;
    return true;
}

// Reads the message before it checks the result, so a refusal's text reaches the caller together
// with the farm's own nonzero code.
int ReadApplicationReply(std::string_view reply, std::string_view baseUrl, const TProxySet& farmProxy,
                         TKELFile& kel, std::string& msgId, std::string& msgDesc) {
    try {
        const std::optional<IniFile> ini = ResultDocument(reply);
        if (!ini) return FarmNoReply;
        const std::int32_t result = ResultOf(*ini);
        ReadMessage(*ini, msgId, msgDesc);
        if (result != 0) return result;
        // The caller shows msgDesc for every failure; after result 0 it holds
        // the farm's success text, which must not pass for the reason.
        const auto refuse = [&] {
            msgDesc = FarmUnreachableText;
            return FarmNoReply;
        };
        if (ini->SectionExists("DownLoad")) {
            // The URL is baseUrl + "/" + the reply's URL value: a base "B" and a value "setup.exe"
            // give "B/setup.exe". It goes back in msgDesc together with FarmWantsDownload.
            const std::string url = std::string(baseUrl) + "/" + ini->ReadString("DownLoad", "URL");
            if (!IsSafeDownloadUrl(url)) return refuse();
            msgDesc = url;
            return FarmWantsDownload;
        }
        // Without a server there is no connection to make; a launch of it
        // would only fail later, in KelClient.
        if (!ini->SectionExists("Server")) return refuse();
        // Reads into a copy, so kel is left unchanged by a refusal or an exception. The farm's
        // proxy then replaces whatever ProxySet holds after the read.
        TKELFile read = kel;
        if (ReadKelFile(*ini, read, KelFileReader::Agent) != 0) return refuse();
        read.ProxySet = farmProxy;
        kel = std::move(read);
        return 0;
    } catch (const std::exception&) {
        return FarmNoReply;
    }
}

int ReadAuthTypeReply(std::string_view reply, std::int32_t& authType) {
    try {
        const std::optional<IniFile> ini = ResultDocument(reply);
        if (!ini) return FarmNoReply;
        const std::int32_t result = ResultOf(*ini);
        if (result != 0) return result;
        // A missing or negative AuthType leaves authType as it was, yet still returns 0.
        const std::int32_t farmType = ReadReplyInteger(*ini, "Farm", "AuthType", -1);
        if (farmType >= 0) authType = farmType;
        return 0;
    } catch (const std::exception&) {
        return FarmNoReply;
    }
}

int ReadAppListReply(std::string reply, TFarm& farm, const std::function<void(const IniFile&)>& readList,
                     std::string& msgId, std::string& msgDesc) {
    try {
        const std::optional<IniFile> ini = ResultDocument(std::move(reply));
        if (!ini) return FarmNoReply;
        ReadMessage(*ini, msgId, msgDesc);
        const std::int32_t result = ResultOf(*ini);
        // Later requests of a text-message logon send the one-time password,
        // also after a refusal, which hands out none.
        if (farm.AuthType == 3) farm.PassWord = ini->ReadString("dynpwd", "dynpwd");
        if (result != 0) return result;
        // The list is read only on result 0, and never when readList is empty.
        if (readList) readList(*ini);
        return 0;
    } catch (const std::exception&) {
        return FarmNoReply;
    }
}

int ReadChangePasswordReply(std::string_view reply, std::string& msgId, std::string& msgDesc) {
    try {
        const std::optional<IniFile> ini = ResultDocument(reply);
        if (!ini) return FarmNoReply;
        ReadMessage(*ini, msgId, msgDesc);
        return ResultOf(*ini);
    } catch (const std::exception&) {
        return FarmNoReply;
    }
}

int ReadPwdPolicyReply(std::string_view reply, std::string& policy, std::string& msgId, std::string& msgDesc) {
    try {
        const std::optional<IniFile> ini = ResultDocument(reply);
        if (!ini) return FarmNoReply;
        ReadMessage(*ini, msgId, msgDesc);
        // The policy is read even when the result is nonzero.
        policy = ini->ReadString(ResultSection, "PwdPolicy");
        return ResultOf(*ini);
    } catch (const std::exception&) {
        return FarmNoReply;
    }
}

int ReadClientExeVerReply(std::string_view reply, std::string& version) {
    try {
        const std::optional<IniFile> ini = ResultDocument(reply);
        if (!ini) return FarmNoReply;
        // The version is read whatever the result.
        version = ini->ReadString(ResultSection, "Version");
        return ResultOf(*ini);
    } catch (const std::exception&) {
        return FarmNoReply;
    }
}

TProxyClient::TProxyClient() : TProxyClient(SystemBrowserProxy()) {}

// The language code is fixed here from SystemLangID; later changes to it are not seen.
TProxyClient::TProxyClient(BrowserProxySource browserProxy)
    : browserProxy_(std::move(browserProxy)), language_(FarmLanguageCode(SystemLangID)), http_(NewHttpClient()) {}

// Every new client gets the user agent, the connect timeout and the receive timeout last set, so
// the fresh client that ApplyProxy makes keeps that timeout.
std::unique_ptr<HttpClient> TProxyClient::NewHttpClient() const {
    auto http = std::make_unique<HttpClient>();
    http->SetUserAgent(FarmUserAgent);
    http->SetConnectTimeoutMs(FarmConnectTimeoutMs);
    http->SetReceiveTimeoutMs(receiveTimeoutMs_);
    return http;
}

// Applies both to the current client and to every client made later.
void TProxyClient::SetReceiveTimeoutMs(long ms) {
    receiveTimeoutMs_ = ms;
    http_->SetReceiveTimeoutMs(ms);
}

std::string TProxyClient::LastError() const { return lastError_; }

bool TProxyClient::HttpGet(const std::string& url, std::string& reply) {
    // lock_ serialises the requests that use http_. An exception becomes false, with its text in
    // lastError_.
    std::lock_guard<std::mutex> guard(lock_);
    try {
        const bool ok = http_->Get(url, reply);
        lastError_ = http_->LastError();
        return ok;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
}

bool TProxyClient::HttpPost(const std::string& url, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    try {
        // text is both the value of the posted "AutoLogin" form field and the buffer that receives
        // the reply.
        const bool ok = http_->PostForm(url, {{"AutoLogin", text}}, text);
        lastError_ = http_->LastError();
        return ok;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
}

void TProxyClient::ApplyProxy(const TProxySet& proxy) {
    // A new client for each request, so the proxy of a previous farm never carries over to the
    // next.
    http_ = NewHttpClient();
    http_->SetProxy(ProxySettingsFor(proxy, browserProxy_));
}

bool TProxyClient::Fetch(const TFarm& farm, const std::string& url, std::string& reply) {
    if (url.empty()) {
        lastError_ = "the farm has no host";
        return false;
    }
    ApplyProxy(farm.ProxySet);
    return HttpGet(url, reply);
}

int TProxyClient::GetApplication(const TFarm& farm, TKELFile& kel, std::string& msgId, std::string& msgDesc) {
    // msgDesc is preset so that a failed fetch leaves the unreachable text for the caller;
    // ReadApplicationReply overwrites it once a document is read.
    msgId = "0";
    msgDesc = FarmUnreachableText;
    std::string reply;
    if (!Fetch(farm, ApplicationRequestUrl(farm, language_), reply)) return FarmNoReply;
    return ReadApplicationReply(reply, MakeBaseUrl(farm.FarmProtocol, farm.FarmHost, farm.FarmPort), farm.ProxySet,
                                kel, msgId, msgDesc);
}

int TProxyClient::GetAuthType(const TFarm& farm, std::int32_t& authType) {
    std::string reply;
    if (!Fetch(farm, AuthTypeRequestUrl(farm), reply)) return FarmNoReply;
    return ReadAuthTypeReply(reply, authType);
}

int TProxyClient::GetAppList(TFarm& farm, TAppList& list, std::string& msgId, std::string& msgDesc) {
    return GetAppList(
        farm, [&list](const IniFile& reply) { ReadAppList(reply, &list); }, msgId, msgDesc);
}

int TProxyClient::GetAppList(TFarm& farm, const std::function<void(const IniFile&)>& readList, std::string& msgId,
                             std::string& msgDesc) {
    msgId = "0";
    // Unlike GetApplication, a failed fetch here leaves msgDesc empty.
    msgDesc.clear();
    std::string reply;
    if (!Fetch(farm, AppListRequestUrl(farm, language_), reply)) return FarmNoReply;
    return ReadAppListReply(std::move(reply), farm, readList, msgId, msgDesc);
}

int TProxyClient::ChangePassword(const TFarm& farm, std::string_view oldPwd, std::string_view newPwd,
                                 std::string_view newPwd2, std::string& msgId, std::string& msgDesc) {
    std::string reply;
    if (!Fetch(farm, ChangePasswordRequestUrl(farm, language_, oldPwd, newPwd, newPwd2), reply)) return FarmNoReply;
    return ReadChangePasswordReply(reply, msgId, msgDesc);
}

int TProxyClient::GetPwdPolicy(const TFarm& farm, std::string& policy, std::string& msgId, std::string& msgDesc) {
    std::string reply;
    if (!Fetch(farm, PwdPolicyRequestUrl(farm, language_), reply)) return FarmNoReply;
    return ReadPwdPolicyReply(reply, policy, msgId, msgDesc);
}

int TProxyClient::GetClientExeVer(const TFarm& farm, std::string& version) {
    std::string reply;
    if (!Fetch(farm, ClientExeVerRequestUrl(farm, language_), reply)) return FarmNoReply;
    return ReadClientExeVerReply(reply, version);
}

int TProxyClient::GetAutoLogin(const TFarm& farm, std::string_view appId, std::string& reply) {
    std::string received;
    // An empty body counts as no reply. Otherwise the body is returned unparsed together with its
    // length: a 120-byte reply returns 120.
    if (!Fetch(farm, AutoLoginRequestUrl(farm, appId), received) || received.empty()) return FarmNoReply;
    reply = std::move(received);
    return static_cast<int>(reply.size());
}

// Checks for an empty URL itself because it posts instead of calling Fetch. On HTTP success it
// returns 0 without reading the reply.
int TProxyClient::PostAutoLogin(const TFarm& farm, std::string_view appId, std::string_view values) {
    const std::string url = PostAutoLoginRequestUrl(farm, appId);
    if (url.empty()) {
        lastError_ = "the farm has no host";
        return FarmNoReply;
    }
    ApplyProxy(farm.ProxySet);
    std::string text(values);
    return HttpPost(url, text) ? 0 : FarmNoReply;
}
