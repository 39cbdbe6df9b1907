// kelbench_start [--small]
// kelbench_start --first bare|client
// Warm start: from CreateProcess to the moment the remote-desktop control's
// connection reaches a loopback listener, for KelClient given a connection
// file (a direct connection, KelAgent's single-instance mutex held so that
// the agent is not started beside it), against kelbench_bare, a window and
// the same connection, and against kelbench_host, a window hosting the same
// control that makes the connection (what any program that hosts the control
// pays for it). Each program is started once before its measured starts,
// so the system's files it loads are in the cache and the prefix has
// whatever a first start leaves there. All are started the same way from
// this process in the same prefix, in turn; wall time, median.
//
// --first makes one start of one program and prints "first-start NAME
// MILLISECONDS" and "first-start-running NAME, NAME, ...", the other processes
// that run in the prefix as it starts the program: bench_first_start
// runs it in a newly made prefix, where that start is the program's first.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FarmFields.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds from the start of commandLine to the first connection on the
// listener; negative when none came within the time-out.
double TimeToConnection(SOCKET listener, const std::string& commandLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    const auto start = Clock::now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait{30, 0};
    double seconds = -1;
    if (select(0, &readable, nullptr, nullptr, &wait) == 1) {
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        closesocket(accept(listener, nullptr, nullptr));
    }
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return seconds;
}

// The names of the prefix's other processes, as the system lists them.
std::string RunningProcesses() {
    std::string names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "unknown";
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID != GetCurrentProcessId())
            names += (names.empty() ? "" : ", ") + std::string(entry.szExeFile);
    CloseHandle(snapshot);
    return names;
}

// The measured starts, each program's first start left out.
int WarmStarts(SOCKET listener, const std::string& bare, const std::string& client, const std::string& host,
               int rounds) {
    if (TimeToConnection(listener, bare) < 0 || TimeToConnection(listener, client) < 0 ||
        TimeToConnection(listener, host) < 0) {
        std::fprintf(stderr, "kelbench_start: a program did not connect (is the stand-in control registered?)\n");
        return 1;
    }
    std::vector<double> ours, plain, hosting;
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(TimeToConnection(listener, bare));
        ours.push_back(TimeToConnection(listener, client));
        hosting.push_back(TimeToConnection(listener, host));
    }
    if (*std::min_element(ours.begin(), ours.end()) < 0 || *std::min_element(plain.begin(), plain.end()) < 0 ||
        *std::min_element(hosting.begin(), hosting.end()) < 0) {
        std::fprintf(stderr, "kelbench_start: a start did not connect\n");
        return 1;
    }
    std::printf("KelClient warm start (its first start left out) to the control's connection: %.0f ms against a bare "
                "program's warm start and connection %.0f ms = %.2f x\n",
                Median(ours) * 1e3, Median(plain) * 1e3, Median(ours) / Median(plain));
    std::printf("KelClient warm start to the control's connection: %.0f ms against a bare program hosting the same "
                "control, its warm start and connection %.0f ms = %.2f x\n",
                Median(ours) * 1e3, Median(hosting) * 1e3, Median(ours) / Median(hosting));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const std::string first = argc > 2 && std::strcmp(argv[1], "--first") == 0 ? argv[2] : "";
    const int rounds = small ? 1 : 7;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 77;
    const std::string port = std::to_string(ntohs(address.sin_port));

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string kelPath = std::string(temp) + "kelbench-start.kel";
    std::ofstream(kelPath, std::ios::binary)
        << "[Farm]\r\nFarmprotocol=http\r\nFarmHost=127.0.0.1\r\nFarmPort=1\r\nAuth_Type=0\r\nSessionType=2\r\n"
           "SessionID=SID20240517\r\n[Session]\r\nColor=3\r\nScreen_FULL=0\r\nHeight=600\r\nWidth=800\r\n"
           "[Application]\r\nApp_id=APP0007\r\nApp_name=Text Editor\r\nApp_type_mode=0\r\n"
           "[Server]\r\nServer_Address=127.0.0.1:"
        << port << "\r\nLogin_User=" << FieldEncode("bench") << "\r\nLogin_PassWord=" << FieldEncode("bench pass")
        << "\r\nLogin_domain=" << FieldEncode("CORP") << "\r\n";

    // KelClient starts KelAgent unless the agent's single-instance mutex is held.
    HANDLE agentMutex = CreateMutexA(nullptr, FALSE, "frmClientMain");
    const std::string folder = ProgramFolder();
    const std::string client = '"' + folder + "KelClient.exe\" \"" + kelPath + '"';
    const std::string bare = '"' + folder + "kelbench_bare.exe\" " + port;
    const std::string host = '"' + folder + "kelbench_host.exe\" " + port;

    int status = 0;
    if (!first.empty()) {
        const std::string running = RunningProcesses();
        const double seconds = first == "client" ? TimeToConnection(listener, client)
                               : first == "bare" ? TimeToConnection(listener, bare)
                                                 : -1;
        if (seconds < 0) {
            std::fprintf(stderr, "kelbench_start: %s did not connect\n", first.c_str());
            status = 1;
        } else {
            std::printf("first-start %s %.1f\nfirst-start-running %s\n", first.c_str(), seconds * 1e3,
                        running.c_str());
        }
    } else {
        status = WarmStarts(listener, bare, client, host, rounds);
    }
    DeleteFileA(kelPath.c_str());
    if (agentMutex) CloseHandle(agentMutex);
    closesocket(listener);
    WSACleanup();
    return status;
}
