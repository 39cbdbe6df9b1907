// A bridge whose outbox window cannot be made: it says so in the log, the
// library's sends from the main thread go out at once, and those from its
// own threads follow with the main thread's next turn at the bridge.
#include "UnitMsgBridge.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <string>
#include <thread>
#include <vector>

#include "DebugLogRedirect.h"

namespace {

constexpr char kOutboxClass[] = "KelBridgeOutbox";

LRESULT CALLBACK RefuseCreation(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) return FALSE;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The outbox's class, taken by one whose windows refuse to be made; the
// process's own class comes back with the next bridge afterwards.
class RefusedOutbox {
public:
    RefusedOutbox() {
        UnregisterClassA(kOutboxClass, GetModuleHandleA(nullptr));
        WNDCLASSA wc{};
        wc.lpfnWndProc = RefuseCreation;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kOutboxClass;
        registered_ = RegisterClassA(&wc) != 0;
    }
    ~RefusedOutbox() { UnregisterClassA(kOutboxClass, GetModuleHandleA(nullptr)); }
    bool registered() const { return registered_; }

private:
    bool registered_ = false;
};

struct Sent {
    std::string channel;
    std::string wide;
    DWORD thread;
};

class RecordingHost : public TMsgBase::Host {
public:
    void OnChannelSendData(std::string_view channel, std::string_view wideData) override {
        sent.push_back({std::string(channel), std::string(wideData), GetCurrentThreadId()});
    }
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}
    std::vector<Sent> sent;
};

TBridgeSlot gSlot;

void WINAPI TestSendProc(BSTR channel, BSTR text) { ForwardToBridge(gSlot, channel, BstrBytes(text)); }

// The library's side: its send procedure called with a channel and a text.
void LibrarySends(const wchar_t* text) {
    BSTR channel = SysAllocString(L"CSMT");
    BSTR data = SysAllocString(text);
    TestSendProc(channel, data);
    SysFreeString(channel);
    SysFreeString(data);
}

std::string Wide(const char* text) {
    std::string wide;
    for (const char* c = text; *c; ++c) wide += std::string{*c, '\0'};
    return wide;
}

class TestBridge : public TMsgBridge {
public:
    explicit TestBridge(RecordingHost& host)
        : TMsgBridge(host, "CSMT", "P+4E", {"NoSuchLibrary.dll", "TestBridge", &gSlot, &TestSendProc}) {}
};

TEST(MsgBridgeWin, WithoutItsOutboxWindowTheMainThreadSendsAtOnceAndOthersFollow) {
    DebugLogRedirect log;
    RefusedOutbox refused;
    ASSERT_TRUE(refused.registered());
    RecordingHost host;
    TestBridge bridge(host);
    EXPECT_FALSE(bridge.HasOutboxWindow());
    EXPECT_NE(DebugLogRedirect::Contents().find("[TestBridge]Exception:no outbox window"), std::string::npos)
        << DebugLogRedirect::Contents();

    LibrarySends(L"first");
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].channel, "CSMT");
    EXPECT_EQ(host.sent[0].wide, Wide("first"));
    EXPECT_EQ(host.sent[0].thread, GetCurrentThreadId());

    std::thread([] { LibrarySends(L"from its thread"); }).join();
    EXPECT_EQ(host.sent.size(), 1u) << "only the main thread may use the control";
    LibrarySends(L"third");
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[1].wide, Wide("from its thread"));
    EXPECT_EQ(host.sent[2].wide, Wide("third"));

    std::thread([] { LibrarySends(L"before a receive"); }).join();
    bridge.Receive(nullptr, "CSMT", "P+4Eabc");
    ASSERT_EQ(host.sent.size(), 4u);
    EXPECT_EQ(host.sent[3].wide, Wide("before a receive"));
    for (const Sent& s : host.sent) EXPECT_EQ(s.thread, GetCurrentThreadId());
}

}  // namespace
