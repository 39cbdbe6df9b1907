// What the session tests share: the connection file they give KelClient, the
// local settings and server script they put in place, and the simulator's
// record of what KelClient sent. Win32 only.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ClientDefine.h"
#include "Encoding.h"
#include "FarmFields.h"
#include "ProgramHarness.h"
#include "ScratchFolder.h"
#include "unitCommon.h"


inline std::string Env(const char* name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

inline constexpr const char* kShellPath = "D:\\Kel Server\\bin\\KelShell.exe";

// The values a test chooses for its connection file.
struct Session {
    std::string user = "alice.remote";
    std::string domain = "CORP";
    std::string password = "S3cret!pass";
    int color = 3;
    int redirectDrive = 1, redirectPrinter = 1, redirectPort = 1, redirectUsb = 1, redirectAudio = 1;
    int redirectClip = 0;
    int screenFull = 0;
    int appTypeMode = 0;
    int authType = 0;
    int share = 0;
    std::string appId = "APP0007";
    std::string serverPort;  // empty: the simulator's
    int farmPort = 1;        // the farm the connection data names, whose proxy the session takes
};

inline std::string KelText(const Session& s) {
    auto n = [](int v) { return std::to_string(v); };
    return "[Farm]\r\nFarmprotocol=http\r\nFarmHost=127.0.0.1\r\nFarmPort=" + n(s.farmPort) + "\r\n"
           "UserName=" + HexEncode("farmuser") + "\r\nPassWord=" + HexEncode("farm pass") + "\r\n"
           "Auth_Type=" + n(s.authType) + "\r\nSessionType=2\r\nSessionID=SID20240517\r\nClientDrvType=Z9\r\n"
           "[Session]\r\nShareSession=" + n(s.share) + "\r\nRedirect_audio=" + n(s.redirectAudio) +
           "\r\nRedirect_drive=" + n(s.redirectDrive) + "\r\nRedirect_printer=" + n(s.redirectPrinter) +
           "\r\nRedirect_port=" + n(s.redirectPort) + "\r\nRedirect_usb=" + n(s.redirectUsb) +
           "\r\nRedirect_clip=" + n(s.redirectClip) +
           "\r\nColor=" + n(s.color) + "\r\nScreen_FULL=" + n(s.screenFull) +
           "\r\nHeight=600\r\nWidth=800\r\n"
           "[Application]\r\nApp_id=" + s.appId + "\r\nApp_name=Text Editor\r\nApp_type_mode=" + n(s.appTypeMode) +
           "\r\n[Server]\r\nServer_Address=127.0.0.1:" + (s.serverPort.empty() ? Env("KEL_RDPSIM_PORT") : s.serverPort) +
           "\r\nLogin_User=" + FieldEncode(s.user) + "\r\nLogin_PassWord=" + FieldEncode(s.password) +
           "\r\nLogin_domain=" + FieldEncode(s.domain) + "\r\nKelShellPath=" + ShellEncode(kShellPath) + "\r\n";
}

// The server-side shell reports the logon and its start.
inline constexpr const char* kShellStartedScript =
    "connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\n";

// The server's seamless record of one window, as hex for "send-record":
// the header, then the icon bytes.
inline std::string SeamlessRecordHex(std::int64_t handle, const std::string& title, std::uint16_t flags,
                              const std::int16_t (&rect)[4] = {100, 80, 500, 380}, const std::string& icon = {}) {
    std::string b(235, '\0');
    b[0] = '\x3F', b[1] = '\xEE', b[2] = '\x03';
    for (int i = 0; i < 8; ++i) b[3 + i] = static_cast<char>((static_cast<std::uint64_t>(handle) >> (8 * i)) & 0xFF);
    b.replace(11, title.size(), title);
    b[212] = static_cast<char>(flags & 0xFF);
    b[213] = static_cast<char>(flags >> 8);
    b[214] = 1;
    for (int i = 0; i < 4; ++i) b[215 + i] = static_cast<char>((icon.size() >> (8 * i)) & 0xFF);
    const std::uint32_t style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    for (int i = 0; i < 4; ++i) b[223 + i] = static_cast<char>((style >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) {
        b[227 + 2 * i] = static_cast<char>(rect[i] & 0xFF);
        b[228 + 2 * i] = static_cast<char>((rect[i] >> 8) & 0xFF);
    }
    return StrToHex(b + icon);
}

// A file of the program folder as it was before the test, put back (or
// removed again) after it.
class ProgramFileKept {
public:
    explicit ProgramFileKept(const char* name) : path_(ProgramPath(name)) {
        existed_ = GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (existed_) saved_ = ScratchFolder::Read(path_);
    }
    ~ProgramFileKept() {
        if (existed_) std::ofstream(path_, std::ios::binary) << saved_;
        else DeleteFileA(path_.c_str());
    }
    ProgramFileKept(const ProgramFileKept&) = delete;
    ProgramFileKept& operator=(const ProgramFileKept&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool existed_ = false;
    std::string saved_;
};

// The local settings beside KelClient.exe, put back after the test. They let
// every redirection and colour of the connection file through, so that the
// file alone decides them.
class LocalSettings {
public:
    explicit LocalSettings(int codeConversion = 0, int logonTimeoutMs = 30000) {
        std::ofstream(kept_.path(), std::ios::binary)
            << "[Local Property]\r\nMapUSB=1\r\nMapCOM=1\r\nMapDisk=1\r\nMapSound=1\r\nMapPrinter=1\r\n"
               "Color=9\r\nUseServerIME=0\r\nCodeConversion="
            << codeConversion << "\r\n[KelClient]\r\nTimeOut=" << logonTimeoutMs << "\r\n";
    }

private:
    ProgramFileKept kept_{"KelClient.ini"};
};

// The simulator's script for the connections of one test; the default
// script comes back afterwards.
class ServerScript {
public:
    explicit ServerScript(const std::string& script) {
        std::ofstream(Env("KEL_RDPSIM_SCRIPT"), std::ios::binary) << script;
    }
    ~ServerScript() {
        std::ofstream(Env("KEL_RDPSIM_SCRIPT"), std::ios::binary)
            << ScratchFolder::Read(Env("KEL_RDPSIM_DEFAULT_SCRIPT"));
    }
    ServerScript(const ServerScript&) = delete;
    ServerScript& operator=(const ServerScript&) = delete;
};

// Undoes the record's escapes: "\xHH" for every byte outside 0x21..0x7E and "\".
inline std::string Unescape(std::string_view token) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '\\' && i + 3 < token.size() && token[i + 1] == 'x') {
            out += HexDecode(token.substr(i + 2, 2));
            i += 3;
        } else {
            out += token[i];
        }
    }
    return out;
}

