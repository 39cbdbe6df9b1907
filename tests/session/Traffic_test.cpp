// The traffic meter of a live session: the simulator moves a known number of
// bytes, and a stand-in for KelAgent's bar (testbed/trafficbar) installed as
// KelAgent.exe beside a copy of KelClient writes down what reaches it. A
// window of the bar's class in any other program gets nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ClientDefine.h"
#include "IPC.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"
#include "SessionTraffic.h"
#include "uShareMemCommon.h"

namespace fs = std::filesystem;

namespace {

using Fields = std::map<std::string, std::string>;

// The stand-in's lines: the kind, then its tab-separated name=value fields.
std::vector<std::pair<std::string, Fields>> BarLines(const std::string& file) {
    std::vector<std::pair<std::string, Fields>> lines;
    std::istringstream in(ScratchFolder::Read(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream parts(line);
        std::string kind, part;
        std::getline(parts, kind, '\t');
        Fields fields;
        while (std::getline(parts, part, '\t')) {
            const std::size_t eq = part.find('=');
            fields[part.substr(0, eq)] = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        }
        lines.emplace_back(kind, fields);
    }
    return lines;
}

long long Number(const Fields& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? -1 : std::stoll(it->second);
}

// The bytes the simulator sent and received on the connection, once its
// script's "traffic" recorded them; false when that did not come in time.
bool ServerCounts(int connection, long long& sent, long long& received) {
    std::optional<std::string> traffic;
    for (int i = 0; i < 400 && !(traffic = RecordedLine(connection, "traffic ")); ++i) Sleep(50);
    return traffic && std::sscanf(traffic->c_str(), "traffic sent=%lld received=%lld", &sent, &received) == 2;
}

// Sees messages sent to this thread's windows while waiting.
void PumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
}

// A window of the bar's class that is not our agent's: what a forged or
// reused handle in the block points at.
class ForgedBar {
public:
    ForgedBar() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KelWnd";
        RegisterClassA(&wc);  // may exist already: the form layer's
        hwnd_ = CreateWindowExA(0, "KelWnd", "forged bar", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
        messages_ = 0;
    }
    ~ForgedBar() { Destroy(); }
    void Destroy() {
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    HWND hwnd() const { return hwnd_; }
    static int Messages() { return messages_; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_COPYDATA || (msg == WM_CLOSE && wParam == SessionEndWParam)) {
            ++messages_;
            return TRUE;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
    static inline int messages_ = 0;
};

class TrafficSession : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped()) return;
        // KelClient trusts only the KelAgent.exe of its own folder, so this
        // test's copy gets the stand-in under that name.
        const fs::path bin = fs::path(ProgramPath("KelClient.exe")).parent_path();
        install_ = scratch_.path() / "install";
        fs::create_directories(install_);
        for (const char* file : {"KelClient.exe", "Resource.ini", "login.gif"})
            if (fs::exists(bin / file)) fs::copy_file(bin / file, install_ / file);
        if (fs::exists(bin / "Lang")) fs::copy(bin / "Lang", install_ / "Lang", fs::copy_options::recursive);
        fs::copy_file(bin / "keltrafficbar.exe", install_ / "KelAgent.exe");
        barRecord_ = (scratch_.path() / "bar.txt").string();
    }

    std::string Client() const { return (install_ / "KelClient.exe").string(); }
    std::string Agent() const { return (install_ / "KelAgent.exe").string(); }

    fs::path install_;
    std::string barRecord_;
};

