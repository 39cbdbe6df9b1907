// KelClient's local relay: the Remote Desktop control cannot reach its server
// through a web or SOCKS proxy, so it connects to 127.0.0.1 on a port the
// relay found free, and the relay opens the path to the server through the
// farm's proxy and copies the bytes both ways. Each local connection gets a
// path of its own; the two are copied and closed together, so a control that
// reconnects gets a fresh path. The same class prepares the web client with
// which KelClient fetches a launch address through the farm's proxy.
//
// Any program on the machine can connect to a loopback port, and the path
// goes out with this user's proxy credentials: the relay serves only
// connections that KelClient's own process opened (see SetOwnerLookup and
// ExpectConnection).
#pragma once

#include "ClientDefine.h"
#include "HttpClient.h"
#include "TcpSocket.h"
#include "UnitProxyClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr int kRelayFirstPort = 5890;
inline constexpr int kRelayLastPort = 65535;
// The control keeps one connection, and a second one while it reconnects.
inline constexpr int kRelayMaxConnections = 4;
// How long a connection whose owner the system cannot name yet may take to
// send its first bytes; the control sends first, so one that stays silent
// this long is closed.
inline constexpr int kRelayFirstBytesMs = 3000;
// Connections of unknown owner held at once while the control connects; a
// newer one pushes out the oldest, so that silent connections cannot keep
// the control's own out.
inline constexpr int kRelayMaxUnnamed = 16;

// A listening socket on the first port from first to last that can be bound
// on 127.0.0.1, and its port; kNoSocket and 0 when none can.
struct FreePort {
    SocketHandle socket = kNoSocket;
    int port = 0;
};
FreePort FindFreePort(int first = kRelayFirstPort, int last = kRelayLastPort);

class TProxy {
public:
    // answer: the proxy's status line, or why the path could not be opened.
    using PathFailedHandler = std::function<void(const std::string& answer)>;
    using OwnerLookup = std::function<PeerOwner(SocketHandle accepted)>;

    // browserProxy answers proxy type 1.
    explicit TProxy(BrowserProxySource browserProxy = SystemBrowserProxy());
    ~TProxy();  // stops listening, ends every connection and waits for its threads
    TProxy(const TProxy&) = delete;
    TProxy& operator=(const TProxy&) = delete;

    void SetProxySettings(const TProxySet& settings);
    void SetTargetHost(const std::string& host);
    void SetTargetPort(std::int32_t port);
    // Called on a relay thread, at most once, when the path of a connection
    // the relay serves cannot be opened; the local connection is closed by then.
    void SetOnPathFailed(PathFailedHandler handler);
    // True starts listening (proxy type 1 is resolved now); throws
    // std::runtime_error when no port from 5890 to 65535 is free or the
    // relay's threads cannot start. False stops listening and ends the
    // connections.
    void SetActive(bool value);
    bool Active() const { return listener_ != kNoSocket; }
    // 0 while not listening.
    int LocalPort() const { return localPort_; }
    // The transport the outgoing paths take, after proxy type 1 is resolved.
    HttpProxySettings OutgoingProxy() const;

    // The control is about to connect, or to reconnect; a new call starts a
    // new attempt. When it starts listening, the relay asks the system with
    // a connection of its own whether it names this process's connections:
    // at once (a connection it cannot name is another program's and is
    // closed at once), only once they have sent (Wine; such connections are
    // held while the control connects, and one still unnamed once it has
    // sent is closed), or not at all. Only in the last case is the first
    // held connection that sends, not named another process's, taken for
    // the control. One that sends nothing within kRelayFirstBytesMs is
    // closed. The attempt ends as soon as one of its connections is served,
    // and the others held for it are closed.
    void ExpectConnection();
    // The control has connected or given up: nothing more is expected.
    void EndConnecting();

    // The first free port is searched from here (tests use a range of their own).
    void SetFirstPort(int port) { firstPort_ = port; }
    // Who holds the other end of an accepted connection; the system's table
    // of connections unless a test says otherwise. Set before SetActive.
    void SetOwnerLookup(OwnerLookup lookup) { ownerLookup_ = std::move(lookup); }

    // Replaces the web client by a fresh one (user agent "PEVClient/2.1",
    // connect time-out 3000 ms) that goes through the settings' proxy.
    void ApplyHttpProxy(const TProxySet& settings);
    HttpClient& WebClient() { return *webClient_; }

private:
    struct Connection {
        std::thread thread;
        SocketHandle local = kNoSocket;
        std::atomic<bool> done{false};
    };
    // A connection whose owner the system could not name, held by the
    // accepting thread until it speaks.
    struct Unnamed {
        SocketHandle local = kNoSocket;
        std::chrono::steady_clock::time_point silentUntil;
        unsigned round = 0;  // the control's attempt it came in
    };

    enum class OwnerNaming { AtOnce, OnceSent, None };
    OwnerNaming HowTheSystemNamesOwnConnections();
    void Listen();
    void Admit(SocketHandle local);
    void StartOwn(SocketHandle local);
    void Hold(SocketHandle local);
    void Hear(SocketHandle local);
    void DropUnheard(std::chrono::steady_clock::time_point now);
    void DropAllUnnamed(const std::string& why);
    int MsToNextSilence(std::chrono::steady_clock::time_point now) const;
    void Start(SocketHandle local);
    void Serve(Connection& connection);
    void Pump(SocketHandle local, SocketHandle outgoing);
    void Refuse(SocketHandle local, const std::string& why);
    bool ExpectedRound(unsigned& round);
    bool TakeExpected(unsigned round);
    bool EndAttempt();
    void StopAll();
    int ReapFinished();
    void ReportFailure(const std::string& answer);

    BrowserProxySource browserProxy_;
    std::unique_ptr<HttpClient> webClient_;
    SocketLibrary sockets_;
    OwnerLookup ownerLookup_ = LoopbackPeerOwner;

    mutable std::mutex settingsLock_;
    TProxySet settings_;
    std::string targetHost_;
    std::int32_t targetPort_ = 0;
    PathFailedHandler onPathFailed_;
    std::atomic<bool> failureReported_{false};

    std::mutex expectLock_;
    bool expected_ = false;
    unsigned expectRound_ = 0;  // one more at every start or end of an attempt

    // How the system named the relay's own connection to itself; set before
    // the accepting thread starts.
    OwnerNaming naming_ = OwnerNaming::None;

    int firstPort_ = kRelayFirstPort;
    SocketHandle listener_ = kNoSocket;
    int localPort_ = 0;
    std::thread acceptThread_;
    std::unique_ptr<SocketStop> stop_;
    // For the path's handshake, which libcurl runs and asks about.
    std::atomic<bool> stopping_{false};
    std::mutex connectionsLock_;
    std::list<Connection> connections_;
    std::vector<Unnamed> unnamed_;  // the accepting thread's alone
};
