#include "CurlProxy.h"

#include <mutex>

namespace {

long CurlProxyType(HttpProxyType type) {
    switch (type) {
    case HttpProxyType::Socks4:
        return CURLPROXY_SOCKS4;
    case HttpProxyType::Socks4a:
        return CURLPROXY_SOCKS4A;
    case HttpProxyType::Socks5:
        return CURLPROXY_SOCKS5_HOSTNAME;
    default:
        return CURLPROXY_HTTP;
    }
}

}  // namespace

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl reads a scheme, credentials and a port out of a host text, which
// would let a stored host name change the proxy's kind or target.
bool IsPlainHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[' && host.back() == ']' && host.size() > 2) host = host.substr(1, host.size() - 2);
    for (unsigned char c : host) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return true;
}

std::string BracketedHost(const std::string& host) {
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

bool SetCurlProxy(CURL* h, const HttpProxySettings& proxy, ProxyAuthTiming timing, std::string& proxyText,
                  std::string& error) {
    proxyText.clear();
    const bool socks = proxy.type != HttpProxyType::Direct && proxy.type != HttpProxyType::Http;
    if (socks && proxy.host.empty()) {
        error = "no SOCKS proxy host";
        return false;
    }
    if (proxy.type != HttpProxyType::Direct && !proxy.host.empty()) {
        if (!IsPlainHost(proxy.host)) {
            error = "unusable proxy host \"" + proxy.host + "\"";
            return false;
        }
        proxyText = BracketedHost(proxy.host);
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxyText.c_str());
    // Likewise NO_PROXY from the environment must not send a transfer past
    // the proxy the farm's record names.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (proxyText.empty()) return true;
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, CurlProxyType(proxy.type));
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    switch (proxy.type) {
    case HttpProxyType::Http:
        if (proxy.basicAuth) {
            // With CURLAUTH_ONLY libcurl first asks without credentials and
            // sends Basic only when the proxy demands it.
            const unsigned long auth =
                timing == ProxyAuthTiming::AfterChallenge ? CURLAUTH_BASIC | CURLAUTH_ONLY : CURLAUTH_BASIC;
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(auth));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
        break;
    case HttpProxyType::Socks4:
    case HttpProxyType::Socks4a:
        // libcurl sends the proxy user name as the SOCKS4 user id.
        if (!proxy.user.empty()) curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        break;
    case HttpProxyType::Socks5:
        curl_easy_setopt(h, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_NONE));
        break;
    case HttpProxyType::Direct:
        break;
    }
    return true;
}
