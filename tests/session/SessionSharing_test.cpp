// Two and more KelClients of one shared session: a later one hands its launch
// to the one that runs the session and ends without connecting; a session
// that is ending, or a client that does not answer, is not waited for.
// Run through run-with-simulator.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientMain.h"
#include "FixedValues.h"
#include "IPC.h"
#include "IniFile.h"
#include "KelFile.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"
#include "UnitIPC.h"

namespace {

bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

Session Shared(const std::string& appId) {
    Session s;
    s.share = 1;
    s.appId = appId;
    return s;
}

// The session's name as KelClient makes it from the same connection file.
std::string SessionNameOf(const Session& s) {
    TKELFile kel;
    EXPECT_EQ(ReadKelFile(IniFile::FromText(KelText(s)), kel, KelFileReader::Client), 0);
    return UnitIPC::MakeSessionKey(kel);
}

// True when a running KelClient serves the session.
bool Served(const std::string& name) {
    TMSGIPCClient probe;
    probe.SessionName = name;
    probe.Open();
    return probe.Active();
}

// A client that is busy a moment is skipped by the broadcast; it is asked again.
bool ServedSoon(const std::string& name) {
    return WaitFor([&] { return Served(name); }, 10000);
}

std::string Client() { return '"' + ProgramPath("KelClient.exe") + "\" "; }

// The shell starts and the client's own launch is awaited.
const std::string kLaunchScript = std::string(kShellStartedScript) + "wait-shell 4\n";

class SessionSharing : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped()) return;
        if (!WaitSimulatorAtRest()) ADD_FAILURE() << "the simulator did not come to rest";
    }

    // A client of the session s, once it has sent its own launch on
    // connection n.
    std::unique_ptr<Process> StartServing(const Session& s, int n, DWORD waitMs = 30000) {
        auto client = std::make_unique<Process>(Client() + Quoted(WriteKel(s)));
        EXPECT_TRUE(client->started());
        EXPECT_TRUE(WaitFor([&] { return !Launches(n).empty(); }, waitMs)) << s.appId << " did not connect";
        return client;
    }

    LocalSettings local_;
    AgentPresent agent_;
};

}  // namespace

