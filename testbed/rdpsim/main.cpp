// kelrdpsim: the remote-desktop server that the stand-in Remote Desktop
// control connects to in the tests and the demo. It runs on the build host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestbedArgs.h"
#include "SimSession.h"
#include "SimText.h"

namespace {

std::atomic<bool> g_stop{false};

void OnStopSignal(int) { g_stop.store(true); }

struct Options {
    int port = -1;
    std::string bind = "127.0.0.1";
    std::string script;
    std::string record;
    std::string users;
    // Every connection a session of its own at once, as a real server
    // serves its users; otherwise one after another.
    bool sideBySide = false;
};

bool ParseArgs(int argc, char** argv, Options& opt) {
    std::map<std::string, std::string> args;
    if (!ReadNamedArgs(argc, argv, {"--port", "--bind", "--script", "--record", "--users", "--sessions"}, args))
        return false;
    if (args.count("--port") && !ParsePortArg(args["--port"], opt.port)) return false;
    if (args.count("--bind")) opt.bind = args["--bind"];
    opt.script = args["--script"];
    opt.record = args["--record"];
    opt.users = args["--users"];
    if (args.count("--sessions")) {
        const std::string& sessions = args["--sessions"];
        if (sessions != "side-by-side" && sessions != "one-at-a-time") return false;
        opt.sideBySide = sessions == "side-by-side";
    }
    return opt.port >= 0 && !opt.script.empty() && !opt.record.empty();
}

class SocketConnection : public SimConnection {
public:
    explicit SocketConnection(int fd) : fd_(fd) {}
    ~SocketConnection() override {
        if (fd_ >= 0) close(fd_);
    }
    int Release() { return std::exchange(fd_, -1); }

    bool Send(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    ReadResult Read(std::string& bytes, int timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r == 0 || (r < 0 && errno == EINTR)) return ReadResult::Timeout;
        if (r < 0) return ReadResult::Closed;
        char buf[16384];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) return ReadResult::Timeout;
        if (n <= 0) return ReadResult::Closed;
        bytes.assign(buf, static_cast<std::size_t>(n));
        return ReadResult::Data;
    }

private:
    int fd_;
};

int Listen(const Options& opt, int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opt.port));
    if (inet_pton(AF_INET, opt.bind.c_str(), &addr.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Plays one accepted connection with the script as the file holds it now
// (a script that cannot be loaded costs the connection, which gets no
// frame). True when the session gave way with the connection left open.
bool PlayConnection(SimConnection& connection, int number, const std::string& scriptPath, SimRecorder& recorder,
                    SimSettings settings) {
    std::vector<ScriptStep> script;
    std::string error;
    if (!LoadScript(scriptPath, script, error)) {
        // Playing a half-written or broken script would hide the mistake.
        recorder.Line("connection", {std::to_string(number)});
        recorder.Line("error", {"script:", EscapeToken(error)});
        recorder.Line("end", {std::to_string(number)});
        return false;
    }
    settings.script = &script;
    SimSession session(connection, recorder, settings);
    session.Run(number);
    return session.GivenUp();
}

// The sessions played side by side, one thread each.
class SideBySide {
public:
    ~SideBySide() { JoinAll(); }

    void Start(int fd, int number, const std::string& scriptPath, const SimRecorder& recorder,
               const SimSettings& settings) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        SimRecorder tagged = recorder.ForConnection(number);
        running_.push_back({std::thread([fd, number, scriptPath, tagged, settings, done]() mutable {
                                SocketConnection connection(fd);
                                PlayConnection(connection, number, scriptPath, tagged, settings);
                                done->store(true);
                            }),
                            done});
    }
    // Joins the threads whose session has ended.
    void Reap() {
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The sessions see the stop request within a read slice.
    void JoinAll() {
        for (Running& r : running_) r.thread.join();
        running_.clear();
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Running> running_;
};

// Closes the given-up connections whose client has left after all; what
// they still send is dropped.
void CloseEndedConnections(std::vector<int>& given) {
    for (auto it = given.begin(); it != given.end();) {
        pollfd p{*it, POLLIN, 0};
        char scratch[4096];
        if (poll(&p, 1, 0) > 0 && recv(*it, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) {
            close(*it);
            it = given.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: kelrdpsim --port N --script FILE --record FILE [--users FILE] "
                     "[--bind ADDRESS] [--sessions one-at-a-time|side-by-side]\n");
        return 2;
    }
    // Loaded here only to refuse a broken script at once; each connection
    // reads the file anew, so that a test can change it between sessions.
    std::vector<ScriptStep> script;
    std::vector<SimUser> users;
    std::string error;
    if (!LoadScript(opt.script, script, error) ||
        (!opt.users.empty() && !LoadUsers(opt.users, users, error))) {
        std::fprintf(stderr, "kelrdpsim: %s\n", error.c_str());
        return 1;
    }
    std::ofstream record(opt.record, std::ios::binary | std::ios::trunc);
    if (!record) {
        std::fprintf(stderr, "kelrdpsim: cannot write %s\n", opt.record.c_str());
        return 1;
    }

    // No SA_RESTART: a signal must wake the blocking poll.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    int port = 0;
    int listener = Listen(opt, port);
    if (listener < 0) {
        std::fprintf(stderr, "kelrdpsim: cannot listen on %s:%d: %s\n", opt.bind.c_str(),
                     opt.port, std::strerror(errno));
        return 1;
    }
    std::printf("listening on %d\n", port);
    std::fflush(stdout);

    SimRecorder recorder(record);
    SimSettings settings;
    settings.users = opt.users.empty() ? nullptr : &users;
    settings.stop = &g_stop;
    SimSettings oneAtATime = settings;
    oneAtATime.otherWaiting = [listener] {
        pollfd p{listener, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };
    SideBySide sideBySide;
    // Connections given up while their client may still hold them: closing
    // one would tell a client that is only quiet that its server went away.
    std::vector<int> given;
    int connections = 0;
    while (!g_stop.load()) {
        CloseEndedConnections(given);
        sideBySide.Reap();
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        ++connections;
        if (opt.sideBySide) {
            sideBySide.Start(fd, connections, opt.script, recorder, settings);
            continue;
        }
        SocketConnection connection(fd);
        if (PlayConnection(connection, connections, opt.script, recorder, oneAtATime))
            given.push_back(connection.Release());
    }
    sideBySide.JoinAll();
    for (int fd : given) close(fd);
    close(listener);
    recorder.Line("stopped");
    return 0;
}
