/*
 * Runs GET and multipart POST requests on a fresh libcurl easy handle for each call. Perform
 * applies the client's settings: the user agent, the connect time-out, a stall watch for the
 * receive time-out, a body-size bound and the proxy. It then classifies the outcome into
 * lastError_ and lastStatus_. The write callback and the progress callback share per-request state
 * structs with Perform. The body is handed over only on a 2xx answer.
 */
#include "HttpClient.h"

#include "CurlProxy.h"

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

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

// The body never exceeds the limit, so the subtraction cannot wrap. With limit 10, body 8 and a
// 4-byte chunk, 4 > 2 sets tooLong, and returning 0 aborts the transfer.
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

// Returning non-zero makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. The first call always
// counts as movement because lastTotal starts at -1. The transfer is aborted once the combined
// byte count stays unchanged for longer than limitMs: with 30000 ms and bytes stuck at 5000, after
// 30 s.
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
    // Cleared first so that LastError and LastStatus describe only this request.
    lastError_.clear();
    lastStatus_ = 0;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        lastError_ = "cannot create an HTTP transfer";
        return false;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    // maxBodyBytes_ caps the body that AppendBody accepts.
    Receiver received{{}, maxBodyBytes_};
    Watch watch{receiveTimeoutMs_};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Time-outs must not raise signals in a program with other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // A null pointer leaves the user agent unset when none was given.
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent_.empty() ? nullptr : userAgent_.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    // An answer that announces its too great length fails before its body comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
    // The stall watch is installed only for a positive receive time-out. NOPROGRESS must be 0 for
    // libcurl to call it.
    if (receiveTimeoutMs_ > 0) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // The farm's own setting decides alone, never the environment.
    std::string proxyText;
    // SetCurlProxy reports its own failure in lastError_.
    if (!SetCurlProxy(h, proxy_, ProxyAuthTiming::FirstRequest, proxyText, lastError_)) return false;

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (form) {
        mime.reset(curl_mime_init(h));
        for (const auto& [name, value] : *form) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, name.c_str());
            // Each value is passed with its size, so embedded zero bytes are kept.
            curl_mime_data(part, value.data(), value.size());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    }

    const CURLcode code = curl_easy_perform(h);
    // lastStatus_ is read even on failure, so an error status stays visible through LastStatus.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lastStatus_);
    // Checked before the generic error because the stall watch is the only callback that aborts
    // this way.
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        lastError_ = "no answer within " + std::to_string(receiveTimeoutMs_) + " ms";
        return false;
    }
    // A write refused by AppendBody fails as a write error, so tooLong tells it apart from a real
    // write failure.
    if (received.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
        lastError_ = "answer longer than " + std::to_string(maxBodyBytes_) + " bytes";
        return false;
    }
    if (code != CURLE_OK) {
        // The error buffer is more specific than the code's generic text when libcurl filled it.
        lastError_ = errorText[0] ? errorText : curl_easy_strerror(code);
        return false;
    }
    if (lastStatus_ < 200 || lastStatus_ > 299) {
        lastError_ = "HTTP status " + std::to_string(lastStatus_);
        return false;
    }
    // The body is moved only on success, so on failure the caller's string stays as it was.
    body = std::move(received.body);
    return true;
}

// Each byte that is not kept becomes three characters: "a b&c" becomes "a%20b%26c".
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
