/*
 * Runs TSessionList::OpenApplication against the system launch services, so the connection file
 * and DefaultFarm.ini are really written, but into a scratch folder. ScratchLaunchServices passes
 * EnsureFolder and OfferToSession on to SystemLaunchServices(). It records ShellOpen and
 * StartClient paths in a Seen struct that the fixture owns. OpenApplicationTest saves CurrentFarm
 * and sets a farm with an HTTP proxy, plus a record whose App_ID has a folder part. It also works
 * out the folder and file paths the launch should use. The tests check file contents, writing
 * before opening, failures, an unreadable farm file, and the hand-off to a running session over
 * IPC.
 */
#include "IniFile.h"
#include "IPC.h"
#include "ScratchFolder.h"
#include "SessionManager.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The system's launch services with the data folder and the shell replaced:
// the files land in a scratch folder and nothing is really opened.
class ScratchLaunchServices : public LaunchServices {
public:
    // Seen lives in the fixture and the services hold only a reference, so a test can still read
    // it after the list has taken ownership of the services. shellOpens sets ShellOpen's answer;
    // false makes the launch go on to StartClient.
    struct Seen {
        std::vector<std::string> opened;
        std::vector<std::string> started;
        // Whether both files already existed whenever the shell was asked.
        bool filesSavedBeforeOpen = true;
        bool shellOpens = true;
    };

    // system_ owns a fresh set of system services, to which only folder creation and session
    // offers are forwarded.
    ScratchLaunchServices(std::string dataFolder, std::string farmFolder, Seen& seen)
        : system_(SystemLaunchServices()), dataFolder_(std::move(dataFolder)), farmFolder_(std::move(farmFolder)),
          seen_(seen) {}

    std::string DataFolder() override { return dataFolder_; }
    bool EnsureFolder(const std::string& path) override { return system_->EnsureFolder(path); }
    bool OfferToSession(const std::string& key, const TAgentLaunchRequest& request) override {
        return system_->OfferToSession(key, request);
    }
    // Records the path, then checks that the connection file and the farm folder's DefaultFarm.ini
    // both exist at this moment. The && keeps filesSavedBeforeOpen false once any open came too
    // early.
    bool ShellOpen(const std::string& path) override {
        seen_.opened.push_back(path);
        seen_.filesSavedBeforeOpen = seen_.filesSavedBeforeOpen && std::filesystem::exists(path) &&
                                     std::filesystem::exists(farmFolder_ + "\\DefaultFarm.ini");
        return seen_.shellOpens;
    }
    bool StartClient(const std::string& path) override {
        seen_.started.push_back(path);
        return true;
    }

private:
    std::unique_ptr<LaunchServices> system_;
    std::string dataFolder_;
    std::string farmFolder_;
    // Refers to the fixture's Seen, which outlives every list made in a test body.
    Seen& seen_;
};

class OpenApplicationTest : public testing::Test {
protected:
    // Saves CurrentFarm before replacing it; the destructor restores it. The farm and the record
    // share protocol, host and port, so the expected farm folder is "farm.test]8081". The proxy
    // fields set here are the ones the first test expects in DefaultFarm.ini.
    OpenApplicationTest() : savedFarm_(CurrentFarm) {
        CurrentFarm = TFarm{};
        CurrentFarm.FarmProtocol = "http";
        CurrentFarm.FarmHost = "farm.test";
        CurrentFarm.FarmPort = 8081;
        CurrentFarm.ProxySet.ProxyType = ProxyHttp;
        CurrentFarm.ProxySet.ProxyServer = "proxy.test";
        CurrentFarm.ProxySet.ProxyPort = 3128;

        kel_.FarmProtocol = "http";
        kel_.FarmHost = "farm.test";
        kel_.FarmPort = 8081;
        kel_.ServerIP = "10.20.30.40";
        kel_.ServerPort = 3389;
        kel_.Login_User = "6A6F65";
        kel_.App_ID = "Office\\APP0005";
        kel_.App_name = "Writer";
    }
    ~OpenApplicationTest() override { CurrentFarm = savedFarm_; }

    TSessionList MakeList() {
        return TSessionList(std::make_unique<ScratchLaunchServices>(dataFolder_, farmFolder_, seen_));
    }

    // Members are initialised in declaration order, so scratch_ exists before dataFolder_ reads
    // its path, and each path below builds on the one before it. For example, kelPath_ is
    // "<scratch>\\farm.test]8081\\APP0005.kel", since only APP0005 of the App_ID names the file.
    ScratchFolder scratch_;
    std::string dataFolder_ = scratch_.path().string() + "\\";
    std::string farmFolder_ = dataFolder_ + "farm.test]8081";
    std::string kelPath_ = farmFolder_ + "\\APP0005.kel";
    ScratchLaunchServices::Seen seen_;
    TKELFile kel_;

private:
    TFarm savedFarm_;
};

// Uses EXPECT_TRUE because an ASSERT cannot return from a function with a value. A failed load is
// reported and an empty document is returned.
IniFile Load(const std::string& path) {
    IniFile doc;
    EXPECT_TRUE(doc.LoadFromFile(path));
    return doc;
}

}  // namespace

