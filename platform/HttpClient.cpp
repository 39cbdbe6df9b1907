#include "HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up is not thread-safe and must run once per process.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// The answer as it arrives, up to its bound: a longer one ends the transfer
// (answering less than was offered makes libcurl stop with a write error).
struct Receiver {
    std::string body;
    std::size_t limit;
    bool tooLong = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    Receiver& receiver = *static_cast<Receiver*>(target);
    const size_t bytes = size * count;
    if (bytes > receiver.limit - receiver.body.size()) {
        receiver.tooLong = true;
        return 0;
    }
    receiver.body.append(data, bytes);
    return bytes;
}

// libcurl offers only a whole-transfer limit or a speed average; a server
// that goes quiet is caught by watching for bytes that stop moving.
struct Watch {
    long limitMs;
    Clock::time_point lastMove = Clock::now();
    curl_off_t lastTotal = -1;
};

int WatchProgress(void* clientp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    Watch& watch = *static_cast<Watch*>(clientp);
    const curl_off_t total = dlnow + ulnow;
    const Clock::time_point now = Clock::now();
    if (total != watch.lastTotal) {
        watch.lastTotal = total;
        watch.lastMove = now;
        return 0;
    }
    return now - watch.lastMove > std::chrono::milliseconds(watch.limitMs) ? 1 : 0;
}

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

// libcurl reads a scheme, credentials and a port out of the proxy text,
// which would let a stored host name change the proxy's kind or target: only
// a plain host name or IP address is taken.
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

// An IPv6 literal needs brackets inside a proxy address.
std::string ProxyHost(const std::string& host) {
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == ',';
}

}  // namespace

HttpClient::HttpClient() { InitCurlOnce(); }

bool HttpClient::Get(const std::string& url, std::string& body) { return Perform(url, nullptr, body); }

bool HttpClient::PostForm(const std::string& url, const std::vector<HttpFormField>& fields, std::string& body) {
    return Perform(url, &fields, body);
}

bool HttpClient::Perform(const std::string& url, const std::vector<HttpFormField>* form, std::string& body) {
    lastError_.clear();
    lastStatus_ = 0;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        lastError_ = "cannot create an HTTP transfer";
        return false;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    Receiver received{{}, maxBodyBytes_};
    Watch watch{receiveTimeoutMs_};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Time-outs must not raise signals in a program with other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent_.empty() ? nullptr : userAgent_.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    // An answer that announces its too great length fails before its body comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
    if (receiveTimeoutMs_ > 0) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // An explicit empty proxy also keeps libcurl from taking one from the
    // environment: the farm's own setting decides alone.
    std::string proxyHost;
    const bool socks = proxy_.type != HttpProxyType::Direct && proxy_.type != HttpProxyType::Http;
    if (socks && proxy_.host.empty()) {
        lastError_ = "no SOCKS proxy host";
        return false;
    }
    if (proxy_.type != HttpProxyType::Direct && !proxy_.host.empty()) {
        if (!IsPlainHost(proxy_.host)) {
            lastError_ = "unusable proxy host \"" + proxy_.host + "\"";
            return false;
        }
        proxyHost = ProxyHost(proxy_.host);
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxyHost.c_str());
    // Likewise NO_PROXY from the environment must not send a request past the
    // proxy the farm's record names.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (!proxyHost.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, CurlProxyType(proxy_.type));
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
        switch (proxy_.type) {
        case HttpProxyType::Http:
            if (proxy_.basicAuth) {
                curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
            }
            break;
        case HttpProxyType::Socks4:
        case HttpProxyType::Socks4a:
            // libcurl sends the proxy user name as the SOCKS4 user id.
            if (!proxy_.user.empty()) curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
            break;
        case HttpProxyType::Socks5:
            curl_easy_setopt(h, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_NONE));
            break;
        case HttpProxyType::Direct:
            break;
        }
    }

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (form) {
        mime.reset(curl_mime_init(h));
        for (const auto& [name, value] : *form) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    }

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lastStatus_);
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        lastError_ = "no answer within " + std::to_string(receiveTimeoutMs_) + " ms";
        return false;
    }
    if (received.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
        lastError_ = "answer longer than " + std::to_string(maxBodyBytes_) + " bytes";
        return false;
    }
    if (code != CURLE_OK) {
        lastError_ = errorText[0] ? errorText : curl_easy_strerror(code);
        return false;
    }
    if (lastStatus_ < 200 || lastStatus_ > 299) {
        lastError_ = "HTTP status " + std::to_string(lastStatus_);
        return false;
    }
    body = std::move(received.body);
    return true;
}

std::string UrlQueryValue(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}
