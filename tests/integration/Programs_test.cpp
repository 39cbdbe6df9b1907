// The two programs as a user meets them: PE32 GUI executables that start and
// stop under the platform.
#include <windows.h>

#include <gtest/gtest.h>

#include "ProgramHarness.h"

#include <cstdio>
#include <string>

namespace {

// Both fields stay zero when the file cannot be opened or read, so a failed read shows up as a
// mismatch in the test instead of a crash.
struct PeHeader {
    WORD machine = 0;
    WORD subsystem = 0;
};

// Reads the DOS header, seeks to the offset it gives (e_lfanew), then reads the NT headers at the
// width this test program was built for; the magic and the signature must both match before
// machine and subsystem are copied.
PeHeader ReadPeHeader(const std::string& path) {
    PeHeader h;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return h;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS nt{};
    if (std::fread(&dos, sizeof dos, 1, f) == 1 && dos.e_magic == IMAGE_DOS_SIGNATURE &&
        std::fseek(f, dos.e_lfanew, SEEK_SET) == 0 && std::fread(&nt, sizeof nt, 1, f) == 1 &&
        nt.Signature == IMAGE_NT_SIGNATURE) {
        h.machine = nt.FileHeader.Machine;
        h.subsystem = nt.OptionalHeader.Subsystem;
    }
    std::fclose(f);
    return h;
}

}  // namespace

// The expected machine follows this test's own build, so the programs must come from the same 32-
// or 64-bit build.
TEST(Programs, AreGuiExecutablesOfThisBuildsMachine) {
#ifdef _WIN64
    const WORD machine = IMAGE_FILE_MACHINE_AMD64;
#else
    const WORD machine = IMAGE_FILE_MACHINE_I386;
#endif
    for (const char* name : {"KelAgent.exe", "KelClient.exe"}) {
        PeHeader h = ReadPeHeader(ProgramPath(name));
        EXPECT_EQ(h.machine, machine) << name;
        EXPECT_EQ(h.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << name;
    }
}

// A return of STILL_ACTIVE here means the client was still running after 20 seconds, which fails
// the check just like a non-zero exit code.
TEST(Programs, KelClientWithoutArgumentsEndsAtOnce) {
    Process client('"' + ProgramPath("KelClient.exe") + '"');
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
    EXPECT_EQ(client.WaitExit(20000), 0u);
}

TEST(Programs, KelAgentRunsUntilItsMainWindowCloses) {
    Process agent('"' + ProgramPath("KelAgent.exe") + '"');
    ASSERT_TRUE(agent.started()) << "CreateProcess error " << agent.error();
    HWND main = WaitForWindow("frmClientMain", 20000);
    ASSERT_NE(main, nullptr);
    // Posted rather than sent, so this thread does not wait on the agent's message loop; the agent
    // must still exit with code 0.
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(agent.WaitExit(20000), 0u);
}
