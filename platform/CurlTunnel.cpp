/*
 * Opens a TCP path to a host and port with libcurl's CONNECT_ONLY, through the farm's proxy. An
 * HTTP proxy is sent a CONNECT, and its status line must be 2xx; other types go through SOCKS or
 * straight to the host. Once created, the transfer handle stays in the object whatever the
 * outcome, and it owns the socket, which is handed out in blocking mode. The header, progress and
 * socket callbacks run inside curl_easy_perform and write through pointers to locals or members.
 * answer_ holds the status line on success and the reason on failure.
 */
#include "CurlTunnel.h"

#include "CurlProxy.h"

namespace {

struct Progress {
    const std::atomic<bool>* cancel;
};

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; a null flag never cancels.
int CancelProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const Progress& progress = *static_cast<Progress*>(clientp);
    return progress.cancel && progress.cancel->load() ? 1 : 0;
}

// The status line goes into a box and a log: a proxy cannot make it long.
constexpr std::size_t kStatusLineLimit = 256;

// Keeps the last status line of the proxy's answers (a 407 may be followed
// by the answer to the request with credentials).
size_t KeepStatusLine(char* data, size_t size, size_t count, void* target) {
    const size_t n = size * count;
    std::string_view line(data, n);
    // Each call brings one header line, and only lines starting with HTTP/ replace the kept one,
    // so after a 407 and a retry the last answer wins.
    if (line.rfind("HTTP/", 0) == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        line = line.substr(0, kStatusLineLimit);
        *static_cast<std::string*>(target) = std::string(line);
    }
    // Returning the full count tells libcurl the line was taken.
    return n;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

curl_socket_t OpenWatchedSocket(void* clientp, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t s = socket(address->family, address->socktype, address->protocol);
    const auto& watch = *static_cast<CurlTunnel::SocketWatch*>(clientp);
    // The watcher hears of a socket only once it was created.
    if (s != CURL_SOCKET_BAD && watch.opened) watch.opened(static_cast<SocketHandle>(s));
    return s;
}

int CloseWatchedSocket(void* clientp, curl_socket_t s) {
    const auto& watch = *static_cast<CurlTunnel::SocketWatch*>(clientp);
    if (watch.closing) watch.closing(static_cast<SocketHandle>(s));
    // The watcher is told before the socket is closed; returning 0 reports success.
    CloseSocket(static_cast<SocketHandle>(s));
    return 0;
}

}  // namespace

bool IsTunnelAccepted(std::string_view line) {
    // Accepts HTTP/d.d, then 2 and two digits, ended or followed by a space: "HTTP/1.1 200
    // Connection established" passes, while "HTTP/1.1 2000" and "HTTP/1.1 407" do not.
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return false;
    if (!IsDigit(line[5]) || line[6] != '.' || !IsDigit(line[7]) || line[8] != ' ') return false;
    if (line[9] != '2' || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
    return line.size() == 12 || line[12] == ' ';
}

CurlTunnel::CurlTunnel() { InitCurlOnce(); }

CurlTunnel::~CurlTunnel() {
    // The socket belongs to the transfer: cleaning it up closes it.
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool CurlTunnel::Open(const HttpProxySettings& proxy, const std::string& host, int port, long connectTimeoutMs,
                      const std::atomic<bool>* cancel) {
    answer_.clear();
    // Refuses a second Open on the same object, a host that is more than a host name, and ports
    // outside 1..65535.
    if (curl_ || !IsPlainHost(host) || port <= 0 || port > 65535) {
        answer_ = curl_ ? "the path is already open" : "unusable server address \"" + host + "\"";
        return false;
    }
    CURL* h = curl_easy_init();
    if (!h) {
        answer_ = "cannot create a transfer";
        return false;
    }
    // Stored at once, so the destructor cleans the handle up after every later return.
    curl_ = h;
    if (proxy.type == HttpProxyType::Http && proxy.host.empty()) {
        // Going straight to the server instead would pass the proxy the
        // farm's settings ask for.
        answer_ = "no HTTP proxy host";
        return false;
    }
    // The socket hooks are installed only when something watches.
    if (watch_.opened || watch_.closing) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OpenWatchedSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &watch_);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, CloseWatchedSocket);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &watch_);
    }
    std::string proxyText;
    // AfterChallenge: Basic credentials go to an HTTP proxy only once it has answered 407.
    if (!SetCurlProxy(h, proxy, ProxyAuthTiming::AfterChallenge, proxyText, answer_)) return false;
    char errorText[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    Progress progress{cancel};
    const std::string url = "http://" + BracketedHost(host) + ":" + std::to_string(port) + "/";

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    // NOSIGNAL keeps libcurl from using signals for timeouts, as a transfer off the main thread
    // needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, KeepStatusLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &statusLine);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CancelProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
    // The progress callback runs only while NOPROGRESS is off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // The remote-desktop bytes must leave as soon as they arrive.
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);

    const bool tunnel = proxy.type == HttpProxyType::Http;
    if (tunnel) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);

    const CURLcode code = curl_easy_perform(h);
    // The error buffer's text, when libcurl filled it, says more than the code's generic message.
    const std::string reason = errorText[0] ? errorText : curl_easy_strerror(code);
    // The transfer outlives this call's locals.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
    if (code != CURLE_OK) {
        // Cancellation comes first, then the proxy's status line, then libcurl's reason.
        if (code == CURLE_ABORTED_BY_CALLBACK) answer_ = "cancelled";
        else if (!statusLine.empty()) answer_ = statusLine;
        else answer_ = reason;
        return false;
    }
    // A completed CONNECT is still checked, so any non-2xx answer fails.
    if (tunnel && !IsTunnelAccepted(statusLine)) {
        answer_ = statusLine.empty() ? "the proxy gave no status line" : statusLine;
        return false;
    }
    curl_socket_t active = CURL_SOCKET_BAD;
    // ACTIVESOCKET gives the socket CONNECT_ONLY left open.
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &active) != CURLE_OK || active == CURL_SOCKET_BAD) {
        answer_ = "no socket after connecting";
        return false;
    }
    socket_ = static_cast<SocketHandle>(active);
    SetBlocking(socket_);
    answer_ = statusLine;
    return true;
}
