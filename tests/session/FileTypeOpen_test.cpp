// A local file opened in the shell through the file type that KelAgent bound
// to a farm application: the shell starts KelClient with the application's
// launch address and "/open", and the session asks the server-side shell to
// open the file in its redirected-drive form.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "ClientMain.h"
#include "EndProcesses.h"
#include "FixedValues.h"
#include "ProgramHarness.h"
#include "Registry.h"
#include "ScratchFolder.h"
#include "SessionHarness.h"
#include "UnitLocalFileExt.h"

namespace {

// The simulator's record writes backslashes and blanks as hex escapes.
std::string AsRecorded(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\x5C") : c == ' ' ? std::string("\\x20") : std::string(1, c);
    return out;
}

// The shell event that asks the server-side shell to open the local file.
std::string OpenLaunchLine(const std::string& file) {
    return "shell-event id=0x4 param1=0 param2=0 content1=APP0007 content2=" +
           AsRecorded("\\\\tsclient\\" + file.substr(0, 1) + file.substr(2));
}

class FileTypeOpen : public SessionTest {
protected:
    void TearDown() override {
        SetOpenAssociation(binding_, true);
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, binding_.ext);
        EndProcessesNamed("KelClient.exe");
    }
    FileTypeBinding binding_;
};

}  // namespace

TEST_F(FileTypeOpen, ALocalFileOpenedThroughItsBindingReachesTheSession) {
    LocalSettings local;
    ServerScript script(std::string(kShellStartedScript) + "wait-shell 4\nsleep 60000\n");
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(Session{});
    const std::string address = EncodeLaunchAddress(
        "127.0.0.1:" + Env("KEL_FARM_PORT") + "/Vul/GetKel.aspx?App=APP0007", FixedValues{});

    const std::string program = ProgramPath("KelClient.exe");
    binding_.ext = ".kelopentest";
    binding_.appKey = MakeAppKey("127.0.0.1", std::stoi(Env("KEL_FARM_PORT")), "APP0007");
    binding_.iconPath = scratch_.File("APP0007.ico");
    binding_.command = OpenCommand(program.substr(0, program.find_last_of('\\') + 1), address);
    SetOpenAssociation(binding_, false);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);

    scratch_.Write("quarterly report.kelopentest", "figures");
    const std::string file = scratch_.File("quarterly report.kelopentest");
    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    const auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    ASSERT_GT(started, 32) << "the shell did not open the file";

    std::optional<std::string> launch;
    for (int i = 0; i < 600 && !launch; ++i) {
        launch = RecordedLine(n, "shell-event id=0x4 ");
        if (!launch) Sleep(50);
    }
    ASSERT_TRUE(launch) << "no launch request reached the simulator";
    EXPECT_EQ(*launch, OpenLaunchLine(file));
}

// The shortcut's road: KelClient with the quoted launcher file, and a file
// to open after "/open", quoted as well.
TEST_F(FileTypeOpen, ALauncherFileWithAQuotedOpenFileReachesTheSession) {
    LocalSettings local;
    ServerScript script(std::string(kShellStartedScript) + "wait-shell 4\nsleep 60000\n");
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(Session{});
    const std::string address = EncodeLaunchAddress(
        "127.0.0.1:" + Env("KEL_FARM_PORT") + "/Vul/GetKel.aspx?App=APP0007", FixedValues{});
    scratch_.Write("APP0007.vul", address + "\r\n");
    scratch_.Write("notes.txt", "text");
    const std::string file = scratch_.File("notes.txt");

    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(scratch_.File("APP0007.vul")) + " /open " +
                   Quoted(file));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
    std::optional<std::string> launch;
    for (int i = 0; i < 600 && !launch; ++i) {
        launch = RecordedLine(n, "shell-event id=0x4 ");
        if (!launch && client.WaitExit(50) != STILL_ACTIVE) break;
    }
    ASSERT_TRUE(launch) << "no launch request reached the simulator";
    EXPECT_EQ(*launch, OpenLaunchLine(file));
}
