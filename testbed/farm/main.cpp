// kelfarm: the farm's web interface on loopback for the tests and the demo.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <map>
#include <string>
#include <thread>

#include "FarmDefinition.h"
#include "FarmService.h"
#include "TestbedArgs.h"

namespace {

struct Options {
    // 0 means no --port was given and lets the system pick a port.
    int port = 0;
    std::string definition;
    std::string log;
};

// --definition is required; --port is optional but must parse as a port when given; --log is
// optional.
bool ParseArgs(int argc, char** argv, Options& opt) {
    std::map<std::string, std::string> args;
    if (!ReadNamedArgs(argc, argv, {"--port", "--definition", "--log"}, args)) return false;
    if (args.count("--port") && !ParsePortArg(args["--port"], opt.port)) return false;
    opt.definition = args["--definition"];
    opt.log = args["--log"];
    return !opt.definition.empty();
}

// Headers that the server library adds about the socket, not sent by the client.
bool IsSocketHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: kelfarm --port N --definition FILE [--log FILE]\n");
        return 2;
    }
    FarmDefinition def;
    std::string error;
    if (!LoadFarmDefinition(opt.definition, def, error)) {
        std::fprintf(stderr, "kelfarm: %s\n", error.c_str());
        return 1;
    }
    std::ofstream log;
    if (!opt.log.empty()) {
        // trunc starts each run with an empty log.
        log.open(opt.log, std::ios::binary | std::ios::trunc);
        if (!log) {
            std::fprintf(stderr, "kelfarm: cannot write %s\n", opt.log.c_str());
            return 1;
        }
    }

    // Signals are taken by one thread so that stopping the server happens
    // outside a signal handler.
    static sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the server and the signal thread start their threads, which inherit the mask,
    // so SIGINT and SIGTERM are only taken by the sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FarmService service(std::move(def));
    httplib::Server server;
    std::mutex logLock;
    std::mutex stopLock;
    std::condition_variable stopCv;
    bool stopping = false;

    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        LoggedRequest entry{req.method, req.target, req.version, {}, req.body};
        // Socket headers are left out of the log, and multipart fields are appended to the logged
        // body.
        for (auto& [name, value] : req.headers)
            if (!IsSocketHeader(name)) entry.headers.emplace_back(name, value);
        FarmRequest request{req.method, req.target, req.is_multipart_form_data(), {}};
        for (auto& [name, field] : req.files) {
            entry.body += "[field " + name + "]\n" + field.content + "\n";
            request.formFields.emplace_back(name, field.content);
        }
        // Logged before the service answers, so a request whose reply is delayed or never sent
        // still appears; logLock keeps concurrent handlers from interleaving, and the flush lets a
        // reader see each entry at once.
        if (log.is_open()) {
            std::lock_guard<std::mutex> guard(logLock);
            log << FormatLoggedRequest(entry);
            log.flush();
        }

        FarmReply reply = service.Handle(request);
        // Waiting on stopCv instead of sleeping lets shutdown wake delayed and silent handlers at
        // once; a silent reply waits until stopping is set.
        if (reply.silent || reply.delayMs > 0) {
            std::unique_lock<std::mutex> guard(stopLock);
            if (reply.silent)
                stopCv.wait(guard, [&] { return stopping; });
            else
                stopCv.wait_for(guard, std::chrono::milliseconds(reply.delayMs), [&] { return stopping; });
        }
        res.status = reply.status;
        res.set_content(reply.body, "text/plain");
    };
    // Every GET and POST path reaches the same handler, and FarmService decides what is not found.
    server.Get(".*", handler);
    server.Post(".*", handler);

    int port = opt.port;
    if (port == 0) {
        // Binds any free loopback port; the chosen number is printed below.
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        // opt.port is printed, so a failed automatic bind reports 0.
        std::fprintf(stderr, "kelfarm: cannot listen on port %d\n", opt.port);
        return 1;
    }
    std::printf("listening on %d\n", port);
    // Flushed at once so a process reading stdout learns the port before sending requests.
    std::fflush(stdout);

    std::thread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        {
            std::lock_guard<std::mutex> guard(stopLock);
            // Set under stopLock before the notify, so a handler that checks the predicate cannot
            // miss it.
            stopping = true;
        }
        stopCv.notify_all();
        server.stop();
    }).detach();

    // Blocks until the signal thread calls server.stop().
    server.listen_after_bind();
    return 0;
}
