// KelAgent's client of the farm's web interface: logon with the application
// list, one application's connection data, the authentication type, password
// change and policy, the newest client version and the automatic-logon data.
// Each request is one GET (one multipart POST for the automatic-logon values)
// whose reply, except the automatic-logon definition, is INI text with a
// [RESULT] section.
//
// The address building and the reply reading are free functions so that they
// can be checked without a network; TProxyClient joins them to the transport.
#pragma once

#include "AppList.h"
#include "ClientDefine.h"
#include "HttpClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class IniFile;

// The farm result code of the requests that read a [RESULT] section: 0 or the
// farm's own "result" value, or one of these.
inline constexpr int FarmNoReply = -1;        // nothing usable came back
inline constexpr int FarmWantsDownload = -9;  // GetApplication: a client download first

inline constexpr std::string_view FarmUserAgent = "PEVClient/2.1";
inline constexpr long FarmConnectTimeoutMs = 3000;
// GetApplication's message for every failure before the farm said anything
// ("cannot connect to the server", in code page 936).
inline constexpr std::string_view FarmUnreachableText =
    "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7";

// The request language of a system default language id: "ZH-TW" for
// 1028, 3076 and 4100, "EN" for 1033, "ZH-CN" for any other.
std::string FarmLanguageCode(std::int32_t langId);

// Where proxy type 1 finds the browser's proxy: true with host and port when
// one is switched on.
using BrowserProxySource = std::function<bool(std::string& host, int& port)>;
// GetBrowserProxy on Win32; elsewhere a source that never yields one.
BrowserProxySource SystemBrowserProxy();

// The transport settings of a farm's proxy record:
//  0 (and every unknown type) direct;
//  1 the browser's proxy as an HTTP proxy without credentials, else direct;
//  2 HTTP proxy, Basic credentials sent when user or password holds more
//    than blanks and control characters;
//  3 SOCKS4 with an empty user name, otherwise SOCKS4A with it as user id;
//  4 SOCKS5, offered no authentication.
HttpProxySettings ProxySettingsFor(const TProxySet& proxy, const BrowserProxySource& browserProxy);

// The request addresses; all empty when the farm has no host. Every value is
// put in with UrlQueryValue. GetApplication sends an empty AuthFlag as "0",
// GetAppList sends it as stored.
std::string ApplicationRequestUrl(const TFarm& farm, std::string_view language);
std::string AuthTypeRequestUrl(const TFarm& farm);
std::string AppListRequestUrl(const TFarm& farm, std::string_view language);
std::string ChangePasswordRequestUrl(const TFarm& farm, std::string_view language, std::string_view oldPwd,
                                     std::string_view newPwd, std::string_view newPwd2);
std::string PwdPolicyRequestUrl(const TFarm& farm, std::string_view language);
std::string ClientExeVerRequestUrl(const TFarm& farm, std::string_view language);
std::string AutoLoginRequestUrl(const TFarm& farm, std::string_view appId);
std::string PostAutoLoginRequestUrl(const TFarm& farm, std::string_view appId);

// The reply readers: reply is the body of a successful exchange. An empty
// reply, one without [RESULT] or without its "result" gives FarmNoReply. Out
// values are written only once [RESULT] has been found.

// Download addresses go into a command line later: one holding a double
// quote, white space or a control character is refused.
bool IsSafeDownloadUrl(std::string_view url);
// Result 0 with [DownLoad]: msgDesc := base "/" URL and FarmWantsDownload
// (FarmNoReply for an unsafe address); kel stays untouched. Result 0 without
// it: the reply is read into kel as connection data, whose proxy then becomes
// farmProxy. Connection data that cannot be read, or lacks [Server], gives
// FarmNoReply with msgDesc FarmUnreachableText, never the farm's own text.
int ReadApplicationReply(std::string_view reply, std::string_view baseUrl, const TProxySet& farmProxy,
                         TKELFile& kel, std::string& msgId, std::string& msgDesc);
