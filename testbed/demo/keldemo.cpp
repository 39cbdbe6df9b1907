// Sets the demo's world up under Wine and runs KelAgent in it: stores the
// demo farm as KelAgent's auto-logon farm (in place of the one an earlier
// run stored), writes each application's connection data for the farm
// emulator (pointing at the simulator), starts KelAgent and, when asked,
// opens applications one after another by a click on each icon, waiting
// each time for the new remote window. The file "ready" in the work folder
// says when the world is complete.
//   keldemo [--click NAME]... [--seconds N]
// With --seconds, KelAgent is ended N seconds after the world is complete.
// An application whose icon or window does not appear ends the clicks; the
// world still counts as complete as far as it came, so that a screenshot
// shows where it stopped, and the run then fails (exit 1).
// The peers come from run-with-peers's environment (KEL_FARM_PORT,
// KEL_RDPSIM_PORT); KEL_DEMO_WORK is the folder of the farm's definition.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "EndProcesses.h"
#include "FarmFields.h"
#include "IniFile.h"
#include "Md5.h"
#include "UnitFarm.h"

namespace {

std::string Env(const char* name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

constexpr std::string_view kDemoFarmName = "Demo farm";
constexpr std::string_view kDemoHost = "127.0.0.1";

// The demo's prefix is kept between runs, and with it the farm that an
// earlier run stored: its address went with that run's emulator and port.
// It gives way to this run's farm, folder and all; farms the user added stay.
void DropEarlierDemoFarms(const TFarmStore& store, const std::string& current) {
    std::vector<std::string> listed;
    std::string autoAddress;
    if (!store.LoadFarmList(listed, autoAddress)) return;
    std::vector<std::string> kept;
    for (const std::string& address : listed) {
        TFarm farm;
        if (address != current && store.LoadFarm(farm, address) && farm.FarmName.view() == kDemoFarmName &&
            farm.FarmHost.view() == kDemoHost) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(store.FarmIniPath(address)).parent_path(), ignored);
            continue;
        }
        kept.push_back(address);
    }
    if (kept.size() != listed.size()) store.ReplaceFarmList(kept, std::nullopt);
}

