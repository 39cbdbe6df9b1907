// KelClient started the way the shell starts it: with a connection file.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <atomic>
#include <thread>
#include <string>

#include "ClientMain.h"
#include "FixedValues.h"
#include "LanguageStyle.h"
#include "DebugSwitch.h"
#include "ProgramHarness.h"
#include "ScratchFolder.h"

namespace {

const char* const kLogPath = "c:\\KelClient.log";

// The texts KelClient shows: the deployed language files for this system's language.
TLanguageStyle ClientTexts() {
    return TLanguageStyle(ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Client);
}

// Starts KelClient with the arguments, waits for its start-up error box and
// gives back the box's text; the box is confirmed and the process must end
// with the error exit code.
std::string StartUpErrorText(const std::string& arguments) {
    TLanguageStyle texts = ClientTexts();
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + arguments);
    EXPECT_TRUE(client.started()) << "CreateProcess error " << client.error();
    HWND box = WaitForWindow(texts.GetText("ErrorCap").c_str(), 20000);
    EXPECT_NE(box, nullptr);
    if (!box) return {};
    std::string text = KelBoxText(box);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.WaitExit(20000), 1u);
    return text;
}

}  // namespace

TEST(KelClient, StartUpErrorsShowTheirBoxAndEndTheProcess) {
    ASSERT_FALSE(ClientTexts().GetText("ErrorCap").empty());
    // A ".kel" that does not exist is no connection file, so it must be a launch address.
    EXPECT_NE(StartUpErrorText("\"c:\\no such folder\\missing.kel\"").find("Is not KEL protocol"),
              std::string::npos);
    EXPECT_NE(StartUpErrorText("KEL://4142 /open c:\\no such folder\\a.doc").find("c:\\no such folder\\a.doc"),
              std::string::npos);
    // Nothing listens on port 1: the fetch fails and says why.
    FixedValues values;
    EXPECT_FALSE(StartUpErrorText(EncodeLaunchAddress("127.0.0.1:1/Vul/GetKel.aspx?App=A1", values)).empty());
}

// Another kind of object holds the presence mapping's name: the start-up
// stops with the plain box, under the application's title.
TEST(KelClient, PresenceMappingFailureShowsThePlainBoxUnderTheApplicationTitle) {
    HANDLE squatter = CreateMutexA(nullptr, FALSE, "KEL_CLIENT_MAP");
    ASSERT_NE(squatter, nullptr);
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" KEL://4142");
    ASSERT_TRUE(client.started());
    HWND box = WaitForWindow("VUL Client", 20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(box, 0xFFFF)), "Can not create ShareMemory");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.WaitExit(20000), 1u);
    CloseHandle(squatter);
}