// authType takes [Farm] "AuthType" when the result is 0 and the value is 0 or more.
int ReadAuthTypeReply(std::string_view reply, std::int32_t& authType);
// For AuthType 3 the farm's PassWord becomes [dynpwd] "dynpwd" (empty when
// missing) whatever the result. On result 0 readList gets the reply; its own
// result does not matter, but an exception from it gives FarmNoReply. The
// reply, the largest the farm sends, is read where it lies: hand it over with
// std::move to spare a copy.
int ReadAppListReply(std::string reply, TFarm& farm, const std::function<void(const IniFile&)>& readList,
                     std::string& msgId, std::string& msgDesc);
int ReadChangePasswordReply(std::string_view reply, std::string& msgId, std::string& msgDesc);
int ReadPwdPolicyReply(std::string_view reply, std::string& policy, std::string& msgId, std::string& msgDesc);
int ReadClientExeVerReply(std::string_view reply, std::string& version);

class TProxyClient {
public:
    // The language code comes from SystemLangID, read now; proxy type 1 asks
    // SystemBrowserProxy().
    TProxyClient();
    explicit TProxyClient(BrowserProxySource browserProxy);
    TProxyClient(const TProxyClient&) = delete;
    TProxyClient& operator=(const TProxyClient&) = delete;

    const std::string& LanguageCode() const { return language_; }
    // Applies to every request from now on (HttpClient::DefaultReceiveTimeoutMs
    // until set).
    void SetReceiveTimeoutMs(long ms);
    // The transport settings that the next request uses.
    const HttpProxySettings& AppliedProxy() const { return http_->Proxy(); }
    // Why the last exchange failed; empty after a successful one.
    std::string LastError() const;

    // The exchanges, each under the one lock. False when it failed; reply
    // (text) is then left as it was.
    bool HttpGet(const std::string& url, std::string& reply);
    // Posts text as the one form field "AutoLogin" and replaces it by the reply.
    bool HttpPost(const std::string& url, std::string& text);
    // A fresh HTTP client with the fixed settings and the proxy's transport
    // settings (ProxySettingsFor).
    void ApplyProxy(const TProxySet& proxy);

    // The eight farm requests; each applies the farm's own proxy first.
    int GetApplication(const TFarm& farm, TKELFile& kel, std::string& msgId, std::string& msgDesc);
    int GetAuthType(const TFarm& farm, std::int32_t& authType);
    // The logon: an accepted one fills list through ReadAppList, and a
    // picture that ReadAppList refuses gives FarmNoReply.
    int GetAppList(TFarm& farm, TAppList& list, std::string& msgId, std::string& msgDesc);
    // The same with another reader of the accepted reply.
    int GetAppList(TFarm& farm, const std::function<void(const IniFile&)>& readList, std::string& msgId,
                   std::string& msgDesc);
    int ChangePassword(const TFarm& farm, std::string_view oldPwd, std::string_view newPwd,
                       std::string_view newPwd2, std::string& msgId, std::string& msgDesc);
    int GetPwdPolicy(const TFarm& farm, std::string& policy, std::string& msgId, std::string& msgDesc);
    int GetClientExeVer(const TFarm& farm, std::string& version);
    // The raw automatic-logon definition and its length in bytes; -1 (reply
    // untouched) when the exchange fails or the reply is empty.
    int GetAutoLogin(const TFarm& farm, std::string_view appId, std::string& reply);
    // -1 when the post fails, 0 otherwise; the farm's answer is not read.
    int PostAutoLogin(const TFarm& farm, std::string_view appId, std::string_view values);

private:
    std::unique_ptr<HttpClient> NewHttpClient() const;
    // GET of url after applying the farm's proxy; false for an empty url.
    bool Fetch(const TFarm& farm, const std::string& url, std::string& reply);

    BrowserProxySource browserProxy_;
    std::string language_;
    long receiveTimeoutMs_ = HttpClient::DefaultReceiveTimeoutMs;
    std::mutex lock_;
    std::unique_ptr<HttpClient> http_;
    std::string lastError_;
};
