// KelAgent under Wine: one instance, its window, and the logon of every
// authentication type against the farm emulator.
#include "AgentHarness.h"

#include "Md5.h"
#include "UnitRePWD.h"

namespace {

// Reads the emulator farm's Farm.ini after a logon, so the test can check what the agent stored
// for that farm.
std::string FarmIniText() { return ScratchFolder::Read(EmulatorFarmFolder() + "\\Farm.ini"); }

}  // namespace

// Checks that a second start hands over to the running instance. A start with any argument leaves
// the hidden window hidden, and a start without one shows it.
TEST_F(AgentTest, ASecondStartShowsTheFirstWindowOnlyWithoutParameters) {
    Agent first;
    ASSERT_NE(first.Main(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(first.Main()) != FALSE; }));

    // Hides the first window so that any later showing of it can be seen.
    ShowWindow(first.Main(), SW_HIDE);
    {
        // The braces close the second process before the first window is checked.
        Process second('"' + ProgramPath("KelAgent.exe") + "\" anything");
        EXPECT_EQ(second.WaitExit(kAgentWaitMs), 0u);
    }
    // Gives the first instance time to react, so a wrong showing would be caught.
    Sleep(500);
    EXPECT_FALSE(IsWindowVisible(first.Main()));

    Process third('"' + ProgramPath("KelAgent.exe") + '"');
    EXPECT_EQ(third.WaitExit(kAgentWaitMs), 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(first.Main()) != FALSE; }));
    // The third start left no window of its own, because the title lookup still finds the first
    // instance's window.
    EXPECT_EQ(FindWindowA(nullptr, "frmClientMain"), first.Main());
}

TEST_F(AgentTest, StartsHiddenOnlyForTheExactKelClientArgument) {
    {
        // Only the exact, case-sensitive "KelClient" starts hidden; the lowercase form below is
        // shown.
        Agent hidden("KelClient");
        ASSERT_NE(hidden.Main(), nullptr);
        // Waits for the start to finish before checking that the window is invisible, so the check
        // cannot run before a showing could happen.
        ASSERT_TRUE(hidden.WaitStarted());
        EXPECT_FALSE(IsWindowVisible(hidden.Main()));
    }
    Agent shown("kelclient");
    ASSERT_NE(shown.Main(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(shown.Main()) != FALSE; }));
}

TEST_F(AgentTest, TheWindowIsTheRoundedLogonViewInTheTopRightCorner) {
    StoreFarm(EmulatorFarm(0));
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    RECT client{};
    GetClientRect(agent.Main(), &client);
    // The client area is 440 by 362.
    EXPECT_EQ(client.right, 440);
    EXPECT_EQ(client.bottom, 362);
    RECT window{};
    GetWindowRect(agent.Main(), &window);
    // The window's right edge is the screen's right edge and its top is 11, which places it in the
    // top-right corner.
    EXPECT_EQ(window.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(window.top, 11);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // COMPLEXREGION means the window region is not a single rectangle.
    EXPECT_EQ(GetWindowRgn(agent.Main(), region), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(region, 0, 0));  // the corners are cut off
    // The point (220, 180) lies near the middle of the 440 by 362 client area.
    EXPECT_TRUE(PtInRegion(region, 220, 180));
    DeleteObject(region);
    EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_FARM)), "Test farm");
}

