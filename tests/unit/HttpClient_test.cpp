/*
 * Tests, on non-Windows builds only, that HttpClient refuses an answer body longer than
 * SetMaxBodyBytes, whether the answer announces its length or ends only when the connection
 * closes. Each case starts its own one-shot loopback server on a port the system picks, sends one
 * Get, and checks the result, the output string and LastError.
 */
#include "HttpClient.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// A loopback server that answers one request with the given bytes and closes.
class OneAnswerServer {
public:
    explicit OneAnswerServer(std::string answer) : answer_(std::move(answer)) {
        // The zeroed address has port 0, so bind lets the system choose a free port, which
        // getsockname then reads back; if any step fails, no thread starts and port_ stays 0.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneAnswerServer() {
        // Shutting down the listener lets a Serve still blocked in accept return, so the join
        // below can finish even if no request arrived.
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    OneAnswerServer(const OneAnswerServer&) = delete;
    OneAnswerServer& operator=(const OneAnswerServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reply"; }

private:
    void Serve() {
        const int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        std::string request;
        char buffer[4096];
        // Only the request head up to the blank line is read before answering.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
        }
        for (size_t sent = 0; sent < answer_.size();) {
            // MSG_NOSIGNAL turns a write to a client that has already closed into an error return
            // instead of a SIGPIPE that would end the test program.
            const ssize_t put = send(peer, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<size_t>(put);
        }
        close(peer);
    }

    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Without Content-Length, Connection: close means the body ends only when the server closes the
// socket.
std::string Answer(const std::string& body, bool announceLength) {
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (announceLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

}  // namespace

// An answer is taken up to the bound and fails the request beyond it, both
// when it announces its length and when only the closed connection ends it.
TEST(HttpClient, AnswerLongerThanTheBoundFailsTheRequest) {
    struct Case {
        std::size_t bodySize;
        bool announceLength;
        bool accepted;
    } const cases[] = {
        {1000, true, true}, {1000, false, true}, {1001, true, false}, {1001, false, false}, {300000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bodySize << (c.announceLength ? " announced" : " until closed"));
        const std::string body(c.bodySize, 'r');
        OneAnswerServer server(Answer(body, c.announceLength));
        HttpClient http;
        http.SetMaxBodyBytes(1000);
        // A failed Get must leave the output as it was, so "keep" is checked afterwards.
        std::string received = "keep";
        EXPECT_EQ(http.Get(server.Url(), received), c.accepted) << http.LastError();
        EXPECT_EQ(received, c.accepted ? body : "keep");
        EXPECT_EQ(http.LastError().find("longer than 1000 bytes") != std::string::npos, !c.accepted)
            << http.LastError();
    }
}
#endif
