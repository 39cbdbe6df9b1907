// A small HTTP client over libcurl: GET of a text and a multipart POST of text
// fields, with the user agent, the two time-outs and the proxy settings that
// the programs' farm requests need. Every call opens its own connection, so
// nothing (kept-alive connections, cookies, earlier proxies) carries over from
// one request to the next. Only "http" and "https" addresses are fetched, and
// redirections are not followed. Strings are ANSI bytes, sent as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class HttpProxyType {
    Direct,
    Http,     // plain requests go to the proxy as absolute addresses
    Socks4,   // the client resolves the farm's host name
    Socks4a,  // the proxy resolves the farm's host name
    Socks5,   // the proxy resolves the farm's host name; no authentication offered
};

struct HttpProxySettings {
    HttpProxyType type = HttpProxyType::Direct;
    // A plain host name or IP address; anything else (a scheme, credentials,
    // a port) fails the request. Http with an empty host goes out directly;
    // a SOCKS type with an empty host fails, so that no request bypasses the
    // proxy the user chose.
    std::string host;
    int port = 0;
    // Http: the Basic user name. Socks4 and Socks4a: the user id of the
    // request. Socks5: not used, since the proxy is offered no password
    // authentication.
    std::string user;
    // Http only.
    std::string password;
    // Http: send the Basic credentials with the first request. When false,
    // user and password are not sent at all.
    bool basicAuth = false;

    friend bool operator==(const HttpProxySettings&, const HttpProxySettings&) = default;
};

// A multipart form field: name and text value.
using HttpFormField = std::pair<std::string, std::string>;

class HttpClient {
public:
    static constexpr long DefaultConnectTimeoutMs = 3000;
    static constexpr long DefaultReceiveTimeoutMs = 30000;
    // Far above any farm reply (a logon with twenty thousand applications and
    // their pictures stays below it), yet bounded, so that a server or proxy
    // cannot fill the memory of a 32-bit program.
    static constexpr std::size_t DefaultMaxBodyBytes = std::size_t{256} << 20;

    HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetUserAgent(std::string_view userAgent) { userAgent_ = userAgent; }
    const std::string& UserAgent() const { return userAgent_; }
    // Bounds the time until the connection (through the proxy, when there is
    // one) stands.
    void SetConnectTimeoutMs(long ms) { connectTimeoutMs_ = ms; }
    long ConnectTimeoutMs() const { return connectTimeoutMs_; }
    // Bounds each wait for data once the connection stands, so that a server
    // that accepts and never answers ends the request instead of blocking.
    void SetReceiveTimeoutMs(long ms) { receiveTimeoutMs_ = ms; }
    long ReceiveTimeoutMs() const { return receiveTimeoutMs_; }
    // A longer answer fails the request.
    void SetMaxBodyBytes(std::size_t bytes) { maxBodyBytes_ = bytes; }
    std::size_t MaxBodyBytes() const { return maxBodyBytes_; }
    void SetProxy(const HttpProxySettings& proxy) { proxy_ = proxy; }
    void ClearProxy() { proxy_ = HttpProxySettings{}; }
    const HttpProxySettings& Proxy() const { return proxy_; }

    // True when the server answered with a 2xx status; body then holds the
    // whole answer. On false body is left as it was and LastError() says why
    // (no connection, time-out, an HTTP error status, a broken transfer, an
    // answer longer than MaxBodyBytes()).
    bool Get(const std::string& url, std::string& body);
    // A multipart/form-data POST of the fields, in order; otherwise as Get.
    bool PostForm(const std::string& url, const std::vector<HttpFormField>& fields, std::string& body);

    const std::string& LastError() const { return lastError_; }
    // The status of the last answer; 0 when none came.
    long LastStatus() const { return lastStatus_; }

private:
    bool Perform(const std::string& url, const std::vector<HttpFormField>* form, std::string& body);

    std::string userAgent_;
    long connectTimeoutMs_ = DefaultConnectTimeoutMs;
    long receiveTimeoutMs_ = DefaultReceiveTimeoutMs;
    std::size_t maxBodyBytes_ = DefaultMaxBodyBytes;
    HttpProxySettings proxy_;
    std::string lastError_;
    long lastStatus_ = 0;
};

// The query-value form of a text: ASCII letters, digits and "-._~," stay,
// every other byte becomes "%" and two upper-case hex digits, so that a value
// can neither add a parameter nor end the address.
std::string UrlQueryValue(std::string_view text);