// Each authentication type from the typed logon to the desktop view, seen in
// the farm's log: the version question first, then the logon with the
// credentials the type yields.
TEST_F(AgentTest, LogsOnWithEveryAuthenticationType) {
    struct Case {
        int authType;
        const char* user;      // typed (types 0 and 3)
        const char* password;  // typed: the password or the token's PIN
        const char* sentUser;
        std::string sentPassword;  // empty: checked below (the iKey answer)
    };
    // Type 0 sends the MD5 hex of the typed password, type 1 sends the token's items, type 2 sends
    // a challenge answer, and type 3 sends the typed password as it is.
    const Case cases[] = {
        {0, "alice", "secret", "alice", Md5Hex("secret")},
        {1, "", "1234", "mwuser", "mw-pass"},
        {2, "", "2468", "keyuser", ""},
        {3, "bob", "typed", "bob", "typed"},
    };
    // Each token's PIN equals the password its case types.
    TokenFile mw("KEL_MWTOKEN_CONFIG",
                 "[Token]\r\nPresent=1\r\nPIN=1234\r\nApplication=MingwahPKCSV3\r\nItem1=mwuser\r\nItem2=mw-pass\r\n");
    TokenFile ikey("KEL_IKEY_CONFIG",
                   "[Token]\r\nPresent=1\r\nPIN=2468\r\nApplication=Taskmoor\r\nItem2=keyuser\r\n"
                   "ResponseRule=md5:s3cret\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE("authentication type " + std::to_string(c.authType));
        // Clearing the data before each case keeps the previous case's stored farm out of the next
        // one.
        ClearAgentData();
        StoreFarm(EmulatorFarm(c.authType));
        // Counts taken before the start, so each case checks only the requests it added.
        const std::size_t before = NewLogons().size();
        const std::size_t versionsBefore = NewVersionChecks();
        Agent agent;
        ASSERT_TRUE(agent.WaitLogonView());
        // The token types ask for the PIN only.
        EXPECT_EQ(agent.Shows(IDC_EDIT_USER), c.authType == 0 || c.authType == 3);
        if (agent.Shows(IDC_EDIT_USER)) agent.Type(IDC_EDIT_USER, c.user);
        agent.Type(IDC_EDIT_PASSWORD, c.password);
        agent.Click(IDC_BTN_LOGIN);
        ASSERT_TRUE(agent.WaitDesktopView());

        EXPECT_EQ(NewVersionChecks(), versionsBefore + 1);
        const std::vector<std::string> logons = NewLogons();
        ASSERT_EQ(logons.size(), before + 1);
        const std::string& logon = logons.back();
        if (c.authType == 0) {
            // For type 0 the whole request is pinned down. The Language value is taken from the
            // request itself, so it is not fixed by the test.
            EXPECT_EQ(logon, "/KELAGENT.xgi?CMD=GETAppList&Language=" + QueryValue(logon, "Language") +
                                 "&User=alice&PWD=" + Md5Hex("secret") + "&AuthFlag=&AuthType=0&Policy=" +
                                 PasswordProfile("secret"));
        }
        EXPECT_EQ(QueryValue(logon, "User"), c.sentUser) << logon;
        EXPECT_EQ(QueryValue(logon, "AuthType"), std::to_string(c.authType)) << logon;
        if (!c.sentPassword.empty()) {
            EXPECT_EQ(QueryValue(logon, "PWD"), c.sentPassword) << logon;
        } else {
            // The iKey answer follows the ResponseRule "md5:s3cret". AuthFlag carries a four-digit
            // uppercase hex challenge, and PWD is the MD5 hex of "s3cret" followed by that
            // challenge. For example, the challenge "0A1F" gives Md5Hex("s3cret0A1F").
            const std::string challenge = QueryValue(logon, "AuthFlag");
            EXPECT_EQ(challenge.size(), 4u) << logon;
            EXPECT_EQ(challenge.find_first_not_of("0123456789ABCDEF"), std::string::npos) << logon;
            EXPECT_EQ(QueryValue(logon, "PWD"), Md5Hex("s3cret" + challenge)) << logon;
        }

        // Stored afterwards, with nothing secret in the clear.
        const std::string stored = FarmIniText();
        // The stored file must hold at least one value marked "dpapi:".
        EXPECT_NE(stored.find("dpapi:"), std::string::npos) << stored;
        EXPECT_EQ(stored.find(std::string("PassWord=") + (c.sentPassword.empty() ? "x" : c.sentPassword)),
                  std::string::npos)
            << stored;
        // The typed password or PIN must not follow "PIN=" anywhere in the stored file.
        EXPECT_EQ(stored.find("PIN=" + std::string(c.password)), std::string::npos) << stored;
    }
}

TEST_F(AgentTest, AutoLogonUsesTheStoredCredentialsWithoutInput) {
    StoreFarm(AutoLogonFarm());
    Agent agent;
    ASSERT_TRUE(agent.WaitDesktopView());
    const std::vector<std::string> logons = NewLogons();
    // Exactly one logon, sent with no typing at all.
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(QueryValue(logons[0], "User"), "alice");
    EXPECT_EQ(QueryValue(logons[0], "PWD"), Md5Hex("secret"));
}

// Never shown, the window still logs on: the fallback timer runs the auto-logon.
TEST_F(AgentTest, AHiddenStartLogsOnFromTheFallbackTimer) {
    StoreFarm(AutoLogonFarm());
    Agent agent("KelClient");
    ASSERT_NE(agent.Main(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return NewLogons().size() == 1; }));
    EXPECT_FALSE(IsWindowVisible(agent.Main()));
    // Shown later, it is already the desktop view.
    PostMessageA(agent.Main(), WM_USER + 1000, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(agent.Main()) != FALSE; }));
    EXPECT_TRUE(agent.WaitDesktopView());
    // Showing the window does not send a second logon.
    EXPECT_EQ(NewLogons().size(), 1u);
}