// One connection as the simulator recorded it.
struct Recorded {
    std::vector<std::pair<std::string, std::string>> config;  // in the order set
    std::string logon;                                        // "accepted user=... domain=..."

    // The last value given to the property; nullopt when it was never set.
    std::optional<std::string> Value(std::string_view name) const {
        std::optional<std::string> found;
        for (const auto& [key, value] : config)
            if (key == name) found = value;
        return found;
    }
};

inline std::vector<std::string> RecordLines() {
    std::vector<std::string> lines;
    std::string text = ScratchFolder::Read(Env("KEL_RDPSIM_RECORD"));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

inline int ConnectionCount() {
    int count = 0;
    for (const std::string& line : RecordLines())
        if (line.rfind("connection ", 0) == 0) ++count;
    return count;
}

// Connection number n once the simulator has checked its logon; nullopt when
// that did not happen in time.
inline std::optional<Recorded> RecordedConnection(int n) {
    Recorded r;
    bool inside = false;
    for (const std::string& line : RecordLines()) {
        if (line.rfind("connection ", 0) == 0) inside = line == "connection " + std::to_string(n);
        if (!inside) continue;
        if (line.rfind("config ", 0) == 0) {
            const std::string token = line.substr(7);
            const std::size_t eq = token.find('=');
            r.config.emplace_back(Unescape(token.substr(0, eq)),
                                  eq == std::string::npos ? std::string() : Unescape(token.substr(eq + 1)));
        } else if (line.rfind("logon ", 0) == 0) {
            r.logon = line.substr(6);
            return r;
        }
    }
    return std::nullopt;
}

// The lines of connection n.
inline std::vector<std::string> ConnectionLines(int n) {
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string& line : RecordLines()) {
        if (line.rfind("connection ", 0) == 0) inside = line == "connection " + std::to_string(n);
        if (inside) lines.push_back(std::move(line));
    }
    return lines;
}

// How many lines of connection n start with prefix.
inline int CountRecorded(int n, std::string_view prefix) {
    int count = 0;
    for (const std::string& line : ConnectionLines(n))
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

// The first line of connection n that starts with prefix; nullopt when there
// is none yet.
inline std::optional<std::string> RecordedLine(int n, std::string_view prefix) {
    for (const std::string& line : ConnectionLines(n))
        if (line.rfind(prefix, 0) == 0) return line;
    return std::nullopt;
}

// Starts KelClient with the arguments and gives back the connection it made
// to the simulator; KelClient is stopped afterwards.
inline std::optional<Recorded> RunSession(const std::string& arguments) {
    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + arguments);
    EXPECT_TRUE(client.started()) << "CreateProcess error " << client.error();
    for (int i = 0; i < 600; ++i) {
        if (auto r = RecordedConnection(n)) return r;
        if (client.WaitExit(50) != STILL_ACTIVE) break;
    }
    ADD_FAILURE() << "KelClient " << arguments << " did not reach the simulator";
    return std::nullopt;
}

inline std::string Quoted(const std::string& path) { return '"' + path + '"'; }

// "[Farm]" of every connection file the session tests write: http://127.0.0.1:1.
inline constexpr const char* kFarmFolder = "127.0.0.1]1";

inline std::string ProxyEnv(const char* section, const char* key) {
    return Env(("KEL_PROXY_" + std::string(section) + "_" + key).c_str());
}
inline int ProxyPort(const char* section) { return std::atoi(ProxyEnv(section, "PORT").c_str()); }

