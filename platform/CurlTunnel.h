// A TCP path to a server opened by libcurl, directly or through the farm's
// proxy (an HTTP CONNECT tunnel, SOCKS4, SOCKS4A or SOCKS5), after which the
// caller reads and writes the plain socket. The proxies' handshakes are
// libcurl's; nothing here speaks them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "HttpClient.h"
#include "TcpSocket.h"

class CurlTunnel {
public:
    static constexpr long DefaultConnectTimeoutMs = 20000;

    CurlTunnel();
    ~CurlTunnel();  // closes the socket
    CurlTunnel(const CurlTunnel&) = delete;
    CurlTunnel& operator=(const CurlTunnel&) = delete;

    // Told of every socket the path opens before it connects, and of each
    // one before it is closed, so that the caller can tell those sockets
    // from others from their first byte to their last. Set before Open.
    struct SocketWatch {
        std::function<void(SocketHandle)> opened;
        std::function<void(SocketHandle)> closing;
    };
    void SetSocketWatch(SocketWatch watch) { watch_ = std::move(watch); }

    // Opens the path to host:port; blocks until it stands, fails, the time-out
    // passes or cancel turns true. A CONNECT counts as opened only when the
    // proxy answered with a well-formed 2xx status line; an HTTP proxy without
    // a host is no path at all. On false Answer() tells why.
    bool Open(const HttpProxySettings& proxy, const std::string& host, int port,
              long connectTimeoutMs = DefaultConnectTimeoutMs, const std::atomic<bool>* cancel = nullptr);

    // The opened socket, in blocking mode; kNoSocket before a successful Open.
    SocketHandle Socket() const { return socket_; }
    // The proxy's last status line when it gave one, else libcurl's reason.
    const std::string& Answer() const { return answer_; }

private:
    void* curl_ = nullptr;
    SocketHandle socket_ = kNoSocket;
    std::string answer_;
    SocketWatch watch_;
};

// True for a status line "HTTP/<digit>.<digit> <three digits>[ reason]"
// whose code is 2xx.
bool IsTunnelAccepted(std::string_view statusLine);
