// One connection of kelrdpsim: configuration, credential check, script, and
// the record of what the client sent. The socket stays outside, behind
// SimConnection, so the steps run in tests without one.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "RdpWire.h"
#include "SimScript.h"
#include "SimUsers.h"

// The disconnect reason that the Remote Desktop control reports when the
// server refuses the logon.
constexpr std::int32_t kLogonFailureReason = 2055;

class SimConnection {
public:
    enum class ReadResult { Data, Timeout, Closed };
    virtual ~SimConnection() = default;
    virtual bool Send(std::string_view bytes) = 0;
    // Waits at most timeoutMs for bytes; Closed when the peer has gone or the
    // connection failed.
    virtual ReadResult Read(std::string& bytes, int timeoutMs) = 0;
};

// One line per event, flushed at once so that tests can read it while the
// simulator runs. Format in README.md. Copies write to the same file, and
// the lines of sessions played side by side never mix.
class SimRecorder {
public:
    explicit SimRecorder(std::ostream& out) : shared_(std::make_shared<Shared>(out)) {}
    // The recorder of one of several sessions played at once: each of its
    // lines begins with "[N]", N the connection's number.
    SimRecorder ForConnection(int number) const;
    void Line(std::string_view kind, const std::vector<std::string>& tokens = {});

private:
    struct Shared {
        explicit Shared(std::ostream& out) : out(out) {}
        std::ostream& out;
        std::mutex lock;
    };
    std::shared_ptr<Shared> shared_;
    std::string tag_;
};

// A shell event as the client sends it: a 525-byte record behind the signature
// 5A 2E 07.
struct ShellClientEvent {
    std::uint16_t eventId = 0;
    std::string content1;
    std::string content2;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
};
bool ParseShellClientRecord(std::string_view bytes, ShellClientEvent& event);

// The 269-byte record of a shell event from the server.
std::string MakeShellServerRecord(std::uint16_t eventId, std::int32_t param1,
                                  std::int32_t param2, std::string_view content);

struct SimSettings {
    const std::vector<ScriptStep>* script = nullptr;
    // Null: every logon is accepted.
    const std::vector<SimUser>* users = nullptr;
    int configTimeoutMs = 10000;
    int defaultWaitTimeoutMs = 10000;
    // Set from outside (a signal) to end the session at the next read.
    const std::atomic<bool>* stop = nullptr;
    // Whether another connection waits to be served. Connections are served
    // one at a time, and under Wine a killed client's socket can stay open
    // without a byte or an end: once the script is done and the client has
    // been silent this long, a waiting connection takes its place. Null:
    // the session records until the client leaves.
    std::function<bool()> otherWaiting;
    int givenUpAfterSilentMs = 5000;
};

class SimSession {
public:
    SimSession(SimConnection& connection, SimRecorder& recorder, const SimSettings& settings);

    // Plays the whole connection; returns when it has ended or was given up
    // for a waiting one.
    void Run(int connectionNumber);
    // The client may still hold the connection: it is left open.
    bool GivenUp() const { return givenUp_; }

private:
    enum class Flow { Going, Ended };
    enum class Next { Frame, Timeout, Ended };
    struct Received {
        std::string channel;
        std::string text;     // the data read as a wide string
        std::string payload;  // the text Base64-decoded, when it is Base64
        bool isShell = false;
        ShellClientEvent shell;
        bool isPadding = false;  // a Padding frame, not a channel message
    };

    // False when the connection has ended during the script.
    bool Play();
    bool ReadConfig(rdpwire::Properties& properties);
    bool CheckLogon(const rdpwire::Properties& properties);
    // The next frame within timeoutMs (no limit when negative).
    Next NextFrame(rdpwire::Frame& frame, int timeoutMs);
    // Reads and handles frames for timeoutMs (no limit when negative), or until
    // the wait in progress is met.
    Flow Pump(int timeoutMs, bool untilMatch);
    Flow HandleFrame(const rdpwire::Frame& frame);
    void RecordChannel(const std::string& channel, const std::string& data);
    bool Matches(const Received& message) const;
    // Waits for the step's message as wait-channel does; false when the
    // connection has ended or the wait timed out (both recorded).
    bool Wait(const ScriptStep& step, int timeoutMs);
    // Drops the messages up to the first that meets the wait in progress.
    bool TakeFromBacklog();
    bool SendFrame(const std::string& frame, const std::vector<std::string>& tokens);
    static std::string FrameName(rdpwire::FrameType type);
    bool Stopping() const { return settings_.stop && settings_.stop->load(); }

    SimConnection& connection_;
    SimRecorder& recorder_;
    SimSettings settings_;
    rdpwire::FrameDecoder decoder_;
    std::deque<Received> backlog_;
    const ScriptStep* waiting_ = nullptr;
    bool matched_ = false;
    // Bytes on the wire of this connection, frames whole.
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t framesReceived_ = 0;
    bool givenUp_ = false;
    // The application of the client's last launch request (shell event 4).
    std::string launchedApp_;
};