TEST_F(TrafficSession, ReportsReachOnlyOurAgentsBarWithTheSessionsBytesAndEndWithTheNotice) {
    // The first pause leaves time for the stand-in to start after the
    // forged bar's turn, the last one for reports after the padding.
    ServerScript script("connected\nlogon\nshell 0x1000 0\npad 1000\nsleep 9000\npad 300000\npad-request 200000\n"
                        "traffic\nsleep 4000\ndisconnect 2824 0\n");
    TShareMem block;
    ASSERT_TRUE(block.Attached());
    ForgedBar forged;
    block.SetHandle(forged.hwnd());

    const int connection = ConnectionCount() + 1;
    AgentPresent agentMutex;  // KelClient must not start the stand-in itself
    Process client(Quoted(Client()) + " " + Quoted(WriteKel(Session{})));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
    for (int i = 0; i < 400 && !RecordedLine(connection, "sent pad 1000"); ++i) Sleep(50);
    ASSERT_TRUE(RecordedLine(connection, "sent pad 1000"));
    PumpFor(2200);
    EXPECT_EQ(ForgedBar::Messages(), 0) << "a window of another program is no bar of ours";

    forged.Destroy();  // its handle stays in the block, stale
    PumpFor(1200);
    ASSERT_EQ(client.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));

    Process bar(Quoted(Agent()) + " " + Quoted(barRecord_));
    ASSERT_TRUE(bar.started()) << "CreateProcess error " << bar.error();

    // Another window of our agent, of the bar's class but not the bar,
    // named in the block: it gets nothing either.
    std::optional<Fields> ready;
    for (int i = 0; i < 200 && !ready; ++i, Sleep(50))
        for (const auto& [kind, fields] : BarLines(barRecord_))
            if (kind == "ready") ready = fields;
    ASSERT_TRUE(ready) << "the bar stand-in did not start";
    const HWND barWindow = block.GetHandle();
    ASSERT_NE(barWindow, nullptr);
    block.SetHandle(TShareMem::FromBlock(static_cast<std::uint32_t>(Number(*ready, "decoy"))));
    PumpFor(2200);
    block.SetHandle(barWindow);

    long long serverSent = 0, serverReceived = 0;
    ASSERT_TRUE(ServerCounts(connection, serverSent, serverReceived)) << "the simulator moved no padding";
    EXPECT_GT(serverSent, 300000);
    EXPECT_GT(serverReceived, 200000);

    EXPECT_EQ(client.WaitExit(20000), 0u);
    const auto lines = BarLines(barRecord_);
    std::vector<Fields> records;
    for (const auto& [kind, fields] : lines) {
        if (kind == "copydata") records.push_back(fields);
        EXPECT_EQ(kind.rfind("decoy-", 0), std::string::npos) << "the agent's main window got a report";
    }
    ASSERT_GE(records.size(), 3u) << ScratchFolder::Read(barRecord_);

    // The meter counts what the control's socket moved, exactly: once the
    // padding is through, a report carries the server's own byte counts.
    bool matched = false;
    for (const Fields& r : records)
        matched |= Number(r, "totalRecv") == serverSent && Number(r, "totalSent") == serverReceived;
    EXPECT_TRUE(matched) << "no report with sent " << serverReceived << " and received " << serverSent << ":\n"
                         << ScratchFolder::Read(barRecord_);

    for (std::size_t i = 0; i < records.size(); ++i) {
        const Fields& r = records[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(Number(r, "wparam"), 1);
        EXPECT_EQ(Number(r, "dwdata"), 0);
        EXPECT_EQ(Number(r, "size"), 187);
        EXPECT_EQ(r.at("id"), "SID20240517");
        EXPECT_EQ(r.at("app"), "Text Editor");
        EXPECT_EQ(r.at("number"), "0");
        const HWND form = TShareMem::FromBlock(static_cast<std::uint32_t>(Number(r, "client")));
        EXPECT_NE(form, nullptr);
        if (i == 0) continue;
        // One report a tick and none lost: each delta is the step of the totals.
        const Fields& before = records[i - 1];
        EXPECT_EQ(Number(r, "totalSent") - Number(before, "totalSent"), Number(r, "sentDelta"));
        EXPECT_EQ(Number(r, "totalRecv") - Number(before, "totalRecv"), Number(r, "recvDelta"));
        EXPECT_GE(Number(r, "totalRecv"), Number(before, "totalRecv"));
    }
    const Fields& last = records.back();
    // Averages since the first byte, several seconds ago: below the totals.
    EXPECT_GT(Number(last, "recvRate"), 0);
    EXPECT_LT(Number(last, "recvRate"), Number(last, "totalRecv"));
    EXPECT_GT(Number(last, "sendRate"), 0);
    EXPECT_LT(Number(last, "sendRate"), Number(last, "totalSent"));

    // The end of the session: the notice names it by the digits of its id.
    int notices = 0;
    for (const auto& [kind, fields] : lines)
        if (kind == "close") {
            ++notices;
            EXPECT_EQ(Number(fields, "wparam"), 2);
            EXPECT_EQ(Number(fields, "lparam"), 20240517);
        }
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(ForgedBar::Messages(), 0);

    PostMessageA(block.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(bar.WaitExit(5000), 0u);
    EXPECT_EQ(block.GetHandle(), nullptr) << "the leaving bar takes its handle back";
}

// Through the relay the session's bytes pass the process a second time, after
// a handshake with the proxy: the meter counts what the control's socket
// moved, and nothing of the relay's.
TEST_F(TrafficSession, ThroughTheRelayTheSessionsBytesAreCountedOnce) {
    // The pause lets what the client sends at its start arrive before the
    // simulator counts.
    ServerScript script("connected\nlogon\nshell 0x1000 0\nsleep 3000\npad 300000\npad-request 200000\ntraffic\n"
                        "sleep 3500\ndisconnect 2824 0\n");
    FarmProxy proxy(ProxyHttp, ProxyPort("HTTP"));
    TShareMem block;
    Process bar(Quoted(Agent()) + " " + Quoted(barRecord_));
    ASSERT_TRUE(bar.started()) << "CreateProcess error " << bar.error();
    for (int i = 0; i < 200 && !block.GetHandle(); ++i) Sleep(50);
    ASSERT_NE(block.GetHandle(), nullptr) << "the bar stand-in did not publish its window";

    const int connection = ConnectionCount() + 1;
    AgentPresent agentMutex;
    Process client(Quoted(Client()) + " " + Quoted(WriteKel(Session{})));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
    long long serverSent = 0, serverReceived = 0;
    ASSERT_TRUE(ServerCounts(connection, serverSent, serverReceived)) << "the simulator moved no padding";
    EXPECT_EQ(client.WaitExit(20000), 0u);
    const auto relayPort = RecordedLine(connection, "config RDPPort=");
    ASSERT_TRUE(relayPort);
    EXPECT_NE(*relayPort, "config RDPPort=" + Env("KEL_RDPSIM_PORT")) << "the session did not go through the relay";

    bool matched = false;
    for (const auto& [kind, fields] : BarLines(barRecord_))
        if (kind == "copydata")
            matched |= Number(fields, "totalRecv") == serverSent && Number(fields, "totalSent") == serverReceived;
    EXPECT_TRUE(matched) << "no report with sent " << serverReceived << " and received " << serverSent << ":\n"
                         << ScratchFolder::Read(barRecord_);

    PostMessageA(block.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(bar.WaitExit(5000), 0u);
}

// A connection file without a session id, as KelAgent writes them: the bar
// knows the session by its window, and its end notice says which window.
TEST_F(TrafficSession, ASessionWithoutIdEndsWithTheNoticeOfItsWindow) {
    ServerScript script("connected\nlogon\nshell 0x1000 0\npad 1000\nsleep 2500\ndisconnect 2824 0\n");
    TShareMem block;
    ASSERT_TRUE(block.Attached());
    Process bar(Quoted(Agent()) + " " + Quoted(barRecord_));
    ASSERT_TRUE(bar.started()) << "CreateProcess error " << bar.error();
    for (int i = 0; i < 200 && !block.GetHandle(); ++i) Sleep(50);
    ASSERT_NE(block.GetHandle(), nullptr);

    Session s;
    std::string kel = KelText(s);
    kel.erase(kel.find("SessionID=SID20240517\r\n"), std::string("SessionID=SID20240517\r\n").size());
    scratch_.Write("noid.kel", kel);
    AgentPresent agentMutex;
    Process client(Quoted(Client()) + " " + Quoted(scratch_.File("noid.kel")));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
    EXPECT_EQ(client.WaitExit(30000), 0u);

    long long window = -1;
    std::vector<std::pair<long long, long long>> notices;
    for (const auto& [kind, fields] : BarLines(barRecord_)) {
        if (kind == "copydata") {
            EXPECT_EQ(fields.at("id"), "SID00000000");
            window = Number(fields, "client");
        }
        if (kind == "close") notices.emplace_back(Number(fields, "wparam"), Number(fields, "lparam"));
    }
    ASSERT_GT(window, 0) << ScratchFolder::Read(barRecord_);
    EXPECT_EQ(notices, (std::vector<std::pair<long long, long long>>{{2, 0}, {3, window}}));

    PostMessageA(block.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(bar.WaitExit(5000), 0u);
}

}  // namespace