TEST_F(AgentTest, ARefusedLogonShowsTheFarmsWordsAndReturnsToTheLogonView) {
    StoreFarm(EmulatorFarm(0));
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.LogOn("alice", "wrong");
    HWND box = WaitForBox(AgentText("Agent_LoginErrCaption"));
    ASSERT_NE(box, nullptr);
    // The box shows the farm's own refusal text, not a text of the agent's.
    EXPECT_EQ(BoxText(box), "Invalid user name or password");
    AnswerBox(box, IDOK);
    EXPECT_TRUE(agent.WaitLogonView());
    // The login button is enabled again, so the user can retry.
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(agent.Control(IDC_BTN_LOGIN)) != FALSE; }));
}

TEST_F(AgentTest, AMissingTokenIsReportedAndNoLogonIsSent) {
    // No TokenFile is set up here, so the type-1 farm finds no token.
    StoreFarm(EmulatorFarm(1));
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.Type(IDC_EDIT_PASSWORD, "1234");
    agent.Click(IDC_BTN_LOGIN);
    HWND box = WaitForBox(AgentText("CD_ERRORTITLE"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), AgentText("EkeyErrNoEkey"));
    AnswerBox(box, IDOK);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(agent.Control(IDC_BTN_LOGIN)) != FALSE; }));
    EXPECT_TRUE(agent.Shows(IDC_PNL_LOGIN));
    EXPECT_TRUE(NewLogons().empty());
}

// The farm offers 4.3.2.1; the installed version decides what happens.
TEST_F(AgentTest, TheVersionCheckForcesOrOffersTheDownloadProgram) {
    struct Case {
        const char* installed;
        const char* textKey;
        int answer;
        bool downloads;
    };
    const Case cases[] = {
        {"4.2.9.9", "Agent_MustUpdate", IDOK, true},
        {"4.3.2.0", "Agent_MaybeUpdate", IDYES, true},
        {"4.3.2.0", "Agent_MaybeUpdate", IDNO, false},
    };
    // The file in which the download program records its command line.
    const std::string record = Env("ZANDROW_RECORD");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " " + c.textKey);
        ClearAgentData();
        // Removing the file in each case keeps an earlier case's record from counting.
        DeleteFileA(record.c_str());
        StoreFarm(EmulatorFarm(0));
        InstalledVersion installed(c.installed);
        Agent agent;
        ASSERT_TRUE(agent.WaitLogonView());
        agent.LogOn("alice", "secret");
        HWND box = WaitForBox(AgentText("Agent_UpdateTip"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(BoxText(box), AgentText(c.textKey));
        AnswerBox(box, c.answer);
        if (c.downloads) {
            // Choosing the download ends the agent with exit code 0.
            EXPECT_EQ(agent.process().WaitExit(kAgentWaitMs), 0u);
            ASSERT_TRUE(WaitFor([&] { return !ScratchFolder::Read(record).empty(); }));
            // The record must show the quoted program path followed by the farm's client download
            // address.
            EXPECT_NE(ScratchFolder::Read(record).find("Zandrow.exe\" \"" + EmulatorFarmAddress() +
                                                       "/Download.XGI?pram=Client\""),
                      std::string::npos)
                << ScratchFolder::Read(record);
            // Going to the download sends no logon.
            EXPECT_TRUE(NewLogons().empty());
        } else {
            // Declining the update lets the logon proceed to the desktop view.
            EXPECT_TRUE(agent.WaitDesktopView());
            EXPECT_EQ(NewLogons().size(), 1u);
        }
    }
}

// Exit (the tray menu's, which closes the window) while the update question
// is open: the question stays until answered, and then the program ends
// without the logon it had been asked for.
TEST_F(AgentTest, ExitDuringTheUpdateQuestionWaitsForTheAnswerAndLogsNotOn) {
    StoreFarm(EmulatorFarm(0));
    InstalledVersion installed("4.3.2.0");
    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    agent.LogOn("alice", "secret");
    HWND box = WaitForBox(AgentText("Agent_UpdateTip"));
    ASSERT_NE(box, nullptr);
    PostMessageA(agent.Main(), WM_CLOSE, 0, 0);
    // Gives the close request time to be handled while the question is still open.
    Sleep(1000);
    EXPECT_TRUE(IsWindow(box));
    EXPECT_TRUE(IsWindow(agent.Main()));
    AnswerBox(box, IDNO);
    // After the answer the program ends with exit code 0, and the logon it had been asked for is
    // never sent.
    EXPECT_EQ(agent.process().WaitExit(kAgentWaitMs), 0u);
    EXPECT_TRUE(NewLogons().empty());
}
