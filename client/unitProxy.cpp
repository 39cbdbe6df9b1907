#include "unitProxy.h"

#include "ClientRegister.h"
#include "CurlTunnel.h"
#include "DebugLog.h"
#include "uTransRateHookNew.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kCopyBufferSize = 64 * 1024;
// An accept that fails (out of handles for a moment, say) is tried again
// after a pause that grows up to a second.
constexpr int kAcceptRetryFirstMs = 50;
constexpr int kAcceptRetryMostMs = 1000;
// How long the relay waits for its own connection when it asks the system
// whether it names this process's connections.
constexpr int kOwnConnectionMs = 1000;

void Log(const std::string& text) { WriteDebugLog(DebugCategory::Main, "[TProxy]" + text); }

// Bytes read from one end and not yet written to the other.
struct Direction {
    SocketHandle from;
    SocketHandle to;
    std::vector<char> buffer = std::vector<char>(kCopyBufferSize);
    std::size_t start = 0;
    std::size_t end = 0;
    bool ended = false;  // `from` has closed: nothing more comes

    bool Empty() const { return start == end; }
};

void CloseExcluded(SocketHandle socket) {
    // Before the close: the number may come back at once for the control.
    IncludeSocketInTraffic(static_cast<std::uintptr_t>(socket));
    CloseSocket(socket);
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

void TProxy::ExpectConnection() {
    std::lock_guard<std::mutex> lock(expectLock_);
    expected_ = true;
    ++expectRound_;
}

void TProxy::EndConnecting() {
    std::lock_guard<std::mutex> lock(expectLock_);
    expected_ = false;
    ++expectRound_;
}

bool TProxy::ExpectedRound(unsigned& round) {
    std::lock_guard<std::mutex> lock(expectLock_);
    round = expectRound_;
    return expected_;
}

bool TProxy::EndAttempt() {
    std::lock_guard<std::mutex> lock(expectLock_);
    return std::exchange(expected_, false);
}

bool TProxy::TakeExpected(unsigned round) {
    std::lock_guard<std::mutex> lock(expectLock_);
    // Only while the control is still in the attempt the connection came in.
    if (!expected_ || round != expectRound_) return false;
    expected_ = false;
    return true;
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
    auto stop = std::make_unique<SocketStop>();
    if (!stop->Usable()) throw std::runtime_error("The local relay cannot be set up: " + LastSocketError());
    const FreePort found = FindFreePort(firstPort_, kRelayLastPort);
    if (found.socket == kNoSocket)
        throw std::runtime_error("No local port from " + std::to_string(firstPort_) + " to " +
                                 std::to_string(kRelayLastPort) + " is free for the relay.");
    SetNonBlocking(found.socket);
    listener_ = found.socket;
    localPort_ = found.port;
    stop_ = std::move(stop);
    failureReported_ = false;
    naming_ = HowTheSystemNamesOwnConnections();
    Log(naming_ == OwnerNaming::AtOnce     ? "The system names this process's connections at once."
        : naming_ == OwnerNaming::OnceSent ? "The system names this process's connections once they have sent."
                                           : "The system names no owner of this process's connections.");
    try {
        acceptThread_ = std::thread([this] { Listen(); });
    } catch (const std::exception& e) {
        CloseSocket(listener_);
        listener_ = kNoSocket;
        localPort_ = 0;
        stop_.reset();
        throw std::runtime_error(std::string("The local relay cannot start: ") + e.what());
    }
}

TProxy::OwnerNaming TProxy::HowTheSystemNamesOwnConnections() {
    const SocketHandle own = ConnectLoopback(localPort_);
    if (own == kNoSocket) return OwnerNaming::None;
    // Its byte is the relay's, not the session's.
    ExcludeSocketFromTraffic(static_cast<std::uintptr_t>(own));
    SocketHandle accepted = kNoSocket;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOwnConnectionMs);
    auto waitFor = [&](SocketHandle socket) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        SocketWait wait;
        wait.socket = socket;
        wait.read = true;
        return left > 0 && WaitSockets(&wait, 1, *stop_, static_cast<int>(left)) == WaitResult::Ready;
    };
    while (accepted == kNoSocket && waitFor(listener_)) {
        const AcceptResult result = AcceptNow(listener_, accepted);
        if (result == AcceptResult::Failed) break;
        // Another program may have come in before it, the moment the port opened.
        if (result == AcceptResult::Accepted && !IsOtherEndOf(accepted, own)) {
            Refuse(accepted, "the relay is not serving yet");
            accepted = kNoSocket;
        }
    }
    OwnerNaming naming = OwnerNaming::None;
    if (accepted != kNoSocket) {
        if (ownerLookup_(accepted) == PeerOwner::ThisProcess) {
            naming = OwnerNaming::AtOnce;
        } else {
            // Some systems (Wine) name a socket's owner only once it has sent.
            const char nothing = 0;
            if (SendAll(own, &nothing, 1) && waitFor(accepted) && ownerLookup_(accepted) == PeerOwner::ThisProcess)
                naming = OwnerNaming::OnceSent;
        }
        CloseSocket(accepted);
    }
    CloseExcluded(own);
    return naming;
}

