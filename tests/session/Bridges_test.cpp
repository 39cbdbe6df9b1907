// The folder and print bridges against the simulator: the server's records
// reach the stand-in libraries (testbed/bridgelibs) byte for byte, and what
// the libraries send, from KelClient's thread or from their own, reaches the
// server the same way. A missing library costs its bridge only.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Encoding.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"
#include "UnitMsgBase.h"

namespace fs = std::filesystem;

namespace {

const std::string kShellStarted = "connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\n";

// A record of the kind with a marker the script's waits look for; every byte
// value shows up once, so that no conversion on the way goes unnoticed.
std::string BridgeRecord(const char* signature, const std::string& marker) {
    std::string record(signature, 3);
    record += marker;
    for (int b = 0; b < 256; ++b) record += static_cast<char>(b);
    return record;
}

// The stand-in libraries' record lines.
std::vector<std::string> LibraryLines(const std::string& file) {
    std::vector<std::string> lines;
    std::string text = ScratchFolder::Read(file);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

int CountLines(const std::vector<std::string>& lines, const std::string& line) {
    int count = 0;
    for (const std::string& l : lines) count += l == line;
    return count;
}

// The record line's form of a channel text: line breaks made visible.
std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The environment the stand-in libraries read, put back afterwards.
class LibraryEnvironment {
public:
    // hello: what the libraries send from their entry 1, before any
    // session is connected; empty for nothing.
    LibraryEnvironment(const std::string& record, bool ownThread, const std::string& hello = {}) {
        SetEnvironmentVariableA("KEL_BRIDGE_RECORD", record.c_str());
        SetEnvironmentVariableA("KEL_BRIDGE_THREAD", ownThread ? "1" : nullptr);
        SetEnvironmentVariableA("KEL_BRIDGE_HELLO", hello.empty() ? nullptr : hello.c_str());
    }
    ~LibraryEnvironment() {
        SetEnvironmentVariableA("KEL_BRIDGE_RECORD", nullptr);
        SetEnvironmentVariableA("KEL_BRIDGE_THREAD", nullptr);
        SetEnvironmentVariableA("KEL_BRIDGE_HELLO", nullptr);
    }
    LibraryEnvironment(const LibraryEnvironment&) = delete;
    LibraryEnvironment& operator=(const LibraryEnvironment&) = delete;
};

class BridgeSession : public SessionTest {
protected:
    // Runs KelClient from `program` until the script closes the connection.
    int RunScripted(const std::string& program, const std::string& script) {
        ServerScript server(script);
        const int n = ConnectionCount() + 1;
        AgentPresent agent;
        Process client(Quoted(program) + " " + Quoted(WriteKel(Session{})));
        EXPECT_TRUE(client.started()) << "CreateProcess error " << client.error();
        for (int i = 0; i < 600 && !RecordedLine(n, "end "); ++i) Sleep(50);
        EXPECT_TRUE(RecordedLine(n, "end ")) << "the session did not end";
        return n;
    }
};

TEST_F(BridgeSession, RecordsTravelBothWaysThroughBothBridges) {
    LocalSettings settings;
    char temp[MAX_PATH] = {};
    GetEnvironmentVariableA("TEMP", temp, sizeof temp);
    const std::string vpdf = std::string(temp) + "\\vpdf";
    RemoveDirectoryA(vpdf.c_str());  // only when empty: it may hold another run's files

    for (const bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "libraries send from their own threads" : "libraries send from KelClient's thread");
        const std::string folderRecord = BridgeRecord("\x3F\xEE\x04", "folder-echo");
        const std::string printRecord = BridgeRecord("\x10\xEE\x03", "print-echo");
        const std::string record = scratch_.File(ownThread ? "threaded.txt" : "direct.txt");
        LibraryEnvironment environment(record, ownThread);
        const int n = RunScripted(ProgramPath("KelClient.exe"),
                                  kShellStarted + "wait-shell 4\nsend-record CSMT " + StrToHex(folderRecord) +
                                      "\nwait-channel CSMT folder-echo\nsend-record CSML " + StrToHex(printRecord) +
                                      "\nwait-channel CSML print-echo\nclose\n");
        EXPECT_EQ(CountRecorded(n, "matched "), 3) << ScratchFolder::Read(Env("KEL_RDPSIM_RECORD"));

        // The server's text reached each library whole, on its own channel only.
        const std::vector<std::string> lines = LibraryLines(record);
        EXPECT_EQ(CountLines(lines, "bound Morvelle window=1"), 1) << ScratchFolder::Read(record);
        EXPECT_EQ(CountLines(lines, "bound Quintara window=1"), 1);
        EXPECT_EQ(CountLines(lines, "receive Morvelle sender=1 channel=CSMT data=" +
                                        Visible(EncodeChannelMessage(folderRecord))),
                  1);
        EXPECT_EQ(CountLines(lines, "receive Quintara sender=1 channel=CSML data=" +
                                        Visible(EncodeChannelMessage(printRecord))),
                  1);
        EXPECT_EQ(lines.size(), 4u) << ScratchFolder::Read(record);

        // Their answers reached the server as sent: wide text, the same record.
        EXPECT_TRUE(RecordedLine(n, "channel CSMT hex=" + StrToHex(WideBytesOf(EncodeChannelMessage(folderRecord))) +
                                        " "));
        EXPECT_EQ(CountRecorded(n, "channel CSMT "), 1);
        int printAnswers = 0;
        for (const std::string& line : ConnectionLines(n))
            printAnswers += line.find("payload=" + StrToHex(printRecord)) != std::string::npos;
        EXPECT_EQ(printAnswers, 1);
    }
    EXPECT_NE(GetFileAttributesA(vpdf.c_str()), INVALID_FILE_ATTRIBUTES) << vpdf << " was not made";
}

// What a library sends before the session is connected has nowhere to go:
// it is dropped, without an error, and the session goes on as ever.
TEST_F(BridgeSession, ALibrarysSendBeforeTheConnectionIsDroppedQuietly) {
    LocalSettings settings;
    const std::string record = scratch_.File("hello.txt");
    LibraryEnvironment environment(record, false, "hello-too-early");
    const std::string folderRecord = BridgeRecord("\x3F\xEE\x04", "folder-echo");
    const int n = RunScripted(ProgramPath("KelClient.exe"),
                              kShellStarted + "wait-shell 4\nsend-record CSMT " + StrToHex(folderRecord) +
                                  "\nwait-channel CSMT folder-echo\nsleep 500\nclose\n");
    EXPECT_EQ(CountRecorded(n, "matched "), 2) << ScratchFolder::Read(Env("KEL_RDPSIM_RECORD"));
    EXPECT_EQ(CountRecorded(n, "channel CSMT "), 1);
    for (const std::string& line : ConnectionLines(n))
        EXPECT_EQ(line.find("hello-too-early"), std::string::npos) << line;
    const std::vector<std::string> lines = LibraryLines(record);
    EXPECT_EQ(CountLines(lines, "bound Morvelle window=1"), 1) << ScratchFolder::Read(record);
    EXPECT_EQ(CountLines(lines, "bound Quintara window=1"), 1);
    const std::string log = ScratchFolder::Read("c:\\KelClient.log");
    EXPECT_EQ(log.find("Exception"), std::string::npos) << log;
}

TEST_F(BridgeSession, AMissingOrBrokenLibraryCostsOnlyItsBridgeAndOneLogLine) {
    LocalSettings settings;
    const fs::path bin = fs::path(ProgramPath("KelClient.exe")).parent_path();
    const struct Kind {
        const char* name;
        const char* folder;
        const char* library;  // copied in as Morvelle.dll; null: none, "": not a library at all
        const char* logSays;
    } kinds[] = {
        {"no folder library", "missing", nullptr, "not loaded"},
        {"a folder library that is no library", "broken", "", "not loaded"},
        {"a folder library without entry 1", "noentry", "NoEntryBridge.dll", "has no entry 1"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A copy of KelClient beside the print library and the kind's
        // folder library.
        const fs::path install = scratch_.path() / kind.folder;
        fs::create_directories(install);
        for (const char* file : {"KelClient.exe", "Resource.ini", "login.gif", "Quintara.dll"})
            if (fs::exists(bin / file)) fs::copy_file(bin / file, install / file);
        if (fs::exists(bin / "Lang")) fs::copy(bin / "Lang", install / "Lang", fs::copy_options::recursive);
        if (kind.library && !*kind.library) scratch_.Write(install / "Morvelle.dll", "MZ, but nothing more");
        if (kind.library && *kind.library) fs::copy_file(bin / kind.library, install / "Morvelle.dll");

        const std::string record = scratch_.File(std::string(kind.folder) + ".txt");
        LibraryEnvironment environment(record, false);
        const std::string folderRecord = BridgeRecord("\x3F\xEE\x04", "folder-echo");
        const std::string printRecord = BridgeRecord("\x10\xEE\x03", "print-echo");
        const int n = RunScripted((install / "KelClient.exe").string(),
                                  kShellStarted + "wait-shell 4\nsend-record CSMT " + StrToHex(folderRecord) +
                                      "\nsend-record CSML " + StrToHex(printRecord) +
                                      "\nwait-channel CSML print-echo\nsleep 1000\nclose\n");
        EXPECT_EQ(CountRecorded(n, "matched "), 2) << "the session or its print bridge stopped";
        EXPECT_EQ(CountRecorded(n, "channel CSMT "), 0);
        EXPECT_EQ(CountLines(LibraryLines(record), "bound Quintara window=1"), 1);

        // One exception entry, which the log keeps whatever its switch says.
        int mentions = 0;
        const std::string log = ScratchFolder::Read("c:\\KelClient.log");
        for (std::size_t at = 0; (at = log.find("Morvelle.dll", at)) != std::string::npos; ++at) ++mentions;
        EXPECT_EQ(mentions, 1) << log;
        EXPECT_NE(log.find("[TMsgFolder]Exception:Morvelle.dll " + std::string(kind.logSays)), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Quintara.dll"), std::string::npos) << log;
    }
}

}  // namespace