bool StoreDemoFarm(int port) {
    const std::string address = "http://" + std::string(kDemoHost) + ":" + std::to_string(port);
    try {
        const TFarmStore store = UserFarmStore();
        DropEarlierDemoFarms(store, address);
        TFarm farm;
        farm.FarmName = kDemoFarmName;
        farm.FarmProtocol = "http";
        farm.FarmHost = kDemoHost;
        farm.FarmPort = port;
        farm.UserName = "demo";
        farm.PassWord = Md5Hex("demo");
        farm.AutoLogin = true;
        return store.SaveFarm(farm) && store.SetAutoFarm(address, true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keldemo: %s\n", error.what());
        return false;
    }
}

// Every application opens a seamless session on the simulator.
void WriteConnectionData(const std::string& work, const std::string& rdpsimPort) {
    IniFile definition;
    definition.LoadFromFile(work + "\\farm.ini");
    for (const auto& [key, id] : definition.ReadSectionValues("Apps")) {
        const std::string name = definition.ReadString("App " + id, "Name");
        std::ofstream(work + "\\" + id + ".kel", std::ios::binary)
            << "[Farm]\r\nFarmprotocol=http\r\nFarmHost=127.0.0.1\r\nFarmPort=1\r\nAuth_Type=0\r\n"
               "[Session]\r\nShareSession=0\r\nColor=3\r\nScreen_FULL=3\r\nHeight=600\r\nWidth=800\r\n"
               "[Application]\r\nApp_id=" << id << "\r\nApp_name=" << name << "\r\nApp_type_mode=0\r\n"
               "[Server]\r\nServer_Address=127.0.0.1:" << rdpsimPort
            << "\r\nLogin_User=" << FieldEncode("demo.remote") << "\r\nLogin_PassWord=" << FieldEncode("demo pass")
            << "\r\nLogin_domain=" << FieldEncode("DEMO")
            << "\r\nKelShellPath=" << ShellEncode("D:\\Kel Server\\bin\\KelShell.exe") << "\r\n";
    }
}

struct ChildSearch {
    const std::string* text;
    HWND found;
};

BOOL CALLBACK MatchChildText(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char shown[256] = {};
    GetWindowTextA(child, shown, sizeof shown);
    if (!IsWindowVisible(child) || *search->text != shown) return TRUE;
    search->found = child;
    return FALSE;
}

HWND FindChildWithText(HWND parent, const std::string& text) {
    ChildSearch search{&text, nullptr};
    EnumChildWindows(parent, MatchChildText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The remote windows on the local desktop: each session's stand-in for the
// application's window, whatever its session.
BOOL CALLBACK CountRemoteWindow(HWND window, LPARAM count) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string_view(name) == "TKel7001") ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int RemoteWindows() {
    int count = 0;
    EnumWindows(CountRemoteWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// A click on the icon once the auto-logon has shown it; false when it never did.
bool ClickIcon(const std::string& name) {
    for (int i = 0; i < 600; ++i, Sleep(100)) {
        HWND main = FindWindowA(nullptr, "frmClientMain");
        HWND icon = main ? FindChildWithText(main, name) : nullptr;
        if (!icon) continue;
        PostMessageA(icon, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageA(icon, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> clicks;
    DWORD seconds = INFINITE;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--click") clicks.push_back(argv[i + 1]);
        else if (option == "--seconds") seconds = static_cast<DWORD>(std::stoul(argv[i + 1]));
    }
    const std::string work = Env("KEL_DEMO_WORK");
    const int farmPort = std::atoi(Env("KEL_FARM_PORT").c_str());
    if (work.empty() || farmPort <= 0 || Env("KEL_RDPSIM_PORT").empty()) {
        std::fprintf(stderr, "keldemo: run me through scripts/demo\n");
        return 2;
    }
    // An earlier run that was broken off can leave its programs running in
    // the prefix: the new KelAgent would only show the old one, logged on to
    // a farm that is gone.
    EndProcessesNamed("KelAgent.exe");
    EndProcessesNamed("KelClient.exe");
    if (!StoreDemoFarm(farmPort)) {
        std::fprintf(stderr, "keldemo: the demo farm could not be stored\n");
        return 1;
    }
    WriteConnectionData(work, Env("KEL_RDPSIM_PORT"));

    char self[MAX_PATH] = {};
    const std::string path(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    std::string line = '"' + path.substr(0, path.find_last_of('\\') + 1) + "KelAgent.exe\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "keldemo: KelAgent could not be started\n");
        return 1;
    }
    std::printf("keldemo: KelAgent runs, logged on to the demo farm as demo/demo\n");
    std::fflush(stdout);

    // Each application opens beside those before it, in a session of its own.
    int opened = 0;
    std::string failure;
    for (const std::string& name : clicks) {
        if (!ClickIcon(name)) {
            failure = "no icon \"" + name + "\" appeared";
            break;
        }
        ++opened;
        std::printf("keldemo: opened \"%s\"\n", name.c_str());
        std::fflush(stdout);
        for (int i = 0; i < 600 && RemoteWindows() < opened; ++i) Sleep(100);
        // A window that comes late would be counted for the next application.
        if (RemoteWindows() < opened) {
            failure = "no window of \"" + name + "\" appeared";
            break;
        }
        std::printf("keldemo: the window of \"%s\" is open\n", name.c_str());
        std::fflush(stdout);
    }
    std::ofstream(work + "\\ready") << "ready\n";
    std::fflush(stdout);
    WaitForSingleObject(pi.hProcess, seconds == INFINITE ? INFINITE : seconds * 1000);
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        if (HWND main = FindWindowA(nullptr, "frmClientMain")) PostMessageA(main, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 0);
    }
    EndProcessesNamed("KelClient.exe");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!failure.empty()) {
        std::fprintf(stderr, "keldemo: the demo is incomplete: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
