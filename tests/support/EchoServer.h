// A TCP echo server on a free loopback port: every connection gets back what
// it sends. The relay's tests and its benchmark use it as the far end.
#pragma once

#include "TcpSocket.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class EchoServer {
public:
    // The listener is opened before port_ is read, because the members are declared in that order.
    // When listening fails, port_ stays 0 and no accepter thread starts, so Port() of 0 tells a
    // test there is no server.
    EchoServer() : listener_(ListenLoopback(0)), port_(listener_ == kNoSocket ? 0 : LocalPortOf(listener_)) {
        if (listener_ != kNoSocket) accepter_ = std::thread([this] { Accept(); });
    }
    ~EchoServer() {
        // stop_ is set before the wake-up connection is made, so the accepter sees it on its next
        // accept and returns instead of serving that connection.
        stop_ = true;
        if (listener_ != kNoSocket) {
            // The accepter may be blocked in AcceptConnection. A connection to our own port,
            // together with the shutdown of the listener, makes that call return, so join does not
            // hang.
            const SocketHandle wake = ConnectLoopback(port_);
            ShutdownSocket(listener_);
            accepter_.join();
            CloseSocket(wake);
            CloseSocket(listener_);
        }
        // By now the accepter has been joined, so the lists no longer grow. Shutting each
        // connection down makes its thread's ReceiveSome return, so every join below ends. The
        // sockets are closed only after their threads are gone.
        std::lock_guard<std::mutex> lock(lock_);
        for (SocketHandle s : sockets_) ShutdownSocket(s);
        for (std::thread& t : threads_) t.join();
        for (SocketHandle s : sockets_) CloseSocket(s);
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int Port() const { return port_; }
    int Accepted() const { return accepted_; }

private:
    void Accept() {
        for (;;) {
            const SocketHandle s = AcceptConnection(listener_);
            // After stop_ is set, the accepted socket is the destructor's wake-up connection, and
            // it is closed here rather than echoed.
            if (s == kNoSocket || stop_) {
                CloseSocket(s);
                return;
            }
            ++accepted_;
            SetNoDelay(s);
            std::lock_guard<std::mutex> lock(lock_);
            sockets_.push_back(s);
            threads_.emplace_back([s] {
                std::vector<char> buffer(64 * 1024);
                // The echo stops when the peer closes (0), on a receive error (negative), or when
                // a send fails. The shutdown then tells the peer the echo is over, but the socket
                // stays open until the destructor.
                for (long n; (n = ReceiveSome(s, buffer.data(), buffer.size())) > 0;)
                    if (!SendAll(s, buffer.data(), static_cast<std::size_t>(n))) break;
                ShutdownSocket(s);
            });
        }
    }

    SocketHandle listener_;
    int port_;
    std::thread accepter_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex lock_;
    std::list<SocketHandle> sockets_;
    std::list<std::thread> threads_;
};
