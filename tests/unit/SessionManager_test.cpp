/*
 * Checks how a connection record becomes a session key, how an application id becomes a connection
 * file name and path, how the global session objects are created and freed, and in what order
 * TSessionList::OpenApplication calls its LaunchServices. RecordingServices appends one tag per
 * call to calls and answers offers and folder creation from takeOffer and folderMade. A test can
 * therefore check both which services ran and where the launch stopped. Tests that change the
 * global CurrentFarm hold a CurrentFarmGuard, so the record is put back when they end.
 */
#include "SessionManager.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Keeps the global farm record of the other tests as it was.
class CurrentFarmGuard {
public:
    // Copies the whole farm record when constructed, and the destructor assigns it back. Fields a
    // test changes are undone even when a failed ASSERT returns from the test body early.
    CurrentFarmGuard() : saved_(CurrentFarm) {}
    ~CurrentFarmGuard() { CurrentFarm = saved_; }

private:
    TFarm saved_;
};

// Fills only the five fields that the expected session keys show joined by '|': IP, port, domain,
// user and password, in that order.
TKELFile Record(std::string_view ip, int port, std::string_view domain, std::string_view user,
                std::string_view password) {
    TKELFile kel;
    kel.ServerIP = ip;
    kel.ServerPort = port;
    kel.Login_domain = domain;
    kel.Login_User = user;
    kel.Login_PassWord = password;
    return kel;
}

// Each override first records a tag in calls and then answers. DataFolder answers an empty string,
// EnsureFolder answers folderMade and OfferToSession answers takeOffer. The offer's tag carries
// the key and App_ID, so a test sees exactly what was offered.
struct RecordingServices : LaunchServices {
    bool takeOffer = false;
    bool folderMade = true;
    std::vector<std::string> calls;
    // The comma operator records the call and then yields the answer, which keeps each override to
    // one line.
    std::string DataFolder() override { return calls.push_back("data"), std::string(); }
    bool EnsureFolder(const std::string&) override { return calls.push_back("folder"), folderMade; }
    bool OfferToSession(const std::string& key, const TAgentLaunchRequest& request) override {
        calls.push_back("offer " + key + " " + request.App_ID.str());
        return takeOffer;
    }
    bool ShellOpen(const std::string&) override { return calls.push_back("shell"), true; }
    bool StartClient(const std::string&) override { return calls.push_back("client"), true; }
};

}  // namespace

TEST(MakeSessionKey, TrimsControlsAndKeepsLoginValuesAsDelivered) {
    EXPECT_EQ(MakeSessionKey(Record("  10.0.0.5\t ", 3389, "", "", "")), "10.0.0.5|3389|||");
    EXPECT_EQ(MakeSessionKey(Record("host", 5872, " \x01" "DOM\r\n", " 6A6F65 ", "4142=")),
              "host|5872|DOM|6A6F65|4142=");
    // Only bytes up to the blank go; inner blanks and high bytes stay.
    EXPECT_EQ(MakeSessionKey(Record("\xA1h o\xA1", -1, "a b", "", "")), "\xA1h o\xA1|-1|a b||");
}