// The launches (shell event 4) that connection n sent, unescaped.
inline std::vector<std::string> Launches(int n) {
    std::vector<std::string> launches;
    for (const std::string& line : ConnectionLines(n))
        if (line.rfind("shell-event id=0x4 ", 0) == 0) launches.push_back(Unescape(line));
    return launches;
}

inline std::string Launch(const std::string& appId, const std::string& path = {}) {
    return "shell-event id=0x4 param1=0 param2=0 content1=" + appId + " content2=" + path;
}

// The farm's proxy in its Farm.ini, taken away afterwards.
class FarmProxy {
public:
    FarmProxy(int type, int port, const std::string& user = {}, const std::string& password = {},
              const std::string& folder = kFarmFolder)
        : folder_(GetAppDataDir() + folder) {
        CreateDirectoryA(folder_.c_str(), nullptr);
        std::ofstream(folder_ + "\\Farm.ini", std::ios::binary)
            << "[ProxySet]\r\nProxyType=" << type << "\r\nProxyServer=127.0.0.1\r\nProxyPort=" << port
            << "\r\nProxyUser=" << user << "\r\nProxyPwd=" << password << "\r\n";
    }
    ~FarmProxy() {
        DeleteFileA((folder_ + "\\Farm.ini").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    FarmProxy(const FarmProxy&) = delete;
    FarmProxy& operator=(const FarmProxy&) = delete;

private:
    std::string folder_;
};

// A running KelClient of one test: started on the connection file, stopped
// when the test is over.
class KelClientRun {
public:
    // The whole command line after the program, as given.
    struct Arguments {
        std::string text;
    };

    explicit KelClientRun(const std::string& kel) : KelClientRun(Arguments{Quoted(kel)}) {}
    explicit KelClientRun(const Arguments& arguments)
        : connection_(ConnectionCount() + 1),
          process_('"' + ProgramPath("KelClient.exe") + "\" " + arguments.text) {
        EXPECT_TRUE(process_.started()) << "CreateProcess error " << process_.error();
    }

    DWORD WaitExit(DWORD ms) { return process_.WaitExit(ms); }
    DWORD Id() const { return process_.id(); }

    // The first line of this client's connection that starts with prefix,
    // waited for while the client runs.
    std::optional<std::string> WaitRecorded(std::string_view prefix, DWORD ms = 15000) {
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (auto line = RecordedLine(connection_, prefix)) return line;
            if (process_.WaitExit(50) != STILL_ACTIVE) return RecordedLine(connection_, prefix);
        }
        return std::nullopt;
    }
    bool Recorded(std::string_view prefix) const { return RecordedLine(connection_, prefix).has_value(); }
    int Count(std::string_view prefix) const { return CountRecorded(connection_, prefix); }

    // The top-level window of this process with the title.
    HWND WaitWindow(const std::string& title, DWORD ms = 20000) {
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (HWND w = FindWindowA(nullptr, title.c_str())) return w;
            if (process_.WaitExit(50) != STILL_ACTIVE) return nullptr;
        }
        return nullptr;
    }

private:
    AgentPresent agent_;
    int connection_;
    Process process_;
};

// The shown top-level windows of the process with one of the titles: the
// boxes it has open.
inline int ShownWindowsTitled(DWORD process, const std::vector<std::string>& titles) {
    struct Count {
        DWORD process;
        const std::vector<std::string>* titles;
        int found;
        static BOOL CALLBACK Visit(HWND window, LPARAM param) {
            auto* c = reinterpret_cast<Count*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != c->process || !IsWindowVisible(window)) return TRUE;
            char text[256] = {};
            GetWindowTextA(window, text, sizeof text);
            if (std::find(c->titles->begin(), c->titles->end(), text) != c->titles->end()) ++c->found;
            return TRUE;
        }
    } count{process, &titles, 0};
    EnumWindows(Count::Visit, reinterpret_cast<LPARAM>(&count));
    return count.found;
}

// The simulator serves one connection at a time, and a connection that an
// earlier test's client left queued would be played with the next test's
// script and taken for its own: true once every connection has ended and
// nothing has come for a while.
inline bool WaitSimulatorAtRest() {
    std::size_t seen = 0;
    DWORD quietSince = GetTickCount();
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(100)) {
        const std::vector<std::string> lines = RecordLines();
        const int last = ConnectionCount();
        const bool ended =
            last == 0 || std::find(lines.begin(), lines.end(), "end " + std::to_string(last)) != lines.end();
        if (lines.size() != seen || !ended) {
            seen = lines.size();
            quietSince = GetTickCount();
        } else if (GetTickCount() - quietSince >= 1500) {
            return true;
        }
    }
    return false;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("KEL_RDPSIM_PORT").empty()) GTEST_SKIP() << "run through tests/session/run-with-simulator";
    }

    // A connection file with the session's values, in the test's folder.
    std::string WriteKel(const Session& s) {
        scratch_.Write("session.kel", KelText(s));
        return scratch_.File("session.kel");
    }

    ScratchFolder scratch_;
};
