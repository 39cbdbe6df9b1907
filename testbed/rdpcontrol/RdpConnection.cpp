#include <winsock2.h>
#include <ws2tcpip.h>

#include "RdpConnection.h"

#include <cstdlib>
#include <utility>

#include "ControlKnobs.h"
#include "RdpControlIds.h"
#include "RdpWire.h"

namespace rdpstandin {

namespace {
constexpr DWORD kSliceMs = 100;             // how often a waiting thread looks at the stop flag
constexpr DWORD kConnectTimeoutMs = 20000;  // the control's own single-connection timeout
constexpr DWORD kSendTimeoutMs = 5000;
// Reasons this file adds to the rdpcontrol ones: the first for a connect wait that runs out, the
// second for a frame that cannot be decoded or has an unknown type.
constexpr std::int32_t kReasonTimeout = 264;
constexpr std::int32_t kReasonProtocolError = 3334;

// Waits up to ms for the socket to become readable or writable, as forWrite picks. The socket is
// also in the error set, so a failed non-blocking connect ends the wait too, and the caller reads
// SO_ERROR to tell the cases apart. For 100 ms the timeval is 0 seconds and 100000 microseconds. A
// timeout or a select error both give false.
bool WaitSocket(SOCKET s, bool forWrite, DWORD ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    int n = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &errors, &tv);
    return n > 0;
}

// An optional delay before connecting, in milliseconds. An unset variable gives 0. So does a value
// of 16 or more characters, because GetEnvironmentVariableA then returns the size it would need.
// Text that is not a number also parses as 0.
DWORD ConnectDelayMs() {
    char text[16] = {};
    const DWORD n = GetEnvironmentVariableA(kControlConnectDelayVariable, text, sizeof text);
    return n > 0 && n < sizeof text ? static_cast<DWORD>(std::strtoul(text, nullptr, 10)) : 0;
}
}  // namespace

// Takes send and recv from the ws2_32 exports at run time rather than through this module's import
// entries.
SocketCalls SocketCalls::LookUp() {
    SocketCalls calls;
    if (HMODULE ws2 = LoadLibraryA("ws2_32.dll")) {
        calls.send = reinterpret_cast<decltype(calls.send)>(reinterpret_cast<void*>(GetProcAddress(ws2, "send")));
        calls.recv = reinterpret_cast<decltype(calls.recv)>(reinterpret_cast<void*>(GetProcAddress(ws2, "recv")));
    }
    // Never without them: the plain imports stand in.
    if (!calls.send) calls.send = &::send;
    if (!calls.recv) calls.recv = &::recv;
    return calls;
}

RdpConnection::RdpConnection(std::string host, int port, std::string configFrame, HWND notify, UINT message,
                             SocketCalls calls)
    : host_(std::move(host)),
      port_(port),
      calls_(calls),
      configFrame_(std::move(configFrame)),
      notify_(notify),
      message_(message) {
    // The thread starts last, after every member Run uses has been initialised, and only the
    // destructor joins it.
    thread_ = std::thread([this] { Run(); });
}

// Blocks until Run has returned. With the flag set, the worker stops at its next check of the
// flag, sending Bye first if a session is open.
RdpConnection::~RdpConnection() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RdpConnection::Stop() { stop_ = true; }

// The message carries no data and is posted after the lock is released. It only says the queue has
// something, so one TakeEvents may collect several events, and a later message may find the queue
// already empty.
void RdpConnection::Push(ConnectionEvent event) {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        queue_.push_back(std::move(event));
    }
    PostMessageA(notify_, message_, 0, 0);
}

// Hands over every queued event in arrival order and leaves the queue empty.
std::vector<ConnectionEvent> RdpConnection::TakeEvents() {
    std::lock_guard<std::mutex> lock(queueLock_);
    return std::exchange(queue_, {});
}

// The caller holds socketLock_. Loops until every byte is written, because a non-blocking send may
// take only part of the buffer. Each WSAEWOULDBLOCK costs one wait of up to kSliceMs and adds
// kSliceMs to waited, even if the wait ended early, so at most 50 waits happen per call. No
// socket, a send returning 0, or any other error gives false.
bool RdpConnection::SendLocked(const std::string& bytes) {
    SOCKET s = static_cast<SOCKET>(socket_);
    if (s == INVALID_SOCKET) return false;
    size_t sent = 0;
    DWORD waited = 0;
    while (sent < bytes.size()) {
        int n = calls_.send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && waited < kSendTimeoutMs) {
            WaitSocket(s, true, kSliceMs);
            waited += kSliceMs;
            continue;
        }
        return false;
    }
    return true;
}

bool RdpConnection::Send(const std::string& frame) {
    std::lock_guard<std::mutex> lock(socketLock_);
    return SendLocked(frame);
}