// Only the text after the last backslash or drive colon counts, so "APP\\..\\..\\evil" gives
// "evil.kel". A name left empty or equal to ".." gives "". '/', '*', '?', '"', '<', '>' and '|'
// are dropped rather than treated as separators: "a/b*c?" becomes "abc". Trailing dots and blanks
// go. CON, NUL, AUX, COM1-9 and LPT1-9, even with an extension, get a leading '_', but COM10, LPT0
// and console do not.
TEST(ConnectionFileName, OnlyTheLastNamePartMakesAFileInsideTheFarmFolder) {
    const struct {
        const char* appId;
        const char* name;
    } cases[] = {
        {"app00012", "app00012.kel"},
        {"APP\\..\\..\\evil", "evil.kel"},
        {"Office\\Word", "Word.kel"},
        {"C:name", "name.kel"},
        {"C:\\dir\\", ""},
        {"..", ""},
        {"folder\\..", ""},
        {"", ""},
        {"a/b*c?\"<>|", "abc.kel"},
        {"name. ", "name.kel"},
        {"CON", "_CON.kel"},
        {"nul.txt", "_nul.txt.kel"},
        {"Com1", "_Com1.kel"},
        {"lpt9.tar.gz", "_lpt9.tar.gz.kel"},
        {"aux .log", "_aux .log.kel"},
        {"COM10", "COM10.kel"},
        {"console", "console.kel"},
        {"LPT0", "LPT0.kel"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionFileName(c.appId), c.name) << c.appId;
}

// The path is the data folder, then "host]port", then the file name from ConnectionFileName. The
// folder part "Office\\" of the id is dropped, and port 80 is written out too. An id with no
// usable name gives an empty path instead of a bare folder.
TEST(ConnectionFilePath, FarmFolderFollowsProtocolHostAndPort) {
    TFarm farm;
    farm.FarmProtocol = "http";
    farm.FarmHost = "farm.example";
    farm.FarmPort = 8080;
    EXPECT_EQ(ConnectionFilePath("C:\\Data\\", farm, "Office\\APP7"), "C:\\Data\\farm.example]8080\\APP7.kel");
    farm.FarmPort = 80;
    EXPECT_EQ(ConnectionFilePath("C:\\Data\\", farm, "app7"), "C:\\Data\\farm.example]80\\app7.kel");
    EXPECT_EQ(ConnectionFilePath("C:\\Data\\", farm, ".."), "");
}

// CreateSessionObjects empties the farm host and logs out. FreeSessionObjects destroys all three
// objects and logs out but keeps the host that was set.
TEST(SessionObjects, CreationClearsTheFarmAndFreeingLogsOut) {
    CurrentFarmGuard guard;
    CurrentFarm.FarmHost = "old.farm";
    CurrentFarm.LoginState = LoginLoggedOn;
    CreateSessionObjects();
    ASSERT_TRUE(ProxyClient && SessionList && FarmConnection);
    EXPECT_TRUE(CurrentFarm.FarmHost.empty());
    EXPECT_EQ(CurrentFarm.LoginState, LoginLoggedOut);

    // Without a farm host the logon fails at once; the old list is gone anyway.
    SessionList->AppList().push_back(std::make_unique<TAppRecord>());
    // RefreshAppList returns -1 here because the host is empty, yet the record pushed above must
    // be gone afterwards.
    std::string msgId, msgDesc;
    EXPECT_EQ(RefreshAppList(msgId, msgDesc), -1);
    EXPECT_TRUE(SessionList->AppList().empty());

    CurrentFarm.FarmHost = "new.farm";
    CurrentFarm.LoginState = LoginLoggedOn;
    FreeSessionObjects();
    EXPECT_FALSE(ProxyClient || SessionList || FarmConnection);
    EXPECT_EQ(CurrentFarm.LoginState, LoginLoggedOut);
    EXPECT_EQ(CurrentFarm.FarmHost, "new.farm");
}

TEST(OpenApplication, ATakenOfferWritesAndOpensNothing) {
    auto services = std::make_unique<RecordingServices>();
    RecordingServices& seen = *services;
    seen.takeOffer = true;
    TSessionList list(std::move(services));
    TKELFile kel = Record(" 10.1.1.1 ", 3389, "D", "U", "P");
    kel.App_ID = "APP3";
    list.OpenApplication(kel);
    EXPECT_EQ(seen.calls, std::vector<std::string>{"offer 10.1.1.1|3389|D|U|P APP3"});
}

// "dir\\.." has no usable file name (see the table above), so OpenApplication throws
// runtime_error. The loop checks that neither the shell nor the client was reached.
TEST(OpenApplication, AnIdWithoutUsableNameFailsBeforeAnythingIsOpened) {
    auto services = std::make_unique<RecordingServices>();
    RecordingServices& seen = *services;
    TSessionList list(std::move(services));
    TKELFile kel;
    kel.App_ID = "dir\\..";
    EXPECT_THROW(list.OpenApplication(kel), std::runtime_error);
    for (const std::string& call : seen.calls) {
        EXPECT_NE(call, "shell");
        EXPECT_NE(call, "client");
    }
}

// A read-only or full data folder is the user's to mend: the launch says so
// with its own kind of error and opens nothing.
TEST(OpenApplication, AFarmFolderThatCannotBeMadeIsReportedAsTheDataFolders) {
    // With folderMade false, EnsureFolder's tag is the last in calls, so nothing runs after the
    // failed folder. The error thrown is DataFolderWriteError, not a plain runtime_error.
    auto services = std::make_unique<RecordingServices>();
    RecordingServices& seen = *services;
    seen.folderMade = false;
    TSessionList list(std::move(services));
    TKELFile kel = Record("10.1.1.1", 3389, "D", "U", "P");
    kel.App_ID = "APP3";
    EXPECT_THROW(list.OpenApplication(kel), DataFolderWriteError);
    EXPECT_EQ(seen.calls.back(), "folder");
}
