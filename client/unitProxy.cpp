#include "unitProxy.h"

#include "ClientRegister.h"
#include "CurlTunnel.h"
#include "uTransRateHookNew.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kCopyBufferSize = 64 * 1024;

// Blocking reads: the thread sleeps in the kernel until bytes arrive, so an
// idle connection costs nothing and a busy one waits for nobody.
void Copy(SocketHandle from, SocketHandle to) {
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        const long n = ReceiveSome(from, buffer.data(), buffer.size());
        if (n <= 0 || !SendAll(to, buffer.data(), static_cast<std::size_t>(n))) return;
    }
}

}  // namespace

FreePort FindFreePort(int first, int last) {
    for (int port = first < 1 ? 1 : first; port <= last && port <= 65535; ++port) {
        const SocketHandle socket = ListenLoopback(port);
        if (socket != kNoSocket) return {socket, port};
    }
    return {};
}

TProxy::TProxy(BrowserProxySource browserProxy)
    : browserProxy_(std::move(browserProxy)), webClient_(std::make_unique<HttpClient>()) {}

TProxy::~TProxy() { StopAll(); }

void TProxy::SetProxySettings(const TProxySet& settings) {
    std::lock_guard<std::mutex> lock(settingsLock_);
    settings_ = settings;
}

void TProxy::SetTargetHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(settingsLock_);
    targetHost_ = host;
}

void TProxy::SetTargetPort(std::int32_t port) {
    std::lock_guard<std::mutex> lock(settingsLock_);
    targetPort_ = port;
}

void TProxy::SetOnPathFailed(PathFailedHandler handler) {
    std::lock_guard<std::mutex> lock(settingsLock_);
    onPathFailed_ = std::move(handler);
}

HttpProxySettings TProxy::OutgoingProxy() const {
    std::lock_guard<std::mutex> lock(settingsLock_);
    return ProxySettingsFor(settings_, {});
}

void TProxy::SetActive(bool value) {
    StopAll();
    if (!value) return;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        if (settings_.ProxyType == ProxyBrowser) {
            std::string host;
            int port = 0;
            std::optional<std::pair<std::string, int>> browser;
            if (browserProxy_ && browserProxy_(host, port)) browser.emplace(host, port);
            ResolveBrowserProxy(settings_, browser);
        }
    }
    if (!sockets_.Started()) throw std::runtime_error("The socket library cannot be started for the local relay.");
    const FreePort found = FindFreePort(firstPort_, kRelayLastPort);
    if (found.socket == kNoSocket)
        throw std::runtime_error("No local port from " + std::to_string(firstPort_) + " to " +
                                 std::to_string(kRelayLastPort) + " is free for the relay.");
    listener_ = found.socket;
    localPort_ = found.port;
    failureReported_ = false;
    acceptThread_ = std::thread([this] { Listen(); });
}

void TProxy::Listen() {
    while (!stopping_) {
        const SocketHandle local = AcceptConnection(listener_);
        if (local == kNoSocket) return;
        if (stopping_) {
            CloseSocket(local);
            return;
        }
        ReapFinished();
        std::lock_guard<std::mutex> lock(connectionsLock_);
        Connection& connection = connections_.emplace_back();
        connection.local = local;
        connection.thread = std::thread([this, &connection] { Serve(connection); });
    }
}

void TProxy::Serve(Connection& connection) {
    HttpProxySettings proxy;
    std::string host;
    std::int32_t port = 0;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        proxy = ProxySettingsFor(settings_, {});
        host = targetHost_;
        port = targetPort_;
    }
    auto shutdownBoth = [&connection] {
        std::lock_guard<std::mutex> lock(connection.lock);
        if (connection.local != kNoSocket) ShutdownSocket(connection.local);
        if (connection.outgoing != kNoSocket) ShutdownSocket(connection.outgoing);
    };
    // The control's own calls count the session's bytes; the relay carries
    // them a second time and must not be counted again.
    ExcludeSocketFromTraffic(static_cast<std::uintptr_t>(connection.local));
    auto closeLocal = [&connection] {
        std::lock_guard<std::mutex> lock(connection.lock);
        IncludeSocketInTraffic(static_cast<std::uintptr_t>(connection.local));
        CloseSocket(connection.local);
        connection.local = kNoSocket;
        connection.outgoing = kNoSocket;
    };

    CurlTunnel tunnel;
    if (!tunnel.Open(proxy, host, port, CurlTunnel::DefaultConnectTimeoutMs, &stopping_)) {
        // The control would only see its connection drop, for which it shows
        // nothing; the form is told so that the user learns why.
        closeLocal();
        if (!stopping_) ReportFailure(tunnel.Answer());
        connection.done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(connection.lock);
        connection.outgoing = tunnel.Socket();
    }
    ExcludeSocketFromTraffic(static_cast<std::uintptr_t>(tunnel.Socket()));
    if (!stopping_) {
        SetNoDelay(connection.local);
        std::thread back([&] {
            Copy(connection.outgoing, connection.local);
            shutdownBoth();
        });
        Copy(connection.local, connection.outgoing);
        shutdownBoth();
        back.join();
    }
    closeLocal();
    // Before the tunnel closes the socket, whose number may be reused at once.
    IncludeSocketInTraffic(static_cast<std::uintptr_t>(tunnel.Socket()));
    connection.done = true;
}

void TProxy::ReportFailure(const std::string& answer) {
    if (failureReported_.exchange(true)) return;
    PathFailedHandler handler;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        handler = onPathFailed_;
    }
    if (handler) handler(answer);
}

void TProxy::ReapFinished() {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void TProxy::StopAll() {
    if (listener_ == kNoSocket) return;
    stopping_ = true;
    // A connection of our own wakes the accepting thread wherever shutting
    // the listener down does not.
    const SocketHandle wake = ConnectLoopback(localPort_);
    ShutdownSocket(listener_);
    if (acceptThread_.joinable()) acceptThread_.join();
    CloseSocket(wake);
    CloseSocket(listener_);
    listener_ = kNoSocket;
    localPort_ = 0;
    {
        std::lock_guard<std::mutex> lock(connectionsLock_);
        for (Connection& connection : connections_) {
            std::lock_guard<std::mutex> socketLock(connection.lock);
            if (connection.local != kNoSocket) ShutdownSocket(connection.local);
            if (connection.outgoing != kNoSocket) ShutdownSocket(connection.outgoing);
        }
    }
    // Not under connectionsLock_: nothing adds connections any more.
    for (Connection& connection : connections_)
        if (connection.thread.joinable()) connection.thread.join();
    connections_.clear();
    stopping_ = false;
}

void TProxy::ApplyHttpProxy(const TProxySet& settings) {
    auto client = std::make_unique<HttpClient>();
    client->SetUserAgent(FarmUserAgent);
    client->SetConnectTimeoutMs(FarmConnectTimeoutMs);
    client->SetProxy(ProxySettingsFor(settings, browserProxy_));
    webClient_ = std::move(client);
}
