// Hosting the testbed's stand-in Remote Desktop control: creation by class id,
// late-bound properties and methods, events through the connection point, and
// the installed version read from its type library.
#include <winsock2.h>

#include "ActiveXHost.h"
#include "StandInControl.h"
#include "RdpControlIds.h"
#include "RdpControlVersion.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bound for waiting on control events, and also the fake server's select timeout: 15000 ms
// becomes a timeval of 15 seconds, so an accept or read with no data gives up after that long.
constexpr DWORD kEventTimeoutMs = 15000;

// Enumeration callback: TRUE moves on to the next child window, and FALSE stops the enumeration
// once the window titled "Input Capture Window" is found and its handle is written through the
// LPARAM.
BOOL CALLBACK MatchInputCaptureWindow(HWND hwnd, LPARAM found) {
    char text[64] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    if (std::strcmp(text, "Input Capture Window") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// EnumChildWindows also visits children of children, so this searches every descendant of top. The
// result is null when no window has that title.
HWND FindInputCaptureWindow(HWND top) {
    HWND found = nullptr;
    EnumChildWindows(top, MatchInputCaptureWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// One event as the sink delivered it: its dispatch id, the thread that ran the handler, and its
// arguments. Tests use it to check both what arrived and the thread it came on.
struct Event {
    DISPID id;
    DWORD thread;
    std::vector<Variant> args;
};

class ActiveXHostTest : public HostedStandInTest {
protected:
    // The base SetUp can fail an assertion and return early, and the HasFatalFailure check keeps
    // host_ from being used then. The sink is attached once the control exists, so events_ records
    // every event of the case in the order it arrived.
    void SetUp() override {
        HostedStandInTest::SetUp();
        if (HasFatalFailure()) return;
        sink_ = std::make_unique<EventSink>(host_->Control(), rdpcontrol::kEventIid,
                                            [this](DISPID id, const std::vector<Variant>& args) {
                                                events_.push_back({id, GetCurrentThreadId(), args});
                                            });
    }
    // The sink is released before the base TearDown, because the base expects derived fixtures to
    // let go of what holds the control first.
    void TearDown() override {
        sink_.reset();
        HostedStandInTest::TearDown();
    }

    // Returns the first recorded event with this id, or null. Later events with the same id are
    // never looked at.
    const Event* FindEvent(DISPID id) const {
        for (const Event& e : events_) {
            if (e.id == id) return &e;
        }
        return nullptr;
    }
    // Pumps this thread's messages, because events arrive as window messages. Returns false after
    // the default 15-second bound.
    bool WaitForEvent(DISPID id) {
        return PumpUntilEvent([&] { return FindEvent(id) != nullptr; });
    }

    std::unique_ptr<EventSink> sink_;
    std::vector<Event> events_;
};

TEST_F(ActiveXHostTest, HostsTheControlInPlaceWithItsInputWindow) {
    HWND input = FindInputCaptureWindow(parent_);
    ASSERT_NE(input, nullptr);
    // The input window has to sit under the control's own window, not just somewhere under the
    // test's parent.
    EXPECT_TRUE(IsChild(host_->Window(), input));

    // What reaches the input window is what KelClient's IME window forwards.
    control_.PutProperty("InputCaptureLog", Variant::Str(""));
    // Posts WM_KEYDOWN (0x0100) for key 0x41. The log writes message numbers in hex, so WM_USER +
    // 100 (0x400 + 0x64) shows up as "0464 1 1". Both messages go to one window in order, so
    // seeing the second one means the first was already logged.
    PostMessageA(input, WM_KEYDOWN, 0x41, 0x1E0001);
    PostMessageA(input, WM_USER + 100, 1, 1);
    std::string log;
    ASSERT_TRUE(PumpUntilEvent([&] {
        // The log property is read again on every pass of the pump until the second message
        // appears.
        log = control_.GetProperty("InputCaptureLog").ToString();
        return log.find("0464 1 1") != std::string::npos;
    }));
    EXPECT_NE(log.find("0100 41 1E0001\n"), std::string::npos) << log;
}

TEST_F(ActiveXHostTest, PropertiesRoundTripByNameOnTheControlAndItsSettingsObjects) {
    control_.PutProperty("Server", Variant::Str("rdp.example.test"));
    control_.PutProperty("UserName", Variant::Str("user one"));
    control_.PutProperty("ColorDepth", Variant::I4(24));
    EXPECT_EQ(control_.GetProperty("server").ToString(), "rdp.example.test");  // names ignore letter case
    EXPECT_EQ(control_.GetProperty("UserName").ToString(), "user one");
    EXPECT_EQ(control_.GetProperty("ColorDepth").ToInt(), 24);

    DispatchObject advanced = control_.GetObject("AdvancedSettings3");
    advanced.PutProperty("RDPPort", Variant::I4(3390));
    advanced.PutProperty("RedirectDrives", Variant::Bool(true));
    advanced.PutProperty("KeyBoardLayoutStr", Variant::Str("0804"));
    advanced.PutProperty("PerformanceFlags", Variant::I4(-1));
    // The settings interfaces are views of one object.
    DispatchObject advanced2 = control_.GetObject("AdvancedSettings2");
    EXPECT_EQ(advanced2.GetProperty("RDPPort").ToInt(), 3390);
    EXPECT_TRUE(advanced2.GetProperty("RedirectDrives").ToBool());
    EXPECT_EQ(advanced2.GetProperty("KeyBoardLayoutStr").ToString(), "0804");
    EXPECT_EQ(advanced2.GetProperty("PerformanceFlags").ToInt(), -1);

    DispatchObject secured = control_.GetObject("SecuredSettings");
    secured.PutProperty("StartProgram", Variant::Str("\"c:\\shell.exe\" /N:APP00000000"));
    secured.PutProperty("AudioRedirectionMode", Variant::I4(2));
    EXPECT_EQ(control_.GetObject("SecuredSettings2").GetProperty("StartProgram").ToString(),
              "\"c:\\shell.exe\" /N:APP00000000");
    EXPECT_EQ(secured.GetProperty("AudioRedirectionMode").ToInt(), 2);

    // A password can be given but never read back.
    advanced.PutProperty("ClearTextPassword", Variant::Str("secret"));
    EXPECT_THROW(advanced.GetProperty("ClearTextPassword"), ComError);

    // The try block checks the HRESULT that the error carries, not only that something was thrown.
    try {
        control_.PutProperty("NoSuchProperty", Variant::I4(1));
        FAIL() << "unknown name accepted";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Result(), DISP_E_UNKNOWNNAME);
    }
    EXPECT_FALSE(control_.Has("NoSuchProperty"));
    // Server is a string property, so asking for it as an object fails.
    EXPECT_THROW(control_.GetObject("Server"), ComError);
    // An integer property refuses a string that is not a number.
    EXPECT_THROW(advanced.PutProperty("RDPPort", Variant::Str("not a number")), ComError);
}

TEST_F(ActiveXHostTest, VirtualChannelsAreDeclaredOnceAndKeepTheirOptions) {
    // A single comma-separated list declares both channels at once.
    control_.Call("CreateVirtualChannels", {Variant::Str("CSML,CSMT")});
    control_.Call("SetVirtualChannelOptions", {Variant::Str("CSML"), Variant::I4(0x48A00000)});
    control_.Call("SetVirtualChannelOptions", {Variant::Str("CSMT"), Variant::I4(0x08800000)});
    EXPECT_EQ(control_.Call("GetVirtualChannelOptions", {Variant::Str("CSML")}).ToInt(), 0x48A00000);
    EXPECT_EQ(control_.Call("GetVirtualChannelOptions", {Variant::Str("CSMT")}).ToInt(), 0x08800000);

    // Declaring the same channels a second time throws.
    EXPECT_THROW(control_.Call("CreateVirtualChannels", {Variant::Str("CSML,CSMT")}), ComError);
    EXPECT_THROW(control_.Call("SetVirtualChannelOptions", {Variant::Str("NONE"), Variant::I4(1)}), ComError);
    // Nothing can travel before the connection stands.
    EXPECT_THROW(control_.Call("SendOnVirtualChannel", {Variant::Str("CSML"), Variant::Wide(L"x")}), ComError);
}

TEST_F(ActiveXHostTest, ChannelNamesOutsideThePlatformLimitsAreRefused) {
    // The cases are: an empty list, a trailing comma that leaves an empty name, an eleven-letter
    // name, and a repeated name that differs only in letter case.
    for (const char* list : {"", "CSML,", "TOOLONGNAME", "CSML,csml"}) {
        EXPECT_THROW(control_.Call("CreateVirtualChannels", {Variant::Str(list)}), ComError) << list;
    }
}

// A port that was just free: nothing listens there.
int ClosedLocalPort() {
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one.
    // Closing the socket then leaves nothing listening on it.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    closesocket(s);
    return ntohs(addr.sin_port);
}

// Pairs WSAStartup with WSACleanup around one test, for the socket calls made by ClosedLocalPort
// and FakeServer.
class WinsockScope {
public:
    WinsockScope() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }
    ~WinsockScope() { WSACleanup(); }
};

TEST_F(ActiveXHostTest, LocalConnectFailuresArriveAsDisconnectReasonsOnTheMainThread) {
    WinsockScope winsock;
    struct Case {
        std::string server;
        int port;
        long reason;
    };
    // A closed local port should give a connect failure. A name under the reserved .invalid domain
    // should give a lookup failure.
    const Case cases[] = {
        {"127.0.0.1", ClosedLocalPort(), rdpcontrol::kReasonSocketConnectFailed},
        {"no-such-host.invalid", 3389, rdpcontrol::kReasonDnsLookupFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        // Cleared for each case, so that one case's events cannot satisfy the next case's waits.
        events_.clear();
        control_.PutProperty("Server", Variant::Str(c.server));
        control_.GetObject("AdvancedSettings3").PutProperty("RDPPort", Variant::I4(c.port));
        control_.Call("Connect");
        ASSERT_TRUE(WaitForEvent(rdpcontrol::kOnDisconnected));
        // A failed connect still reports Connecting first, and it never reports Connected.
        ASSERT_NE(FindEvent(rdpcontrol::kOnConnecting), nullptr);
        const Event* e = FindEvent(rdpcontrol::kOnDisconnected);
        // The disconnect handler ran on the test's own thread.
        EXPECT_EQ(e->thread, GetCurrentThreadId());
        ASSERT_EQ(e->args.size(), 1u);
        EXPECT_EQ(e->args[0].ToInt(), c.reason);
        EXPECT_EQ(FindEvent(rdpcontrol::kOnConnected), nullptr);
        EXPECT_EQ(control_.GetProperty("Connected").ToInt(), 0);
    }
}

// A handler that opens a modal loop (a message box) while the control's event
// is on the stack: what it defers, freeing the control say, waits for the
// event to return.
TEST_F(ActiveXHostTest, DeferredCallsWaitForTheEventHandlerEvenWhenItPumps) {
    WinsockScope winsock;
    // ranInside starts true, so the check passes only when the handler sets it to false after its
    // own pumping.
    bool ran = false, ranInside = true, handled = false;
    // Replaces the fixture's sink for this case, so this handler sees every event and events_
    // stays empty.
    sink_ = std::make_unique<EventSink>(host_->Control(), rdpcontrol::kEventIid,
                                        [&](DISPID id, const std::vector<Variant>&) {
                                            if (id != rdpcontrol::kOnDisconnected) return;
                                            DeferCall([&] { ran = true; });
                                            // This stands in for a message box's modal loop. The
                                            // deferred call must not run while this handler is
                                            // still on the stack.
                                            PumpMessages();
                                            ranInside = ran;
                                            handled = true;
                                        });
    control_.PutProperty("Server", Variant::Str("127.0.0.1"));
    control_.GetObject("AdvancedSettings3").PutProperty("RDPPort", Variant::I4(ClosedLocalPort()));
    control_.Call("Connect");
    ASSERT_TRUE(PumpUntilEvent([&] { return handled; }));
    EXPECT_FALSE(ranInside);
    // Once the handler has returned, further pumping runs the deferred call within 5 seconds.
    EXPECT_TRUE(PumpUntil([&] { return ran; }, 5000));
}

// A minimal server side of the testbed's wire protocol, so the test sees the
// bytes that the control puts on the wire.
class FakeServer {
public:
    // Listens on a loopback port that the system picks, with a backlog of one. Port hands that
    // port to the control.
    FakeServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 1);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~FakeServer() {
        if (peer_ != INVALID_SOCKET) closesocket(peer_);
        closesocket(listener_);
    }
    int Port() const { return port_; }

    // Waits up to 15 seconds for the control to connect before accepting. Returns false on
    // timeout.
    bool Accept() {
        if (!Readable(listener_)) return false;
        peer_ = accept(listener_, nullptr, nullptr);
        return peer_ != INVALID_SOCKET;
    }
    // A frame is a 4-byte length that counts the type byte plus the payload, then the type, then
    // the payload. For example, an empty payload gives a length of 1 and a frame of five bytes.
    void Send(std::uint8_t type, const std::string& payload) {
        std::uint32_t len = static_cast<std::uint32_t>(payload.size() + 1);
        std::string frame(reinterpret_cast<const char*>(&len), 4);  // little-endian on every Windows target
        frame += static_cast<char>(type);
        frame += payload;
        send(peer_, frame.data(), static_cast<int>(frame.size()), 0);
    }
    // The next frame's type and payload; type 0 on timeout or close.
    std::pair<std::uint8_t, std::string> Receive() {
        // Reads the 5-byte header, then length minus one payload bytes. A short header from a
        // timeout or a close yields type 0, which matches none of the frame types below.
        std::string header = ReadExactly(5);
        if (header.size() < 5) return {0, {}};
        std::uint32_t len = 0;
        std::memcpy(&len, header.data(), 4);
        return {static_cast<std::uint8_t>(header[4]), ReadExactly(len - 1)};
    }

private:
    // Winsock ignores select's first argument. Returns true when data, or a pending connection,
    // can be read before the timeout.
    static bool Readable(SOCKET s) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{static_cast<long>(kEventTimeoutMs / 1000), 0};
        return select(0, &set, nullptr, nullptr, &tv) > 0;
    }
    // Reads until it has n bytes, or until a wait times out or the peer closes. It can therefore
    // return fewer than n bytes.
    std::string ReadExactly(size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n && Readable(peer_)) {
            int got = recv(peer_, buf, static_cast<int>(std::min(n - out.size(), sizeof buf)), 0);
            if (got <= 0) break;
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    int port_ = 0;
};

// Frame types that the fake server sends or expects. kBye is what the control sends on a local
// disconnect, as the last session test checks.
enum : std::uint8_t { kConfig = 1, kChannel = 2, kConnected = 3, kLoggedOn = 4, kDisconnected = 5, kBye = 7 };

// The four bytes of v in the machine's byte order, the same order that Send uses for the frame
// length.
std::string Int32Bytes(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(ActiveXHostTest, SessionCarriesConfigChannelsAndTheServersDisconnection) {
    WinsockScope winsock;
    FakeServer server;
    control_.PutProperty("Server", Variant::Str("127.0.0.1"));
    control_.PutProperty("UserName", Variant::Str("alice"));
    control_.Call("CreateVirtualChannels", {Variant::Str("CSML,CSMT")});
    control_.Call("SetVirtualChannelOptions", {Variant::Str("CSML"), Variant::I4(0x48A00000)});
    DispatchObject advanced = control_.GetObject("AdvancedSettings3");
    advanced.PutProperty("RDPPort", Variant::I4(server.Port()));
    advanced.PutProperty("ClearTextPassword", Variant::Str("pw"));
    control_.GetObject("SecuredSettings").PutProperty("StartProgram", Variant::Str("shell.exe /N:APP00000000"));

    std::atomic<bool> serverDone{false};
    std::string config, received, afterDisconnect;
    // The server thread takes the config frame, reports connected, sends one channel frame, and
    // reports logon. It then waits for the control's channel frame and disconnects with reason 3
    // and extended reason 5.
    std::thread peer([&] {
        if (server.Accept()) {
            auto [type, payload] = server.Receive();
            if (type == kConfig) config = payload;
            server.Send(kConnected, "");
            // A channel payload is one length byte (4), the channel name, then the data. The data
            // carries an embedded zero, which the counted string constructor keeps.
            server.Send(kChannel, std::string("\x04", 1) + "CSML" + std::string("A+8B\0tail", 9));
            server.Send(kLoggedOn, "");
            auto [type2, payload2] = server.Receive();
            if (type2 == kChannel) received = payload2;
            server.Send(kDisconnected, Int32Bytes(3) + Int32Bytes(5));
        }
        serverDone = true;
    });

    control_.Call("Connect");
    // The channel frame goes out before the logon frame, so by the time login completes its event
    // is already recorded.
    ASSERT_TRUE(WaitForEvent(rdpcontrol::kOnLoginComplete));
    EXPECT_EQ(control_.GetProperty("Connected").ToInt(), 1);
    const Event* data = FindEvent(rdpcontrol::kOnChannelReceivedData);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->args.size(), 2u);
    EXPECT_EQ(data->args[0].ToString(), "CSML");
    EXPECT_EQ(data->args[1].BstrBytes(), std::string("A+8B\0tail", 9));  // the server's bytes, zero included

    // KelClient hands channel text over as a wide string: two bytes a character.
    control_.Call("SendOnVirtualChannel", {Variant::Str("CSML"), Variant::Wide(L"Wi4H")});
    // The server answers the control's channel frame by disconnecting, so this event also shows
    // that the sent frame reached it.
    ASSERT_TRUE(WaitForEvent(rdpcontrol::kOnDisconnected));
    // The thread is joined before config and received are read, so its writes to them are
    // finished.
    peer.join();
    ASSERT_TRUE(serverDone);

    // 0x48A00000 is 1218445312 in decimal, because the config carries channel options as decimal
    // text.
    for (const char* line : {"Server=127.0.0.1\n", "UserName=alice\n", "VirtualChannels=CSML,CSMT\n",
                             "ChannelOptions.CSML=1218445312\n", "ClearTextPassword=pw\n",
                             "StartProgram=shell.exe /N:APP00000000\n"}) {
        EXPECT_NE(config.find(line), std::string::npos) << line << " in\n" << config;
    }
    EXPECT_NE(config.find("RDPPort=" + std::to_string(server.Port()) + "\n"), std::string::npos);
    // The wide string "Wi4H" goes out as two bytes per character, each letter followed by a zero.
    // It keeps the same length-and-name prefix that the server's own channel frame used.
    EXPECT_EQ(received, std::string("\x04", 1) + "CSML" + std::string("W\0i\0" "4\0H\0", 8));

    const Event* end = FindEvent(rdpcontrol::kOnDisconnected);
    EXPECT_EQ(end->thread, GetCurrentThreadId());
    // The first integer of the disconnected frame becomes the event's reason, and the second
    // becomes ExtendedDisconnectReason.
    EXPECT_EQ(end->args[0].ToInt(), 3);
    EXPECT_EQ(control_.GetProperty("ExtendedDisconnectReason").ToInt(), 5);
    EXPECT_EQ(control_.GetProperty("Connected").ToInt(), 0);
}

TEST_F(ActiveXHostTest, LocalDisconnectSaysByeAndEndsWithoutError) {
    WinsockScope winsock;
    FakeServer server;
    control_.PutProperty("Server", Variant::Str("127.0.0.1"));
    control_.GetObject("AdvancedSettings3").PutProperty("RDPPort", Variant::I4(server.Port()));
    std::uint8_t last = 0;
    // The server thread reads and discards the config frame, reports connected, then keeps the
    // type of the next frame the control sends.
    std::thread peer([&] {
        if (!server.Accept()) return;
        server.Receive();
        server.Send(kConnected, "");
        last = server.Receive().first;
    });
    control_.Call("Connect");
    ASSERT_TRUE(WaitForEvent(rdpcontrol::kOnConnected));
    control_.Call("Disconnect");
    ASSERT_TRUE(WaitForEvent(rdpcontrol::kOnDisconnected));
    peer.join();
    // last is read only after the join, so the server thread has finished writing it.
    EXPECT_EQ(last, kBye);
    EXPECT_EQ(FindEvent(rdpcontrol::kOnDisconnected)->args[0].ToInt(), rdpcontrol::kReasonLocalNotError);
}

TEST(RdpControlVersionTest, FollowsTheFileThatTheTypeLibraryNames) {
    // Registering the version-5 build changes both the version that GetRdpControlVersion reports
    // and the class chosen for that version.
    ASSERT_TRUE(RegisterStandIn("kelrdpcontrol5.dll"));
    EXPECT_EQ(GetRdpControlVersion(), 5);
    EXPECT_TRUE(IsEqualCLSID(RdpControlClassFor(GetRdpControlVersion()), rdpcontrol::kMsRdpClient3Clsid));
    // The 6.x build is the prefix's standing registration; it goes back last.
    ASSERT_TRUE(RegisterStandIn("kelrdpcontrol.dll"));
    EXPECT_EQ(GetRdpControlVersion(), 6);
    EXPECT_TRUE(IsEqualCLSID(RdpControlClassFor(GetRdpControlVersion()), rdpcontrol::kMsRdpClient4Clsid));
}

}  // namespace
