// Two KelClients of one shared session started at the same moment: exactly
// one of them connects, the other hands its launch over and ends, and both
// launches reach the shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ProgramHarness.h"
#include "SessionHarness.h"

namespace {

class SharingRace : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(WaitSimulatorAtRest());
    }
};

TEST_F(SharingRace, ClientsStartedTogetherMakeOneSessionAndBothLaunchesReachTheShell) {
    LocalSettings local;
    AgentPresent agent;
    ServerScript script(std::string(kShellStartedScript) + "sleep 60000\n");
    Session first, second;
    first.share = second.share = 1;
    first.appId = "APP0007";
    second.appId = "APP0008";
    scratch_.Write("first.kel", KelText(first));
    scratch_.Write("second.kel", KelText(second));
    const int n = ConnectionCount() + 1;
    const std::string program = '"' + ProgramPath("KelClient.exe") + "\" ";
    // Both made before either runs, then let go together: one start barrier.
    Process a(program + Quoted(scratch_.File("first.kel")), CREATE_SUSPENDED);
    Process b(program + Quoted(scratch_.File("second.kel")), CREATE_SUSPENDED);
    ASSERT_TRUE(a.started() && b.started());
    a.Resume();
    b.Resume();

    // Whichever lost the race hands over and ends; the winner runs the session.
    DWORD codeA = STILL_ACTIVE, codeB = STILL_ACTIVE;
    for (int i = 0; i < 400 && codeA == STILL_ACTIVE && codeB == STILL_ACTIVE; ++i) {
        codeA = a.WaitExit(25);
        codeB = b.WaitExit(25);
    }
    ASSERT_TRUE((codeA == 0 && codeB == STILL_ACTIVE) || (codeB == 0 && codeA == STILL_ACTIVE))
        << "exit codes " << codeA << " and " << codeB;

    std::vector<std::string> launches;
    for (int i = 0; i < 400 && launches.size() < 2; ++i, Sleep(50)) launches = Launches(n);
    std::sort(launches.begin(), launches.end());
    EXPECT_EQ(launches, (std::vector<std::string>{Launch("APP0007"), Launch("APP0008")}));
    EXPECT_EQ(ConnectionCount(), n);
    EXPECT_EQ((codeA == 0 ? b : a).WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));
}

}  // namespace