void TProxy::Listen() {
    int retryMs = kAcceptRetryFirstMs;
    std::vector<SocketWait> waits;
    std::vector<SocketHandle> spoken;
    for (;;) {
        DropUnheard(std::chrono::steady_clock::now());
        waits.assign(1 + unnamed_.size(), SocketWait{});
        waits[0].socket = listener_;
        for (std::size_t i = 0; i < unnamed_.size(); ++i) waits[i + 1].socket = unnamed_[i].local;
        for (SocketWait& wait : waits) wait.read = true;
        const WaitResult waited =
            WaitSockets(waits.data(), waits.size(), *stop_, MsToNextSilence(std::chrono::steady_clock::now()));
        if (waited == WaitResult::Stopped) {
            DropAllUnnamed("the relay stops");
            return;
        }
        if (waited == WaitResult::TimedOut) continue;
        if (waited == WaitResult::Ready) {
            // Hearing one may close the others, so the handles are taken first.
            spoken.clear();
            for (std::size_t i = 1; i < waits.size(); ++i)
                if (waits[i].readable) spoken.push_back(waits[i].socket);
            for (SocketHandle local : spoken) Hear(local);
            if (!waits[0].readable) continue;
        }
        SocketHandle local = kNoSocket;
        const AcceptResult accepted = waited == WaitResult::Ready ? AcceptNow(listener_, local) : AcceptResult::Failed;
        if (accepted == AcceptResult::Accepted) {
            retryMs = kAcceptRetryFirstMs;
            Admit(local);
            continue;
        }
        if (accepted == AcceptResult::NoneWaiting) continue;
        // Out of handles or memory for a while: the relay stays for the
        // control, which connects again, and only a stop ends it.
        Log("Accepting a connection failed: " + LastSocketError());
        if (WaitSockets(nullptr, 0, *stop_, retryMs) == WaitResult::Stopped) {
            DropAllUnnamed("the relay stops");
            return;
        }
        retryMs = std::min(retryMs * 2, kAcceptRetryMostMs);
    }
}

void TProxy::Refuse(SocketHandle local, const std::string& why) {
    Log("Connection refused: " + why);
    CloseExcluded(local);
}

void TProxy::Admit(SocketHandle local) {
    // The control's own calls count the session's bytes; the relay carries
    // them a second time and must not be counted again.
    ExcludeSocketFromTraffic(static_cast<std::uintptr_t>(local));
    // Any program of the machine can connect here; the path would go out
    // with this user's proxy credentials.
    switch (ownerLookup_(local)) {
    case PeerOwner::ThisProcess:
        StartOwn(local);
        return;
    case PeerOwner::OtherProcess:
        Refuse(local, "it comes from another process");
        return;
    case PeerOwner::Unknown:
        if (naming_ == OwnerNaming::AtOnce) Refuse(local, "the system names this process's connections, not this one");
        else Hold(local);
        return;
    }
}

