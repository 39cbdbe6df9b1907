// The testbed's farm emulator (kelfarm) as a child process for one test: it
// starts on a free loopback port, and it is stopped and reaped with the
// object. Native builds only.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so that kelfarm inherits the test's environment.
extern char** environ;

class FarmEmulator {
public:
    // Waits at most startTimeoutMs for "listening on PORT"; Running() tells
    // whether that came, Error() why not.
    FarmEmulator(const std::string& exe, const std::string& definition, const std::string& log,
                 int startTimeoutMs = 10000)
        : log_(log) {
        // The pipe carries kelfarm's stdout to us, and that is where it reports its port.
        int out[2];
        if (pipe(out) != 0) {
            error_ = "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the write end becomes fd 1 and both original ends are closed. The child's
        // exit then closes its stdout, and our read sees end-of-file.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        // Port 0 lets kelfarm pick a free port itself, which it then reports as "listening on
        // PORT".
        std::vector<std::string> args = {exe, "--port", "0", "--definition", definition, "--log", log};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its copy of the write end. Otherwise the pipe would never reach
        // end-of-file, and a kelfarm that died early would only be noticed at the time-out.
        close(out[1]);
        stdout_ = out[0];
        if (spawned != 0) {
            // With pid_ at -1, the destructor sends no signal to a process that never started.
            pid_ = -1;
            error_ = "cannot start " + exe;
            return;
        }
        ReadPort(startTimeoutMs);
    }

    ~FarmEmulator() {
        if (pid_ > 0) {
            // SIGTERM comes first, followed by up to 100 checks 50 ms apart (about 5 s). Only then
            // is SIGKILL sent, with a blocking waitpid so the child is always reaped.
            kill(pid_, SIGTERM);
            // A farm that ignores the request to stop must not outlive the test.
            for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (stdout_ >= 0) close(stdout_);
    }
    FarmEmulator(const FarmEmulator&) = delete;
    FarmEmulator& operator=(const FarmEmulator&) = delete;

    bool Running() const { return port_ > 0; }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }

    // Everything logged so far.
    std::string Log() const {
        std::ifstream in(log_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The request lines logged so far ("GET /... HTTP/1.1"), in order.
    std::vector<std::string> RequestLines() const {
        std::vector<std::string> lines;
        std::istringstream in(Log());
        // Only lines that begin with ">>> " count. For example ">>> GET /a HTTP/1.1" yields "GET
        // /a HTTP/1.1" after the 4-character prefix is cut.
        for (std::string line; std::getline(in, line);)
            if (line.rfind(">>> ", 0) == 0) lines.push_back(line.substr(4));
        return lines;
    }

private:
    void ReadPort(int timeoutMs) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Every read shares one deadline, so the whole wait for the first line is at most
        // timeoutMs, however the output arrives in pieces.
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{stdout_, POLLIN, 0};
            // An expired deadline, a poll time-out and a poll error all end the wait the same way.
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                error_ = "kelfarm did not report its port";
                return;
            }
            char buffer[64];
            const ssize_t got = read(stdout_, buffer, sizeof buffer);
            // A read of 0 means kelfarm closed its stdout, which usually means it exited before
            // printing its port.
            if (got <= 0) {
                error_ = "kelfarm ended before listening";
                return;
            }
            line.append(buffer, static_cast<size_t>(got));
        }
        // The text must start with "listening on " followed by a positive number; "listening on
        // 41234\n" gives port_ 41234. Anything after that number is ignored. A failure leaves
        // port_ at 0, so Running() is false.
        if (std::sscanf(line.c_str(), "listening on %d", &port_) != 1 || port_ <= 0) {
            port_ = 0;
            error_ = "unexpected kelfarm output: " + line;
        }
    }

    std::string log_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
    std::string error_;
};
