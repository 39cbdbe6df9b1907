// KelClient started the three ways a user starts it (connection file, launch
// address, launcher file), followed to the remote-desktop simulator: the
// simulator's record shows what KelClient told the Remote Desktop control.
// Run through run-with-simulator, which starts the simulator and the farm.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ByteCipher.h"
#include "ClientMain.h"
#include "Encoding.h"
#include "FixedValues.h"
#include "HardWareInfo.h"
#include "ProgramHarness.h"
#include "Registry.h"
#include "ScratchFolder.h"
#include "UnitRdpClient.h"

namespace {

std::string Env(const char* name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// The farm's encoded forms: logon fields as hex of Base64 of the cipher
// bytes, the shell path as Base64 of them.
std::string FieldEncode(std::string_view plain) {
    return StrToHex(Base64Encode(CryptString(plain, FixedValues{}.FieldKey, CipherMode::Encipher)));
}
std::string ShellEncode(std::string_view plain) {
    return Base64Encode(CryptString(plain, FixedValues{}.FieldKey, CipherMode::Encipher));
}

constexpr const char* kShellPath = "D:\\Kel Server\\bin\\KelShell.exe";

// The values a test chooses for its connection file.
struct Session {
    std::string user = "alice.remote";
    std::string domain = "CORP";
    std::string password = "S3cret!pass";
    int color = 3;
    int redirectDrive = 1, redirectPrinter = 1, redirectPort = 1, redirectUsb = 1, redirectAudio = 1;
    int screenFull = 0;
    int appTypeMode = 0;
};

std::string KelText(const Session& s) {
    auto n = [](int v) { return std::to_string(v); };
    return "[Farm]\r\nFarmprotocol=http\r\nFarmHost=127.0.0.1\r\nFarmPort=1\r\n"
           "UserName=" + HexEncode("farmuser") + "\r\nPassWord=" + HexEncode("farm pass") + "\r\n"
           "Auth_Type=0\r\nSessionType=2\r\nSessionID=SID20240517\r\nClientDrvType=Z9\r\n"
           "[Session]\r\nShareSession=0\r\nRedirect_audio=" + n(s.redirectAudio) +
           "\r\nRedirect_drive=" + n(s.redirectDrive) + "\r\nRedirect_printer=" + n(s.redirectPrinter) +
           "\r\nRedirect_port=" + n(s.redirectPort) + "\r\nRedirect_usb=" + n(s.redirectUsb) +
           "\r\nColor=" + n(s.color) + "\r\nScreen_FULL=" + n(s.screenFull) +
           "\r\nHeight=600\r\nWidth=800\r\n"
           "[Application]\r\nApp_id=APP0007\r\nApp_name=Text Editor\r\nApp_type_mode=" + n(s.appTypeMode) +
           "\r\n[Server]\r\nServer_Address=127.0.0.1:" + Env("KEL_RDPSIM_PORT") +
           "\r\nLogin_User=" + FieldEncode(s.user) + "\r\nLogin_PassWord=" + FieldEncode(s.password) +
           "\r\nLogin_domain=" + FieldEncode(s.domain) + "\r\nKelShellPath=" + ShellEncode(kShellPath) + "\r\n";
}

// The local settings beside KelClient.exe, put back after the test. They let
// every redirection and colour of the connection file through, so that the
// file alone decides them.
class LocalSettings {
public:
    explicit LocalSettings(int codeConversion = 0) : path_(ProgramPath("KelClient.ini")) {
        existed_ = GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (existed_) saved_ = ScratchFolder::Read(path_);
        std::ofstream(path_, std::ios::binary)
            << "[Local Property]\r\nMapUSB=1\r\nMapCOM=1\r\nMapDisk=1\r\nMapSound=1\r\nMapPrinter=1\r\n"
               "Color=9\r\nUseServerIME=0\r\nCodeConversion="
            << codeConversion << "\r\n";
    }
    ~LocalSettings() {
        if (existed_) std::ofstream(path_, std::ios::binary) << saved_;
        else DeleteFileA(path_.c_str());
    }
    LocalSettings(const LocalSettings&) = delete;
    LocalSettings& operator=(const LocalSettings&) = delete;

private:
    std::string path_;
    bool existed_ = false;
    std::string saved_;
};

// Holding KelAgent's single-instance mutex keeps KelClient from starting it.
class AgentPresent {
public:
    AgentPresent() : mutex_(CreateMutexA(nullptr, FALSE, "frmClientMain")) {}
    ~AgentPresent() {
        if (mutex_) CloseHandle(mutex_);
    }
    AgentPresent(const AgentPresent&) = delete;
    AgentPresent& operator=(const AgentPresent&) = delete;

private:
    HANDLE mutex_;
};

// Undoes the record's escapes: "\xHH" for every byte outside 0x21..0x7E and "\".
std::string Unescape(std::string_view token) {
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

std::vector<std::string> RecordLines() {
    std::vector<std::string> lines;
    std::string text = ScratchFolder::Read(Env("KEL_RDPSIM_RECORD"));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

int ConnectionCount() {
    int count = 0;
    for (const std::string& line : RecordLines())
        if (line.rfind("connection ", 0) == 0) ++count;
    return count;
}

// Connection number n once the simulator has checked its logon; nullopt when
// that did not happen in time.
std::optional<Recorded> RecordedConnection(int n) {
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

// The first line of connection n that starts with prefix; nullopt when there
// is none yet.
std::optional<std::string> RecordedLine(int n, std::string_view prefix) {
    bool inside = false;
    for (const std::string& line : RecordLines()) {
        if (line.rfind("connection ", 0) == 0) inside = line == "connection " + std::to_string(n);
        if (inside && line.rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

// Starts KelClient with the arguments and gives back the connection it made
// to the simulator; KelClient is stopped afterwards.
std::optional<Recorded> RunSession(const std::string& arguments) {
    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + arguments);
    EXPECT_TRUE(client.started());
    for (int i = 0; i < 600; ++i) {
        if (auto r = RecordedConnection(n)) return r;
        if (client.WaitExit(50) != STILL_ACTIVE) break;
    }
    ADD_FAILURE() << "KelClient " << arguments << " did not reach the simulator";
    return std::nullopt;
}

class KelClientSession : public ::testing::Test {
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

std::string Quoted(const std::string& path) { return '"' + path + '"'; }

}  // namespace

TEST_F(KelClientSession, ConnectionFileGivesTheControlTheRecordsConnection) {
    LocalSettings local;
    auto r = RunSession(Quoted(WriteKel(Session{})));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->logon, "accepted user=alice.remote domain=CORP");

    const std::string startLine = std::string("\"") + kShellPath +
                                  "\" /N:APP00000000 /U:farmuser /P:farm pass /T:" + FixedValues{}.ShellToken +
                                  " /S:2 /D:" + GetDriveCodes() + " /M:" + GetClientFingerprint() + " /H: /I:0 /E:SID20240517";
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"VirtualChannels", "CSML,CSMT"},
        {"ChannelOptions.CSML", std::to_string(0x48A00000u)},
        {"ChannelOptions.CSMT", std::to_string(0x08800000u)},
        {"Server", "127.0.0.1"},
        {"RDPPort", Env("KEL_RDPSIM_PORT")},
        {"UserName", "alice.remote"},
        {"Domain", "CORP"},
        {"ClearTextPassword", "(hidden)"},
        {"StartProgram", startLine},
        {"EnableAutoReconnect", "1"},
        {"MaximizeShell", "0"},
        {"DoubleClickDetect", "1"},
        {"PerformanceFlags", "-1"},
        {"Compress", "1"},
        {"CachePersistenceActive", "1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(r->Value(name), value) << name;
    // Channels are declared before anything else reaches the control.
    ASSERT_FALSE(r->config.empty());
    EXPECT_EQ(r->config.front().first, "VirtualChannels");
    EXPECT_EQ(ScratchFolder::Read(Env("KEL_RDPSIM_RECORD")).find("S3cret"), std::string::npos);

    // Every start registers the connection-file type.
    const auto kelType = RegistryKey::Open(HKEY_CLASSES_ROOT, ".kel").ReadString("");
    EXPECT_EQ(kelType, "Velm_KEL");
}

// Each row is one start; the rows together cover every value of each mapping.
TEST_F(KelClientSession, RecordValuesMapToColourRedirectionKeyboardAudioAndHotKeys) {
    const std::optional<std::string> unset;
    const std::string on = "1", off = "0";
    struct Row {
        Session session;
        int codeConversion;  // from the local settings
        const char* logon;
        std::optional<std::string> password, depth, layout, audio;
        std::optional<std::string> drives, printers, ports, smartCards;
        std::optional<std::string> windowsKey, ctrlAltDel, altTab;
    };
    auto session = [](int color, int redirect, int audio, int screen, int appType) {
        Session s;
        s.color = color;
        s.redirectDrive = s.redirectPrinter = s.redirectPort = s.redirectUsb = redirect;
        s.redirectAudio = audio;
        s.screenFull = screen;
        s.appTypeMode = appType;
        return s;
    };
    Session bob = session(1, 0, 0, 3, 0);
    bob.user = "bob";
    bob.domain = "";
    bob.password = "  pass word  ";  // trimmed before use
    Session noPassword = session(5, 2, 7, 1, 1);
    noPassword.password = "   ";

    const std::vector<Row> rows = {
        {session(0, 1, 1, 0, 0), 1, "accepted user=alice.remote domain=CORP", "(hidden)", "8", "0404", "0",
         on, on, on, on, on, off, unset},
        {bob, 0, "accepted user=bob domain=", "(hidden)", "15", "0804", "2",
         off, off, off, off, off, off, off},
        {session(2, 2, 2, 2, 1), 2, "accepted user=alice.remote domain=CORP", "(hidden)", "16", "0804", unset,
         off, off, off, off, on, unset, unset},
        {session(3, 1, 1, 0, 0), 3, "accepted user=alice.remote domain=CORP", "(hidden)", "24", "0804", "0",
         on, on, on, on, on, off, unset},
        // No password reaches the control, so the simulator refuses the logon.
        {noPassword, 7, "refused user=alice.remote domain=CORP", unset, "15", unset, unset,
         off, off, off, off, on, unset, unset},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        LocalSettings local(row.codeConversion);
        auto r = RunSession(Quoted(WriteKel(row.session)));
        if (!r) continue;
        EXPECT_EQ(r->logon, row.logon);
        EXPECT_EQ(r->Value("ClearTextPassword"), row.password);
        EXPECT_EQ(r->Value("ColorDepth"), row.depth);
        EXPECT_EQ(r->Value("KeyBoardLayoutStr"), row.layout);
        EXPECT_EQ(r->Value("AudioRedirectionMode"), row.audio);
        EXPECT_EQ(r->Value("RedirectDrives"), row.drives);
        EXPECT_EQ(r->Value("RedirectPrinters"), row.printers);
        EXPECT_EQ(r->Value("RedirectPorts"), row.ports);
        EXPECT_EQ(r->Value("RedirectSmartCards"), row.smartCards);
        EXPECT_EQ(r->Value("EnableWindowsKey"), row.windowsKey);
        EXPECT_EQ(r->Value("HotKeyCtrlAltDel"), row.ctrlAltDel);
        // Seamless mode keeps every switching hot key on this computer.
        for (const char* key : {"HotKeyAltEsc", "HotKeyFullScreen", "HotKeyCtrlEsc", "HotKeyAltTab",
                                "HotKeyAltShiftTab"})
            EXPECT_EQ(r->Value(key), row.altTab) << key;
    }
}

namespace {

// Plug-in entries under the control's AddIns key for one test; the key is
// put back as it was.
class AddIns {
public:
    static constexpr const char* kKey = "Software\\Microsoft\\Terminal Server Client\\Default\\AddIns";

    AddIns() : existed_(RegistryKey::Open(HKEY_CURRENT_USER, kKey).IsOpen()) {}
    ~AddIns() {
        for (const std::string& name : created_) RegistryKey::DeleteTree(HKEY_CURRENT_USER, std::string(kKey) + "\\" + name);
        if (!existed_) RegistryKey::DeleteTree(HKEY_CURRENT_USER, kKey);
    }
    AddIns(const AddIns&) = delete;
    AddIns& operator=(const AddIns&) = delete;

    void Add(const std::string& subKey, const std::string& dll) {
        RegistryKey::Create(HKEY_CURRENT_USER, std::string(kKey) + "\\" + subKey).WriteString("Name", dll);
        created_.push_back(subKey);
    }

private:
    bool existed_;
    std::vector<std::string> created_;
};

}  // namespace

TEST_F(KelClientSession, PluginDllsListTheAddInsThatExistExceptTheDriveRedirector) {
    scratch_.Write("a.dll", "x");
    scratch_.Write("c.dll", "x");
    const std::string a = scratch_.File("a.dll"), c = scratch_.File("c.dll");
    LocalSettings local;
    std::optional<Recorded> r;
    {
        AddIns addIns;
        // Names in registry order in any listing: sorted and created so.
        addIns.Add("kelPlugA", a);
        addIns.Add("kelPlugB", scratch_.File("missing.dll"));
        addIns.Add("kelPlugC", c);
        addIns.Add("rdpDR", a);
        r = RunSession(Quoted(WriteKel(Session{})));
    }
    ASSERT_TRUE(r);
    const auto plugins = r->Value("PluginDlls");
    ASSERT_TRUE(plugins);
    // Another add-in of the prefix may come first; ours follow in order.
    EXPECT_NE(plugins->find(a + "," + c), std::string::npos) << *plugins;
    EXPECT_EQ(plugins->find("missing.dll"), std::string::npos) << *plugins;
    EXPECT_EQ(plugins->find(a + "," + c + "," + a), std::string::npos) << *plugins;
}

namespace {

// The launch address the farm emulator serves, with the reply it will give.
std::string ServedLaunchAddress(const Session& s) {
    std::ofstream(Env("KEL_LAUNCH_REPLY"), std::ios::binary) << "[RESULT]\r\nresult=0\r\n" << KelText(s);
    return EncodeLaunchAddress("127.0.0.1:" + Env("KEL_FARM_PORT") + "/Vul/GetKel.aspx?App=APP0007",
                               FixedValues{});
}

}  // namespace

TEST_F(KelClientSession, LaunchAddressAndLauncherFileReachTheSimulator) {
    LocalSettings local;
    Session s;
    s.user = "bob";
    s.domain = "";
    s.password = "pass word";
    const std::string address = ServedLaunchAddress(s);
    {
        auto r = RunSession(address);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->logon, "accepted user=bob domain=");
        EXPECT_EQ(r->Value("Server"), "127.0.0.1");
        EXPECT_EQ(r->Value("RDPPort"), Env("KEL_RDPSIM_PORT"));
    }
    const std::string farmLog = ScratchFolder::Read(Env("KEL_FARM_LOG"));
    EXPECT_NE(farmLog.find("GET /Vul/GetKel.aspx?App=APP0007&Computer="), std::string::npos) << farmLog;

    // A launcher file may split the address over lines.
    const std::size_t half = address.size() / 2;
    scratch_.Write("start.vul", address.substr(0, half) + "\r\n" + address.substr(half) + "\r\n");
    auto r = RunSession(Quoted(scratch_.File("start.vul")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->logon, "accepted user=bob domain=");
    EXPECT_EQ(r->Value("UserName"), "bob");
}

TEST_F(KelClientSession, ConnectedSessionAsksTheShellToLaunchTheApplication) {
    LocalSettings local;
    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(WriteKel(Session{})));
    ASSERT_TRUE(client.started());
    std::optional<std::string> launch;
    for (int i = 0; i < 600 && !launch; ++i) {
        launch = RecordedLine(n, "shell-event id=0x4 ");
        if (!launch && client.WaitExit(50) != STILL_ACTIVE) break;
    }
    ASSERT_TRUE(launch) << "no launch request reached the simulator";
    EXPECT_EQ(*launch, "shell-event id=0x4 param1=0 param2=0 content1=APP0007 content2=");
    // The request travels as the wide string of the Base64 text.
    const std::optional<std::string> channel = RecordedLine(n, "channel CSML hex=5700690034004800");
    EXPECT_TRUE(channel);
}