void TProxy::StartOwn(SocketHandle local) {
    // The control's connection: nothing else is taken for it any more.
    if (EndAttempt()) DropAllUnnamed("the control's own connection came");
    Start(local);
}

void TProxy::Hold(SocketHandle local) {
    unsigned round = 0;
    if (!ExpectedRound(round)) {
        Refuse(local, "the control is not connecting and the owner is unknown");
        return;
    }
    if (unnamed_.size() >= static_cast<std::size_t>(kRelayMaxUnnamed)) {
        Refuse(unnamed_.front().local, "newer connections came while it stayed silent");
        unnamed_.erase(unnamed_.begin());
    }
    SetNonBlocking(local);
    unnamed_.push_back({local, std::chrono::steady_clock::now() + std::chrono::milliseconds(kRelayFirstBytesMs), round});
}

void TProxy::Hear(SocketHandle local) {
    const auto held = std::find_if(unnamed_.begin(), unnamed_.end(), [local](const Unnamed& u) { return u.local == local; });
    if (held == unnamed_.end()) return;  // closed meanwhile for another that spoke
    const unsigned round = held->round;
    char first;
    const long n = PeekNow(local, &first, 1);
    if (n == kWouldBlock) return;
    unnamed_.erase(held);
    if (n <= 0) {
        Refuse(local, "it ended without sending");
        return;
    }
    // A process that has sent on its socket is named where the system names
    // any; still unknown, it is taken for the control, which sends first,
    // only where the system names none of this process's connections.
    switch (ownerLookup_(local)) {
    case PeerOwner::ThisProcess:
        StartOwn(local);
        return;
    case PeerOwner::OtherProcess:
        Refuse(local, "it comes from another process");
        return;
    case PeerOwner::Unknown:
        if (naming_ != OwnerNaming::None) {
            Refuse(local, "the system names this process's connections, not this one");
            return;
        }
        break;
    }
    if (!TakeExpected(round)) {
        Refuse(local, "the control's attempt is over");
        return;
    }
    DropAllUnnamed("another connection of the control's attempt spoke first");
    Start(local);
}

void TProxy::DropUnheard(std::chrono::steady_clock::time_point now) {
    unsigned round = 0;
    const bool expected = ExpectedRound(round);
    std::erase_if(unnamed_, [&](const Unnamed& u) {
        const char* why = u.silentUntil <= now                 ? "it sent nothing within the wait"
                          : !expected || u.round != round ? "the control's attempt is over"
                                                              : nullptr;
        if (why) Refuse(u.local, why);
        return why != nullptr;
    });
}

void TProxy::DropAllUnnamed(const std::string& why) {
    for (const Unnamed& u : unnamed_) Refuse(u.local, why);
    unnamed_.clear();
}

int TProxy::MsToNextSilence(std::chrono::steady_clock::time_point now) const {
    if (unnamed_.empty()) return -1;
    // Held in the order they came: the first falls silent first.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(unnamed_.front().silentUntil - now).count();
    // Rounded up, so that the wait does not end just short of the time.
    return static_cast<int>(std::max<long long>(left + 1, 0));
}

void TProxy::Start(SocketHandle local) {
    if (ReapFinished() >= kRelayMaxConnections) {
        Refuse(local, "too many connections at once");
        return;
    }
    std::lock_guard<std::mutex> lock(connectionsLock_);
    Connection& connection = connections_.emplace_back();
    connection.local = local;
    try {
        connection.thread = std::thread([this, &connection] { Serve(connection); });
    } catch (const std::exception& e) {
        connections_.pop_back();
        Refuse(local, std::string("its thread cannot start: ") + e.what());
    }
}