TEST(KelClient, WritesItsLogUnderTheSwitchAndEmptiesItAtStart) {
    const std::string kel = ProgramPath("integration-session.kel");
    {
        std::ofstream out(kel, std::ios::binary);
        out << "[Application]\r\nApp_ID=APP1\r\nApp_name=Ledger\r\n"
               "[Server]\r\nServer_Address=127.0.0.1:1\r\n";
    }
    {
        std::ofstream stale(kLogPath, std::ios::binary);
        stale << "a line of an earlier session\r\n";
    }

    const TLanguageStyle texts = ClientTexts();
    {
        DebugSwitch on("Shell, main");
        AgentPresent agent;
        Process client('"' + ProgramPath("KelClient.exe") + "\" \"" + kel + '"');
        ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
        // Nobody listens on port 1: the connection ends with the server's
        // silence explained.
        HWND box = WaitForWindow(texts.GetText("sInfoCaption").c_str(), 20000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(KelBoxText(box), texts.GetText("L_NotResponding_ErrorMessage"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
    }
    std::string log = ScratchFolder::Read(kLogPath);
    EXPECT_EQ(log.find("earlier session"), std::string::npos);
    // "yyyy-mm-dd hh:nn:ss " and the entry.
    ASSERT_GE(log.size(), 20u);
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log[19], ' ');
    EXPECT_NE(log.find("Connection file read: Ledger\r\n"), std::string::npos);

    {
        // "Tray" is accepted but nothing writes under it.
        DebugSwitch off("Tray");
        AgentPresent agent;
        Process client('"' + ProgramPath("KelClient.exe") + "\" \"" + kel + '"');
        ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
        HWND box = WaitForWindow(texts.GetText("sInfoCaption").c_str(), 20000);
        ASSERT_NE(box, nullptr);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(client.WaitExit(20000), 1u);
    }
    EXPECT_EQ(GetFileAttributesA(kLogPath), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(kel.c_str());
}

namespace {

// Answers one HTTP request on a loopback port with the body and records the
// request line.
class OneShotFarm {
public:
    explicit OneShotFarm(std::string body, DWORD delayMs = 0) : body_(std::move(body)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this, delayMs] {
            SOCKET peer = accept(listener_, nullptr, nullptr);
            if (peer == INVALID_SOCKET) return;
            char buffer[4096];
            int got = recv(peer, buffer, sizeof buffer, 0);
            if (got > 0) request_.assign(buffer, got);
            accepted_ = true;
            Sleep(delayMs);
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                       "\r\n\r\n" + body_;
            send(peer, answer.data(), static_cast<int>(answer.size()), 0);
            closesocket(peer);
        });
    }
    ~OneShotFarm() {
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    int Port() const { return port_; }
    // Valid once the client has ended.
    const std::string& Request() const { return request_; }
    bool Accepted() const { return accepted_; }

private:
    std::string body_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
    std::atomic<bool> accepted_{false};
};

}  // namespace

TEST(KelClient, DownloadReplyStartsZandrowWithTheUrlAndEnds) {
    const std::string record = ProgramPath("zandrow-record.txt");
    DeleteFileA(record.c_str());
    SetEnvironmentVariableA("ZANDROW_RECORD", record.c_str());
    {
        OneShotFarm farm("[RESULT]\r\nresult=0\r\n[DownLoad]\r\nURL=http://farm/setup.exe\r\n");
        const std::string address = EncodeLaunchAddress(
            "127.0.0.1:" + std::to_string(farm.Port()) + "/Vul/GetKel.aspx?App=A1", FixedValues{});
        AgentPresent agent;
        Process client('"' + ProgramPath("KelClient.exe") + "\" " + address + '/');
        ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
        EXPECT_EQ(client.WaitExit(20000), 0u);
        // The request line: the decoded address with the computer and fingerprint.
        for (int i = 0; i < 100 && GetFileAttributesA(record.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
        EXPECT_EQ(farm.Request().rfind("GET /Vul/GetKel.aspx?App=A1&Computer=", 0), 0u) << farm.Request();
        EXPECT_NE(farm.Request().find("&Finger="), std::string::npos);
    }
    SetEnvironmentVariableA("ZANDROW_RECORD", nullptr);
    std::string recorded = ScratchFolder::Read(record);
    EXPECT_NE(recorded.find("Zandrow.exe\" http://farm/setup.exe\r\n"), std::string::npos) << recorded;
    DeleteFileA(record.c_str());
}

namespace {

std::string FarmLaunchAddress(const OneShotFarm& farm) {
    return EncodeLaunchAddress("127.0.0.1:" + std::to_string(farm.Port()) + "/Vul/GetKel.aspx?App=A1&Ticket=secret",
                               FixedValues{});
}

}  // namespace

TEST(KelClient, FarmRefusalsAndRefusedOpenShowTheirBox) {
    {
        OneShotFarm farm("[RESULT]\r\nresult=3\r\nMsgDesc=No licence left\r\n");
        EXPECT_EQ(StartUpErrorText(FarmLaunchAddress(farm)), "No licence left");
    }
    {
        // A download address that cannot go on a command line is refused
        // with a reason, not by ending without a word.
        const std::string record = ProgramPath("zandrow-refused.txt");
        DeleteFileA(record.c_str());
        SetEnvironmentVariableA("ZANDROW_RECORD", record.c_str());
        OneShotFarm farm("[RESULT]\r\nresult=0\r\nMsgDesc=Done\r\n[DownLoad]\r\nURL=setup.exe\" /evil\r\n");
        const std::string reason = ClientTexts().GetText("DownloadRefused");
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(StartUpErrorText(FarmLaunchAddress(farm)), reason);
        SetEnvironmentVariableA("ZANDROW_RECORD", nullptr);
        EXPECT_EQ(GetFileAttributesA(record.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    {
        // A farm that keeps drives to itself: a local file cannot be opened.
        const std::string local = ProgramPath("integration-open.txt");
        std::ofstream(local, std::ios::binary) << "x";
        OneShotFarm farm("[RESULT]\r\nresult=0\r\n[Application]\r\nApp_ID=A1\r\n[Session]\r\nRedirect_drive=0\r\n");
        const std::string text = StartUpErrorText(FarmLaunchAddress(farm) + " /open " + local);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("not found"), std::string::npos) << text;
        DeleteFileA(local.c_str());
    }
}

TEST(KelClient, LogsTheFetchWithoutItsQuery) {
    DeleteFileA(kLogPath);
    {
        DebugSwitch on("Main");
        OneShotFarm farm("[Server]\r\nno result section\r\n");
        AgentPresent agent;
        Process client('"' + ProgramPath("KelClient.exe") + "\" " + FarmLaunchAddress(farm));
        ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();
        // A reply without [RESULT] ends the client without a box.
        EXPECT_EQ(client.WaitExit(20000), 0u);
    }
    const std::string log = ScratchFolder::Read(kLogPath);
    EXPECT_NE(log.find("GetKelFromServer:http://127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("Computer="), std::string::npos) << log;
    DeleteFileA(kLogPath);
}

namespace {

BOOL CALLBACK FindTopWindowOf(HWND w, LPARAM out) {
    auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(out);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != found->first) return TRUE;
    found->second = w;
    return FALSE;
}

}  // namespace

TEST(KelClient, CloseDuringTheFetchEndsOnceTheFetchIsOver) {
    OneShotFarm farm("[RESULT]\r\nresult=3\r\nMsgDesc=too late\r\n", 1500);
    AgentPresent agent;
    std::string line = '"' + ProgramPath("KelClient.exe") + "\" " + FarmLaunchAddress(farm);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    for (int i = 0; i < 200 && !farm.Accepted(); ++i) Sleep(50);
    EXPECT_TRUE(farm.Accepted());
    std::pair<DWORD, HWND> form{pi.dwProcessId, nullptr};
    EnumWindows(FindTopWindowOf, reinterpret_cast<LPARAM>(&form));
    EXPECT_NE(form.second, nullptr);
    // The form keeps handling messages while the farm is slow.
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(form.second, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer), 0);
    // The close wins over the farm's refusal: no box, a plain end.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
}
