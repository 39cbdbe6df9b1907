// KelClient's local relay: the Remote Desktop control cannot reach its server
// through a web or SOCKS proxy, so it connects to 127.0.0.1 on a port the
// relay found free, and the relay opens the path to the server through the
// farm's proxy and copies the bytes both ways. Each local connection gets a
// path of its own; the two are copied and closed together, so a control that
// reconnects gets a fresh path. The same class prepares the web client with
// which KelClient fetches a launch address through the farm's proxy.
#pragma once

#include "ClientDefine.h"
#include "HttpClient.h"
#include "TcpSocket.h"
#include "UnitProxyClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

inline constexpr int kRelayFirstPort = 5890;
inline constexpr int kRelayLastPort = 65535;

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

    // browserProxy answers proxy type 1.
    explicit TProxy(BrowserProxySource browserProxy = SystemBrowserProxy());
    ~TProxy();  // stops listening, ends every connection and waits for its threads
    TProxy(const TProxy&) = delete;
    TProxy& operator=(const TProxy&) = delete;

    void SetProxySettings(const TProxySet& settings);
    void SetTargetHost(const std::string& host);
    void SetTargetPort(std::int32_t port);
    // Called on a relay thread, at most once, when a path cannot be opened;
    // the local connection is closed by then.
    void SetOnPathFailed(PathFailedHandler handler);
    // True starts listening (proxy type 1 is resolved now); throws
    // std::runtime_error when no port from 5890 to 65535 is free. False stops
    // listening and ends the connections.
    void SetActive(bool value);
    bool Active() const { return listener_ != kNoSocket; }
    // 0 while not listening.
    int LocalPort() const { return localPort_; }
    // The transport the outgoing paths take, after proxy type 1 is resolved.
    HttpProxySettings OutgoingProxy() const;

    // The first free port is searched from here (tests use a range of their own).
    void SetFirstPort(int port) { firstPort_ = port; }

    // Replaces the web client by a fresh one (user agent "PEVClient/2.1",
    // connect time-out 3000 ms) that goes through the settings' proxy.
    void ApplyHttpProxy(const TProxySet& settings);
    HttpClient& WebClient() { return *webClient_; }

private:
    struct Connection {
        std::thread thread;
        std::mutex lock;  // guards the two sockets against a stop from another thread
        SocketHandle local = kNoSocket;
        SocketHandle outgoing = kNoSocket;
        std::atomic<bool> done{false};
    };

    void Listen();
    void Serve(Connection& connection);
    void StopAll();
    void ReapFinished();
    void ReportFailure(const std::string& answer);

    BrowserProxySource browserProxy_;
    std::unique_ptr<HttpClient> webClient_;
    SocketLibrary sockets_;

    mutable std::mutex settingsLock_;
    TProxySet settings_;
    std::string targetHost_;
    std::int32_t targetPort_ = 0;
    PathFailedHandler onPathFailed_;
    std::atomic<bool> failureReported_{false};

    int firstPort_ = kRelayFirstPort;
    SocketHandle listener_ = kNoSocket;
    int localPort_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::mutex connectionsLock_;
    std::list<Connection> connections_;
};
