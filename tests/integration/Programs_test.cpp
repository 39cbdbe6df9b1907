// The two programs as a user meets them: PE32 GUI executables that start and
// stop under the platform.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ProgramPath(const char* name) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    return dir.substr(0, dir.find_last_of('\\') + 1) + name;
}

struct PeHeader {
    WORD machine = 0;
    WORD subsystem = 0;
};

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

// Starts a program and owns its process handle.
class Process {
public:
    explicit Process(const std::string& commandLine) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        std::string line = commandLine;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &si, &pi_) != 0;
    }
    ~Process() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }
    // The exit code, or STILL_ACTIVE when it did not end in time.
    DWORD WaitExit(DWORD ms) {
        WaitForSingleObject(pi_.hProcess, ms);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

HWND WaitForWindow(const char* title, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (HWND w = FindWindowA(nullptr, title)) return w;
        Sleep(50);
    }
    return nullptr;
}

}  // namespace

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

TEST(Programs, KelClientWithoutArgumentsEndsAtOnce) {
    Process client('"' + ProgramPath("KelClient.exe") + '"');
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.WaitExit(20000), 0u);
}

TEST(Programs, KelAgentRunsUntilItsMainWindowCloses) {
    Process agent('"' + ProgramPath("KelAgent.exe") + '"');
    ASSERT_TRUE(agent.started());
    HWND main = WaitForWindow("frmClientMain", 20000);
    ASSERT_NE(main, nullptr);
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(agent.WaitExit(20000), 0u);
}