TEST_F(SessionSharing, LaterClientHandsItsLaunchAndOpenFileToTheRunningOneAndEnds) {
    // The shell starts only a while after the logon, so that the hand-over
    // normally arrives before the session is active and has to wait in line.
    ServerScript script(
        "connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nsleep 6000\nshell 0x4001\n"
        "timeout 20000\nwait-shell 4 APP0007\nwait-shell 4 APP0008\n");
    const int n = ConnectionCount() + 1;
    const Session first = Shared("APP0007");
    Process running(Client() + Quoted(WriteKel(first)));
    ASSERT_TRUE(running.started()) << "CreateProcess error " << running.error();
    ASSERT_TRUE(WaitFor([&] { return RecordedLine(n, "sent shell id=0x4000").has_value(); }, 30000));
    ASSERT_TRUE(ServedSoon(SessionNameOf(first)));

    // The second comes through a launch address, with a local file to open.
    scratch_.Write("report.txt", "figures");
    const std::string file = scratch_.File("report.txt");
    Session second = Shared("APP0008");
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(second);
    const std::string address = EncodeLaunchAddress(
        "127.0.0.1:" + Env("KEL_FARM_PORT") + "/Vul/GetKel.aspx?App=APP0008", FixedValues{});
    Process later(Client() + address + " /open " + Quoted(file));
    ASSERT_TRUE(later.started()) << "CreateProcess error " << later.error();
    EXPECT_EQ(later.WaitExit(20000), 0u) << "the later client did not hand over and end";

    std::string sessionPath;
    ASSERT_EQ(SessionPathOf(file, sessionPath), OpenPathResult::Ok);
    ASSERT_TRUE(WaitFor([&] { return Launches(n).size() >= 2; }, 30000)) << "launches: " << Launches(n).size();
    EXPECT_EQ(Launches(n), (std::vector<std::string>{Launch("APP0007"), Launch("APP0008", sessionPath)}));
    EXPECT_EQ(running.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
}

TEST_F(SessionSharing, ClientStartedWhileTheSessionEndsStartsItsOwn) {
    // The server disconnects after the launch: the first client shows its
    // box and waits there for the user, still running.
    ServerScript script(std::string(kShellStartedScript) + "wait-shell 4\nsleep 300\ndisconnect 3\n");
    const int n = ConnectionCount() + 1;
    const Session first = Shared("APP0007");
    const std::string name = SessionNameOf(first);
    const auto ending = StartServing(first, n);
    EXPECT_TRUE(ServedSoon(name));
    ASSERT_TRUE(WaitFor([&] { return RecordedLine(n, "end ").has_value(); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return !Served(name); }, 10000)) << "the ending session still serves";
    ASSERT_EQ(ending->WaitExit(0), static_cast<DWORD>(STILL_ACTIVE)) << "the first client must still be ending";

    const auto third = StartServing(Shared("APP0009"), n + 1);
    EXPECT_EQ(Launches(n + 1), std::vector<std::string>{Launch("APP0009")});
    EXPECT_EQ(Launches(n), std::vector<std::string>{Launch("APP0007")});
}

TEST_F(SessionSharing, HeldSessionThatNobodyServesIsWaitedForOnlyAWhile) {
    ServerScript script(kLaunchScript);
    const int n = ConnectionCount() + 1;
    const Session s = Shared("APP0007");
    const std::string name = SessionNameOf(s);
    // As if a client of the session hung before it could serve.
    HANDLE held = CreateMutexA(nullptr, FALSE, IpcSessionMessageName(name).c_str());
    ASSERT_NE(held, nullptr);
    const auto client = StartServing(s, n, 40000);
    EXPECT_TRUE(ServedSoon(name));
    CloseHandle(held);
}

TEST_F(SessionSharing, RecordsFromAnotherProgramOrOfAnotherSizeAreRefused) {
    ServerScript script(kLaunchScript);
    const int n = ConnectionCount() + 1;
    const Session s = Shared("APP0007");
    const auto running = StartServing(s, n);

    // This test program finds the server, but is not KelClient.
    TMSGIPCClient forger;
    forger.SessionName = SessionNameOf(s);
    ASSERT_TRUE(WaitFor(
        [&] {
            forger.Open();
            return forger.Active();
        },
        10000));
    const TLaunchRequest request = MakeLaunchRequest("FORGED1", "\\\\tsclient\\C\\x.exe");
    EXPECT_FALSE(forger.SendData(&request, sizeof(request)));
    const std::string longer(sizeof(request) + 1, 'A');
    EXPECT_FALSE(forger.SendData(longer.data(), static_cast<std::int32_t>(longer.size())));
    EXPECT_FALSE(forger.SendData(&request, sizeof(request) - 1));

    // A record that names the server's own window as its sender.
    const HWND server = reinterpret_cast<HWND>(static_cast<INT_PTR>(forger.ServerWindow()));
    const TLaunchRequest named = MakeLaunchRequest("FORGED2", "");
    COPYDATASTRUCT copy{reinterpret_cast<ULONG_PTR>(server), sizeof(named), const_cast<TLaunchRequest*>(&named)};
    DWORD_PTR result = 1;
    SendMessageTimeoutA(server, WM_COPYDATA, RegisterWindowMessageA(IpcSessionMessageName(forger.SessionName).c_str()),
                        reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 1000, &result);
    EXPECT_EQ(result, 0u);

    Sleep(1000);
    EXPECT_EQ(Launches(n), std::vector<std::string>{Launch("APP0007")});
    EXPECT_EQ(running->WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
}

TEST_F(SessionSharing, UnsharedSessionServesNobody) {
    ServerScript script(kLaunchScript);
    const int n = ConnectionCount() + 1;
    Session s = Shared("APP0007");
    s.share = 0;
    const auto running = StartServing(s, n);
    EXPECT_FALSE(Served(SessionNameOf(s)));
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, IpcSessionMessageName(SessionNameOf(s)).c_str());
    EXPECT_EQ(mutex, nullptr);
    if (mutex) CloseHandle(mutex);
}