void TProxy::Serve(Connection& connection) {
    const SocketHandle local = connection.local;
    HttpProxySettings proxy;
    std::string host;
    std::int32_t port = 0;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        proxy = ProxySettingsFor(settings_, {});
        host = targetHost_;
        port = targetPort_;
    }
    CurlTunnel tunnel;
    // The handshake with the proxy is the relay's traffic, not the session's,
    // from its first byte.
    tunnel.SetSocketWatch({[](SocketHandle s) { ExcludeSocketFromTraffic(static_cast<std::uintptr_t>(s)); },
                           [](SocketHandle s) { IncludeSocketInTraffic(static_cast<std::uintptr_t>(s)); }});
    if (!tunnel.Open(proxy, host, port, CurlTunnel::DefaultConnectTimeoutMs, &stopping_)) {
        CloseExcluded(local);
        if (!stopping_) {
            // The control would only see its connection drop, for which it
            // shows nothing; the form is told so that the user learns why.
            Log("The path to the server could not be opened: " + tunnel.Answer());
            ReportFailure(tunnel.Answer());
        }
        connection.done = true;
        return;
    }
    SetNonBlocking(local);
    SetNonBlocking(tunnel.Socket());
    SetNoDelay(local);
    Pump(local, tunnel.Socket());
    CloseExcluded(local);
    connection.done = true;
}

void TProxy::Pump(SocketHandle local, SocketHandle outgoing) {
    Direction up{local, outgoing};
    Direction down{outgoing, local};
    Direction* const both[] = {&up, &down};
    for (;;) {
        // Either end closing closes the connection, once what it sent last
        // has gone on.
        for (const Direction* d : both)
            if (d->ended && d->Empty()) return;
        SocketWait waits[2];
        waits[0].socket = local;
        waits[1].socket = outgoing;
        auto wait = [&waits, local](SocketHandle s) -> SocketWait& { return s == local ? waits[0] : waits[1]; };
        for (const Direction* d : both) {
            if (!d->Empty()) wait(d->to).write = true;
            else if (!d->ended) wait(d->from).read = true;
        }
        // Only the stop, or a broken wait, ends it otherwise.
        if (WaitSockets(waits, 2, *stop_) != WaitResult::Ready) return;
        for (Direction* d : both) {
            bool fresh = false;
            if (d->Empty() && !d->ended && wait(d->from).readable) {
                const long n = ReceiveNow(d->from, d->buffer.data(), d->buffer.size());
                if (n == 0) d->ended = true;
                else if (n > 0) d->start = 0, d->end = static_cast<std::size_t>(n), fresh = true;
                else if (n != kWouldBlock) return;
            }
            // Fresh bytes are offered at once: the session's input must not
            // wait for another turn.
            if (!d->Empty() && (fresh || wait(d->to).writable)) {
                const long n = SendNow(d->to, d->buffer.data() + d->start, d->end - d->start);
                if (n > 0) d->start += static_cast<std::size_t>(n);
                else if (n != kWouldBlock) return;
            }
        }
    }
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

int TProxy::ReapFinished() {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    int live = 0;
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++live;
            ++it;
        }
    }
    return live;
}

void TProxy::StopAll() {
    if (listener_ == kNoSocket) return;
    stopping_ = true;
    // Every thread of the relay waits on its sockets together with this.
    stop_->Set();
    if (acceptThread_.joinable()) acceptThread_.join();
    // Not under connectionsLock_: nothing adds connections any more.
    for (Connection& connection : connections_)
        if (connection.thread.joinable()) connection.thread.join();
    connections_.clear();
    CloseSocket(listener_);
    listener_ = kNoSocket;
    localPort_ = 0;
    stop_.reset();
    stopping_ = false;
    EndConnecting();
}

void TProxy::ApplyHttpProxy(const TProxySet& settings) {
    auto client = std::make_unique<HttpClient>();
    client->SetUserAgent(FarmUserAgent);
    client->SetConnectTimeoutMs(FarmConnectTimeoutMs);
    client->SetProxy(ProxySettingsFor(settings, browserProxy_));
    webClient_ = std::move(client);
}