TEST_F(OpenApplicationTest, WritesBothFilesIntoTheFarmFolderThenAsksTheShell) {
    // A farm folder file of earlier launches keeps its other sections.
    scratch_.Write("farm.test]8081/DefaultFarm.ini", "[Other]\r\nKey=1\r\n");
    TSessionList list = MakeList();
    list.OpenApplication(kel_);

    EXPECT_EQ(seen_.opened, std::vector<std::string>{kelPath_});
    EXPECT_TRUE(seen_.filesSavedBeforeOpen);
    EXPECT_TRUE(seen_.started.empty());

    const IniFile connection = Load(kelPath_);
    EXPECT_EQ(connection.ReadString("Application", "App_ID"), "Office\\APP0005");
    EXPECT_EQ(connection.ReadString("Server", "Login_User"), "6A6F65");
    const IniFile farmDefaults = Load(farmFolder_ + "\\DefaultFarm.ini");
    EXPECT_EQ(farmDefaults.ReadString("ProxySethttp://farm.test:8081", "ProxyServer"), "proxy.test");
    EXPECT_EQ(farmDefaults.ReadInteger("ProxySethttp://farm.test:8081", "ProxyPort", 0), 3128);
    EXPECT_EQ(farmDefaults.ReadString("Other", "Key"), "1");
    EXPECT_TRUE(std::filesystem::exists(dataFolder_ + "DefaultFarm.ini"));
}

// The second launch overwrites the same .kel rather than failing or making another file, and the
// shell is asked again.
TEST_F(OpenApplicationTest, ASecondLaunchReplacesTheFile) {
    TSessionList list = MakeList();
    list.OpenApplication(kel_);
    kel_.App_name = "Calc";
    list.OpenApplication(kel_);
    EXPECT_EQ(Load(kelPath_).ReadString("Application", "App_name"), "Calc");
    EXPECT_EQ(seen_.opened.size(), 2u);
}

// When ShellOpen answers false, the same .kel path is handed to StartClient.
TEST_F(OpenApplicationTest, WithoutShellRegistrationKelClientIsStarted) {
    seen_.shellOpens = false;
    TSessionList list = MakeList();
    list.OpenApplication(kel_);
    EXPECT_EQ(seen_.started, std::vector<std::string>{kelPath_});
}

// A directory at the .kel path makes the write fail. The runtime_error must name that path, and
// neither the shell nor the client may be reached. ADD_FAILURE marks the case where nothing was
// thrown.
TEST_F(OpenApplicationTest, AFileThatCannotBeWrittenStopsTheLaunchWithItsName) {
    // A folder where the connection file should go.
    std::filesystem::create_directories(kelPath_);
    TSessionList list = MakeList();
    try {
        list.OpenApplication(kel_);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(kelPath_), std::string::npos) << error.what();
    }
    EXPECT_TRUE(seen_.opened.empty());
    EXPECT_TRUE(seen_.started.empty());
}

// The held file cannot be read, so the launch must leave it byte for byte as it was, keeping
// [Other]. It still writes the .kel and opens it. The handle is closed before the content is read
// back.
TEST_F(OpenApplicationTest, AFarmFolderFileThatCannotBeReadIsNotWrittenOver) {
    scratch_.Write("farm.test]8081/DefaultFarm.ini", "[Other]\r\nKey=1\r\n");
    const std::string farmDefaults = farmFolder_ + "\\DefaultFarm.ini";
    // Another program holds the file so that it can be written but not read.
    HANDLE holder = CreateFileA(farmDefaults.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    TSessionList list = MakeList();
    list.OpenApplication(kel_);
    CloseHandle(holder);

    EXPECT_EQ(ScratchFolder::Read(farmDefaults), "[Other]\r\nKey=1\r\n");
    EXPECT_EQ(Load(kelPath_).ReadString("Application", "App_ID"), "Office\\APP0005");
    EXPECT_EQ(seen_.opened, std::vector<std::string>{kelPath_});
}

// The IPC server is named with the same session key the launch will compute, so the system
// services' OfferToSession reaches it. OnClientData parses the launch request and records its
// App_ID. While the server is open, the farm folder is never created and the shell is not asked.
TEST_F(OpenApplicationTest, ARunningSessionTakesTheOfferAndNoFileIsWritten) {
    TMSGIPCServer session(sizeof(TAgentLaunchRequest));
    std::vector<std::string> offered;
    session.SessionName = MakeSessionKey(kel_);
    session.OnClientData = [&](const void* bytes, std::int64_t) {
        TAgentLaunchRequest request;
        ASSERT_TRUE(ReadAgentLaunchRequest(bytes, sizeof(request), request));
        offered.push_back(request.App_ID.str());
    };
    session.Open();

    TSessionList list = MakeList();
    list.OpenApplication(kel_);
    EXPECT_EQ(offered, std::vector<std::string>{"Office\\APP0005"});
    EXPECT_FALSE(std::filesystem::exists(farmFolder_));
    EXPECT_TRUE(seen_.opened.empty());

    // Once the session is gone the launch falls back to the file.
    session.Close();
    // After Close the offer finds no session, so this launch writes the .kel and opens it, and
    // offered stays at one entry.
    list.OpenApplication(kel_);
    EXPECT_EQ(seen_.opened, std::vector<std::string>{kelPath_});
    EXPECT_EQ(offered.size(), 1u);
}
