/*
 * Gives KelAgent's launch step its Win32 services: the per-user data folder, folder creation, a
 * one-shot IPC offer to a running session, the shell's "open" verb and a direct start of KelClient
 * from the program folder. SystemLaunchServices hands out a new instance on each call. The
 * instance keeps one TMSGIPCClient that every OfferToSession reuses, renaming, opening and closing
 * it on each call.
 */
#include "SessionManager.h"

#include "ProgramFolder.h"
#include "unitCommon.h"

#include <windows.h>

#include <shellapi.h>

namespace {

class Win32LaunchServices : public LaunchServices {
public:
    Win32LaunchServices() {
        // A launch offer is fire-and-forget: the session answers nothing back.
        ipc_.OnData = [](const void*) {};
        ipc_.OnConnect = [](std::int64_t) {};
        ipc_.OnDisconnect = [](std::int64_t) {};
    }

    std::string DataFolder() override { return GetAppDataDir(); }

    // CreateDirectoryA's result is not checked because it also fails when the folder already
    // exists; only IsFolder decides the answer.
    bool EnsureFolder(const std::string& path) override {
        CreateDirectoryA(path.c_str(), nullptr);
        return IsFolder(path);
    }

    // The request's raw bytes (sizeof the record) go out in one send. False when no server became
    // active after Open or when the send failed.
    bool OfferToSession(const std::string& sessionKey, const TAgentLaunchRequest& request) override {
        ipc_.SessionName = sessionKey;
        ipc_.Open();
        // A server answers inside Open's broadcast; the pause is for one that
        // answers a little late.
        Sleep(5);
        const bool taken = ipc_.Active() && ipc_.SendData(&request, sizeof(request));
        ipc_.Close();
        return taken;
    }

    bool ShellOpen(const std::string& path) override {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteA(GetDesktopWindow(), "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteA returns a value above 32 on success and an error code of 32 or less on
        // failure.
        return result > 32;
    }

    bool StartClient(const std::string& path) override {
        const std::string folder = ProgramFolder();
        // Never a KelClient.exe that happens to lie in the current directory.
        if (folder.empty()) return false;
        const std::string program = folder + "KelClient.exe";
        // Both the program and the file are quoted so that spaces in either path do not split the
        // command line. The buffer is a mutable string because CreateProcessA may write into its
        // command-line argument.
        std::string commandLine = "\"" + program + "\" \"" + path + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return false;
        // The handles are closed at once: the agent neither waits for KelClient nor tracks it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

private:
    TMSGIPCClient ipc_;
};

}  // namespace

std::unique_ptr<LaunchServices> SystemLaunchServices() { return std::make_unique<Win32LaunchServices>(); }