// Returns 0 with socket_ set, or a reason code. A stop during the delay or the connect gives
// kReasonLocalNotError, and an empty host or a failed lookup gives kReasonDnsLookupFailed. Each
// address is tried in turn with a non-blocking connect, and the socket stays non-blocking for the
// session.
std::int32_t RdpConnection::Open() {
    for (DWORD delay = ConnectDelayMs(), waited = 0; waited < delay && !stop_; waited += kSliceMs) Sleep(kSliceMs);
    if (stop_) return rdpcontrol::kReasonLocalNotError;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    std::string port = std::to_string(port_);
    if (host_.empty() || getaddrinfo(host_.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return rdpcontrol::kReasonDnsLookupFailed;
    std::int32_t reason = rdpcontrol::kReasonSocketConnectFailed;
    for (addrinfo* a = found; a && !stop_; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        bool ok = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
        if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
            DWORD waited = 0;
            while (!stop_ && waited < kConnectTimeoutMs) {
                if (WaitSocket(s, true, kSliceMs)) {
                    int err = 0;
                    int len = sizeof err;
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
                    ok = err == 0;
                    break;
                }
                waited += kSliceMs;
            }
            // Only a wait that runs out sets the timeout reason, and nothing resets it. So once
            // any address has timed out, the result stays the timeout even if later addresses fail
            // in other ways.
            if (!ok && waited >= kConnectTimeoutMs) reason = kReasonTimeout;
        }
        if (ok) {
            // Published under the lock, so a concurrent Send sees either no socket or a connected
            // one.
            std::lock_guard<std::mutex> lock(socketLock_);
            socket_ = static_cast<UINT_PTR>(s);
            break;
        }
        closesocket(s);
    }
    freeaddrinfo(found);
    // ~0 marks no socket, the value Run resets socket_ to, so any other value means one address
    // connected.
    if (socket_ != ~UINT_PTR(0)) return 0;
    return stop_ ? static_cast<std::int32_t>(rdpcontrol::kReasonLocalNotError) : reason;
}

// Sends the configuration frame, then reads until the session ends and returns its reason. Only a
// Disconnected frame writes extended; on every other path it is left as it was.
std::int32_t RdpConnection::ReadSession(std::int32_t& extended) {
    {
        std::lock_guard<std::mutex> lock(socketLock_);
        if (!SendLocked(configFrame_)) return rdpcontrol::kReasonConnectionLost;
    }
    SOCKET s = static_cast<SOCKET>(socket_);
    rdpwire::FrameDecoder decoder;
    char buffer[8192];
    while (true) {
        if (stop_) {
            std::lock_guard<std::mutex> lock(socketLock_);
            SendLocked(rdpwire::ByeFrame());
            return rdpcontrol::kReasonLocalNotError;
        }
        // Waits in slices, so the stop flag is checked at least every kSliceMs. An error on the
        // socket also ends the wait and then shows up as a failed recv.
        if (!WaitSocket(s, false, kSliceMs)) continue;
        int n = calls_.recv(s, buffer, sizeof buffer, 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        if (n <= 0) return rdpcontrol::kReasonConnectionLost;
        // One recv may hold part of a frame or several frames. The decoder keeps the remainder,
        // and the inner loop handles every complete frame before the next read.
        decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        rdpwire::Frame frame;
        while (true) {
            auto result = decoder.Next(frame);
            if (result == rdpwire::FrameDecoder::Result::NeedMore) break;
            if (result == rdpwire::FrameDecoder::Result::Error) return kReasonProtocolError;
            ConnectionEvent event;
            switch (frame.type) {
            case rdpwire::FrameType::Connected:
                event.kind = ConnectionEvent::Kind::Connected;
                Push(std::move(event));
                break;
            case rdpwire::FrameType::LoggedOn:
                event.kind = ConnectionEvent::Kind::LoggedOn;
                Push(std::move(event));
                break;
            case rdpwire::FrameType::Channel:
                if (!rdpwire::DecodeChannel(frame.payload, event.channel, event.data)) return kReasonProtocolError;
                event.kind = ConnectionEvent::Kind::Channel;
                Push(std::move(event));
                break;
            case rdpwire::FrameType::Fatal:
                if (!rdpwire::DecodeFatal(frame.payload, event.code)) return kReasonProtocolError;
                event.kind = ConnectionEvent::Kind::Fatal;
                Push(std::move(event));
                break;
            // Ends the session with the reason the server gave; any frames after it in the same
            // read are not handled.
            case rdpwire::FrameType::Disconnected: {
                std::int32_t reason = 0;
                if (!rdpwire::DecodeDisconnected(frame.payload, reason, extended)) return kReasonProtocolError;
                return reason;
            }
            case rdpwire::FrameType::Bye:
                return rdpcontrol::kReasonRemoteByUser;
            case rdpwire::FrameType::Padding:
                break;
            // Answered through Send, which takes socketLock_ itself; the lock is not held at this
            // point.
            case rdpwire::FrameType::PadRequest: {
                std::uint32_t count = 0;
                if (!rdpwire::DecodePadRequest(frame.payload, count)) return kReasonProtocolError;
                if (!Send(rdpwire::PaddingFrame(count))) return rdpcontrol::kReasonConnectionLost;
                break;
            }
            default:
                return kReasonProtocolError;
            }
        }
    }
}

// On every path the last event pushed is one Disconnected. Its code is the reason from Open or
// ReadSession, or kReasonSocketConnectFailed when Winsock cannot start.
void RdpConnection::Run() {
    WSADATA wsa;
    bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    ConnectionEvent last;
    last.kind = ConnectionEvent::Kind::Disconnected;
    if (!started) {
        last.code = rdpcontrol::kReasonSocketConnectFailed;
    } else {
        last.code = Open();
        if (last.code == 0) last.code = ReadSession(last.extended);
        // The socket is closed and reset under the lock, so a Send racing with the end of the
        // session finds no socket instead of a closed handle.
        std::lock_guard<std::mutex> lock(socketLock_);
        if (socket_ != ~UINT_PTR(0)) {
            closesocket(static_cast<SOCKET>(socket_));
            socket_ = ~UINT_PTR(0);
        }
    }
    // Called only when WSAStartup succeeded, so each startup is paired with exactly one cleanup.
    if (started) WSACleanup();
    Push(std::move(last));
}

}  // namespace rdpstandin
