// The stand-in control's connection to the remote-desktop server simulator: a
// socket thread that speaks the testbed's wire protocol and queues what
// happens for the control's window, which raises the events on its own thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rdpstandin {

struct ConnectionEvent {
    enum class Kind { Connected, LoggedOn, Channel, Disconnected, Fatal };
    Kind kind = Kind::Disconnected;
    std::string channel;
    std::string data;
    std::int32_t code = 0;      // disconnect reason or fatal error code
    std::int32_t extended = 0;  // extended disconnect reason
};

// The socket calls that move the session's bytes, looked up by name when the
// control is made, as controls that bring their network layer up at creation
// do: whatever is to see the session's traffic must be in place before.
struct SocketCalls {
    int(WINAPI* send)(UINT_PTR, const char*, int, int) = nullptr;  // ws2_32's send and recv
    int(WINAPI* recv)(UINT_PTR, char*, int, int) = nullptr;

    static SocketCalls LookUp();
};

class RdpConnection {
public:
    // Starts connecting at once; `message` is posted to `notify` whenever
    // events wait in the queue. The last event is always one Disconnected.
    RdpConnection(std::string host, int port, std::string configFrame, HWND notify, UINT message,
                  SocketCalls calls);
    // Stops the thread and waits for it; a session still open ends as a
    // local disconnection whose event nobody will take.
    ~RdpConnection();
    RdpConnection(const RdpConnection&) = delete;
    RdpConnection& operator=(const RdpConnection&) = delete;

    // Ends the session from this side; the thread reports it as a
    // disconnection that is not an error.
    void Stop();
    // Sends a whole frame; false when no session stands or the socket fails.
    bool Send(const std::string& frame);
    std::vector<ConnectionEvent> TakeEvents();

private:
    void Run();
    std::int32_t Open();          // 0 when connected, else a disconnect reason
    std::int32_t ReadSession(std::int32_t& extended);
    void Push(ConnectionEvent event);
    bool SendLocked(const std::string& bytes);

    std::string host_;
    int port_;
    SocketCalls calls_;
    std::string configFrame_;
    HWND notify_;
    UINT message_;
    std::atomic<bool> stop_{false};
    std::mutex socketLock_;
    UINT_PTR socket_ = ~UINT_PTR(0);
    std::mutex queueLock_;
    std::vector<ConnectionEvent> queue_;
    std::thread thread_;
};

}  // namespace rdpstandin
