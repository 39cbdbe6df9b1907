// An HTTP proxy of the test's own, for the faults that the packaged servers
// do not show at will: one that drops the request, one that never answers,
// one that forbids it, one that asks for credentials again and again whatever it is given, and one
// whose tunnels break in the middle of a session as if it had been killed.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "TcpSocket.h"

class FaultyProxy {
public:
    enum class Mode {
        CloseAtOnce,     // reads the request and closes without a word
        Silent,          // reads the request and never answers
        Forbid,          // 403
        AlwaysAuth,      // 407 to every request, on the same connection
        AlwaysAuthClose, // 407 to every request, then closes the connection
        Tunnel,          // opens CONNECT tunnels to loopback ports until BreakTunnels
    };

    explicit FaultyProxy(Mode mode) : mode_(mode) {
        listener_ = ListenLoopback(0);
        port_ = listener_ == kNoSocket ? 0 : LocalPortOf(listener_);
        if (port_) acceptThread_ = std::thread([this] { Accept(); });
    }

    ~FaultyProxy() {
        Stop();
        // Nothing adds threads once the accepting one has ended; theirs take
        // the lock on their way out.
        for (std::thread& t : threads_) t.join();
    }

    FaultyProxy(const FaultyProxy&) = delete;
    FaultyProxy& operator=(const FaultyProxy&) = delete;

    int Port() const { return port_; }
    // Request heads read, and those among them that carried credentials.
    int Requests() const { return requests_; }
    int WithCredentials() const { return withCredentials_; }

    // As if the proxy were killed: it stops listening and every open tunnel
    // breaks off in both directions.
    void BreakTunnels() { Stop(); }

private:
    void Stop() {
        if (stopping_.exchange(true)) return;
        // Shutting a listener down does not wake its accept everywhere; a
        // connection of our own does.
        const SocketHandle wake = ConnectLoopback(port_);
        ShutdownSocket(listener_);
        if (acceptThread_.joinable()) acceptThread_.join();
        CloseSocket(wake);
        CloseSocket(listener_);
        std::lock_guard<std::mutex> lock(lock_);
        for (SocketHandle s : open_) ShutdownSocket(s);
    }

    void Accept() {
        for (;;) {
            const SocketHandle client = AcceptConnection(listener_);
            if (client == kNoSocket) return;
            std::lock_guard<std::mutex> lock(lock_);
            if (stopping_) {
                CloseSocket(client);
                return;
            }
            open_.push_back(client);
            threads_.emplace_back([this, client] { Serve(client); });
        }
    }

    // The request head up to its empty line; empty when the peer went.
    static std::string ReadHead(SocketHandle s) {
        std::string head;
        char c;
        while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
            if (ReceiveSome(s, &c, 1) != 1) return {};
            head += c;
        }
        return head;
    }

    static bool Answer(SocketHandle s, const std::string& text) { return SendAll(s, text.data(), text.size()); }

    void Serve(SocketHandle client) {
        for (std::string head; !(head = ReadHead(client)).empty();) {
            ++requests_;
            if (head.find("\r\nProxy-Authorization:") != std::string::npos ||
                head.find("\r\nProxy-authorization:") != std::string::npos)
                ++withCredentials_;
            const std::string challenge =
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"kel\"\r\n"
                "Content-Length: 0\r\n";
            if (mode_ == Mode::AlwaysAuth) {
                if (!Answer(client, challenge + "\r\n")) break;
                continue;
            }
            if (mode_ == Mode::Silent) {
                // Until the peer goes or the proxy stops.
                char c;
                while (ReceiveSome(client, &c, 1) == 1) {
                }
            }
            if (mode_ == Mode::AlwaysAuthClose) Answer(client, challenge + "Proxy-Connection: close\r\n\r\n");
            if (mode_ == Mode::Forbid) Answer(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            if (mode_ == Mode::Tunnel) Tunnel(client, head);
            break;
        }
        Forget(client);
    }

    // "CONNECT host:port": only loopback targets, which is all a test has.
    void Tunnel(SocketHandle client, const std::string& head) {
        const std::size_t colon = head.find(':');
        const std::size_t blank = head.find(' ', colon == std::string::npos ? 0 : colon);
        if (head.rfind("CONNECT ", 0) != 0 || colon == std::string::npos || blank == std::string::npos) return;
        const SocketHandle server = ConnectLoopback(std::stoi(head.substr(colon + 1, blank - colon - 1)));
        if (server == kNoSocket) {
            Answer(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            open_.push_back(server);
            if (stopping_) ShutdownSocket(server);
        }
        if (Answer(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
            std::thread back([&] { Copy(server, client); });
            Copy(client, server);
            back.join();
        }
        Forget(server);
    }

    // Until either side ends; then both ends are shut down.
    static void Copy(SocketHandle from, SocketHandle to) {
        char buffer[16384];
        for (long n; (n = ReceiveSome(from, buffer, sizeof buffer)) > 0;)
            if (!SendAll(to, buffer, static_cast<std::size_t>(n))) break;
        ShutdownSocket(from);
        ShutdownSocket(to);
    }

    void Forget(SocketHandle s) {
        std::lock_guard<std::mutex> lock(lock_);
        open_.remove(s);
        CloseSocket(s);
    }

    SocketLibrary sockets_;
    Mode mode_;
    SocketHandle listener_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> withCredentials_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    std::list<SocketHandle> open_;
    std::list<std::thread> threads_;
};
