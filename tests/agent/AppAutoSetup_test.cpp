// The automatic-logon dialog under Wine against the farm emulator: the form
// built from the farm's definition, filled through its controls, and what
// reaches the farm compared after deciphering; the ways it posts nothing.
#include "AgentHarness.h"

#include <commctrl.h>

#include <thread>

#include "AppList.h"
#include "ByteCipher.h"
#include "DateTimePicker.h"
#include "Encoding.h"
#include "FixedValues.h"
#include "TextPattern.h"
#include "UnitAppAutoSetup.h"
#include "UnitProxyClient.h"
#include "Wnd.h"

namespace {

// Answers the next box with this caption from another thread, since the
// dialog waits in it, and keeps its text.
class BoxAnswer {
public:
    // The thread starts at construction, before the call that opens the box. It waits up to 10
    // seconds for a system dialog with this caption, keeps the text of its message and presses OK.
    // If no box appears, the text stays empty.
    explicit BoxAnswer(const std::string& caption)
        : thread_([this, caption] {
              if (HWND box = WaitForBox(caption, 10000)) {
                  text_ = BoxText(box);
                  AnswerBox(box, IDOK);
              }
          }) {}
    // The object is not left with the thread still running. When no box appears, the join waits
    // for the rest of WaitForBox's 10 seconds.
    ~BoxAnswer() {
        if (thread_.joinable()) thread_.join();
    }
    // The join comes first so that text_ is read only after the thread has finished writing it.
    const std::string& Text() {
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    // It is declared before thread_ because members are built in declaration order. The thread
    // writes text_ as soon as it runs, so text_ must already exist.
    std::string text_;
    std::thread thread_;
};

class AppAutoSetupTest : public AgentTest {
protected:
    // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be checked
    // here. The current language is created only when none exists yet, and it then stays for the
    // rest of the process.
    void SetUp() override {
        AgentTest::SetUp();
        if (IsSkipped()) return;
        if (!CurrentLanguage) CreateCurrentLanguage(LanguageVariant::Agent);
        farm_ = EmulatorFarm(0);
        farm_.UserName = "alice";
    }

    // The lambdas capture this and read farm_ when they are called. A later change to farm_, such
    // as the port in the refusal cases, therefore reaches requests built before it.
    AutoSetupFarmRequests Requests() {
        AutoSetupFarmRequests requests;
        requests.getAutoLogin = [this](const std::string& appId, std::string& reply) {
            return client_.GetAutoLogin(farm_, appId, reply);
        };
        requests.postAutoLogin = [this](const std::string& appId, const std::string& values) {
            return client_.PostAutoLogin(farm_, appId, values);
        };
        return requests;
    }

    static TAppRecord App(const char* id, const char* name) {
        TAppRecord app;
        app.ID = id;
        app.Name = name;
        return app;
    }

    // The tests read this file as the body that reached the farm for alice and appId. Each test
    // deletes it first so that a file from an earlier run cannot satisfy a check.
    static std::string PostedFile(const std::string& appId) {
        return Env("KEL_AGENT_WORK") + "\\posts\\alice@" + appId + ".txt";
    }

    TFarm farm_;
    TProxyClient client_;
};

// Controls are found by id. The page sits in the form, and each item's input and label sit at
// their base id plus the item's index in display order. An item without a control gives nullptr.
HWND Page(const TfrmAppAutoSetup& form) { return GetDlgItem(form.Handle(), AutoSetupPageId); }
HWND Input(const TfrmAppAutoSetup& form, int item) { return GetDlgItem(Page(form), AutoSetupItemBaseId + item); }
HWND ItemLabel(const TfrmAppAutoSetup& form, int item) {
    return GetDlgItem(Page(form), AutoSetupLabelBaseId + item);
}

// The two corners of the screen rectangle are mapped into the parent's client coordinates. A top
// of 0 means the control starts at the visible top of the scrolled page.
RECT InPage(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// This undoes the posting in reverse order: Base64 decoding first, then the cipher under the
// current fixed values' FieldKey. The fixed values must already be loaded.
std::string Deciphered(const std::string& posted) {
    return CryptString(Base64Decode(posted), CurrentFixedValues().FieldKey, CipherMode::Decipher);
}

// Only text ended by LF counts as a line, so a final piece without LF is dropped. The key is what
// comes before the first '=', so "uid=a=b" gives ("uid", "a=b"). A line with no '=' becomes the
// key with an empty value.
std::vector<std::pair<std::string, std::string>> PostedLines(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = body.substr(start, end - start);
        const std::size_t eq = line.find('=');
        lines.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    return lines;
}

// Lets a person look at the shown form (KEL_SHOW_FORMS_MS milliseconds).
void PauseForALook() {
    // A predicate that is never true makes PumpUntil pump messages for the whole time. stoul
    // throws on a value that is not a number.
    const std::string ms = Env("KEL_SHOW_FORMS_MS");
    if (!ms.empty()) PumpUntil([] { return false; }, static_cast<DWORD>(std::stoul(ms)));
}

}  // namespace

TEST_F(AppAutoSetupTest, TheFarmsDefinitionBecomesAFormWhoseValuesReachTheFarmEnciphered) {
    DeleteFileA(PostedFile("editor").c_str());
    TfrmAppAutoSetup form(nullptr, Requests());
    form.SetApplication(App("editor", "Text Editor"));
    ASSERT_TRUE(form.DefinitionRead());

    // Display order by ORDERINDEX, equal ones in section order.
    const std::vector<std::string> rects = {"", "uid", "pwd", "dept", "since", "at", "keep", "mode.fast", "mode.full",
                                            "", "db"};
    // Display indexes 0 and 9 are the two titles, with an empty FormRect, and index 10 is the
    // fixed value "db".
    ASSERT_EQ(form.Items().size(), rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(form.Items()[i].FormRect, rects[i]) << i;
    // Of the two titles the header shows the last in display order, which
    // is the first in the definition.
    EXPECT_EQ(form.HeaderCaption(), "ERP automatic logon, 2026 edition");
    // The titles and the fixed value have no control; every other item has one.
    for (int i : {0, 9, 10}) EXPECT_EQ(Input(form, i), nullptr) << i;
    for (int i = 1; i <= 8; ++i) ASSERT_NE(Input(form, i), nullptr) << i;
    EXPECT_TRUE(GetWindowLongPtrA(Input(form, 2), GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(SendMessageA(Input(form, 2), EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_EQ(WindowText(ItemLabel(form, 1)), "User name:");
    EXPECT_EQ(WindowText(ItemLabel(form, 2)), "Password:");  // the TAB in the definition is gone
    EXPECT_EQ(WindowText(Input(form, 7)), "Fast start");

    // The choice list came Base64 and enciphered under the farm's key.
    HWND list = Input(form, 3);
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
    char choice[64] = {};
    SendMessageA(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(choice));
    EXPECT_STREQ(choice, "Board of directors");

    // Labels end on one column; each input starts 10 pixels right of it.
    const LONG column = InPage(ItemLabel(form, 1)).right;
    for (int i : {1, 2, 3, 4, 5}) {
        EXPECT_EQ(InPage(ItemLabel(form, i)).right, column) << i;
        EXPECT_EQ(InPage(Input(form, i)).left, column + 10) << i;
        EXPECT_GE(InPage(Input(form, i)).right - InPage(Input(form, i)).left, MinInputWidth) << i;
    }

    ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
    // This is one character over the limit. OK must refuse it with a box naming the item's label
    // and post nothing, rather than cut the value.
    const std::string tooLong(MaxTypedValueLength + 1, 'x');
    SendMessageA(Input(form, 1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(tooLong.c_str()));
    {
        // The box object is created before Ok because Ok waits inside the box until it is
        // answered. The inner scope joins the thread before the checks that follow.
        BoxAnswer box(AgentText("Agent_ErrorTip"));
        form.Ok();
        EXPECT_EQ(box.Text(), FormatTextPattern(AgentText("AutoLoginValueTooLong"), {"User name:"}));
    }
    EXPECT_FALSE(form.Closed());
    EXPECT_EQ(GetFileAttributesA(PostedFile("editor").c_str()), INVALID_FILE_ATTRIBUTES) << "a value was cut";

    SendMessageA(Input(form, 1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("alice.erp"));
    SendMessageA(Input(form, 2), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("p@ss w0rd"));
    // Index 1 of the three choices is the one the post must carry as "Support".
    SendMessageA(list, CB_SETCURSEL, 1, 0);
    // The SYSTEMTIME fields are year, month, day of week, day, hour, minute, second and
    // milliseconds. These give 14 March 2026 and 15 December 2026 at 09:05:30.
    SYSTEMTIME date{2026, 3, 0, 14, 0, 0, 0, 0};
    SYSTEMTIME at{2026, 12, 0, 15, 9, 5, 30, 0};
    SendMessageA(Input(form, 4), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
    SendMessageA(Input(form, 5), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
    SendMessageA(Input(form, 6), BM_CLICK, 0, 0);
    // Setting the second radio button clears the first.
    SendMessageA(Input(form, 7), BM_CLICK, 0, 0);
    SendMessageA(Input(form, 8), BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(Input(form, 7), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    PauseForALook();

    form.Ok();
    EXPECT_TRUE(form.Closed());
    const std::string posted = ScratchFolder::Read(PostedFile("editor"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", "erp-v2"},  // as the farm sent it
        {"uid", "alice.erp"},
        {"pwd", "p@ss w0rd"},
        {"dept", "Support"},
        {"since", ShortDateText(date)},
        {"at", TimeText(at)},
        {"keep", AgentText("InfoChecked")},
        {"mode.fast", AgentText("InfoUnChecked")},
        {"mode.full", AgentText("InfoChecked")},
        {"", "erp-v3"},
        {"db", "PROD"},
    };
    const auto lines = PostedLines(posted);
    ASSERT_EQ(lines.size(), expected.size()) << posted;
    std::string rebuilt;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(lines[i].first, expected[i].first);
        // Indexes 0, 9 and 10 are the titles and the fixed value, which go out as the farm sent
        // them. Every other value is enciphered.
        const bool sentAsIs = i == 0 || i == 9 || i == 10;
        EXPECT_EQ(sentAsIs ? lines[i].second : Deciphered(lines[i].second), expected[i].second);
        rebuilt += lines[i].first + "=" + lines[i].second + "\n";
    }
    // Rebuilding the lines catches any text that PostedLines dropped, such as a last piece not
    // ended by LF.
    EXPECT_EQ(rebuilt, posted) << "the body is one line per item, each ended by LF";
    EXPECT_NE(ShortDateText(date), "");
    const std::vector<std::string> posts = FarmRequests("PostAutoLogin");
    ASSERT_FALSE(posts.empty());
    // back() is the newest PostAutoLogin request. Its query names the farm's user and the
    // application id.
    EXPECT_EQ(posts.back(), "/KELAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=editor");
}

// A definition with more rows than the screen holds: the form stops at the
// work area, OK stays on it, and the page scrolls a row that takes the focus
// into view.
TEST_F(AppAutoSetupTest, AFormTallerThanTheScreenScrolls) {
    // Each row gets the ORDERINDEX equal to its number, so display index i is row i and
    // Input(form, i) is that row's input.
    constexpr int kRows = 40;
    std::string definition;
    for (int i = 0; i < kRows; ++i)
        definition += "[row" + std::to_string(i) + "]\nFORM_ID=" + std::to_string(i) + "\nFORM_RECT=r" +
                      std::to_string(i) + "\nFORM_NAME=Value " + std::to_string(i) + ":\nFORM_TYPE=1\nORDERINDEX=" +
                      std::to_string(i) + "\n";
    AutoSetupFarmRequests requests;
    // The definition is served from here instead of the emulator. The result is the reply's
    // length.
    requests.getAutoLogin = [&](const std::string&, std::string& reply) {
        reply = definition;
        return static_cast<int>(reply.size());
    };
    TfrmAppAutoSetup form(nullptr, requests);
    form.SetApplication(App("long", "Long form"));
    ASSERT_TRUE(form.DefinitionRead());
    ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);

    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT window{};
    GetWindowRect(form.Handle(), &window);
    EXPECT_LE(window.bottom - window.top, work.bottom - work.top);
    HWND page = Page(form);
    EXPECT_TRUE(GetWindowLongPtrA(page, GWL_STYLE) & WS_VSCROLL) << "no scroll bar";
    RECT shown{};
    GetClientRect(page, &shown);
    const auto inView = [&](int item) {
        const RECT r = InPage(Input(form, item));
        return r.top >= 0 && r.bottom <= shown.bottom;
    };
    // Before any focus change, the first row is visible and the last is scrolled out.
    EXPECT_TRUE(inView(0));
    EXPECT_FALSE(inView(kRows - 1));
    // Inputs keep their width clear of the scroll bar.
    EXPECT_LE(InPage(Input(form, 0)).right, shown.right);

    // The form lives on this thread, so SetFocus acts at once. The view has to scroll to the
    // focused row, which pushes row 0 out of sight.
    SetFocus(Input(form, kRows - 1));
    EXPECT_TRUE(inView(kRows - 1));
    EXPECT_FALSE(inView(0));
    SetFocus(Input(form, 0));
    EXPECT_TRUE(inView(0));
    PauseForALook();
}

TEST_F(AppAutoSetupTest, WithoutADefinitionOrWhenTheFarmRefusesNothingIsPosted) {
    struct Case {
        const char* what;
        const char* appId;
        bool reachable;
        bool read;
        const char* caption;
        const char* text;
        bool closes;
    };
    const Case cases[] = {
        {"the farm has no definition", "nosuch", true, false, "sInfoCaption", "AutoLoginNoDefinition", true},
        {"the farm cannot be reached", "editor", false, false, "sInfoCaption", "AutoLoginNoDefinition", true},
        {"the farm refuses the definition", "paint", true, false, "sInfoCaption", "AutoLoginNoDefinition", true},
        {"the farm refuses the post", "viewer", true, true, "Agent_ErrorTip", "AutoLoginPostFailed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(PostedFile(c.appId).c_str());
        // Port 1 replaces the emulator's port for the unreachable case, and the next case sets it
        // back.
        farm_.FarmPort = c.reachable ? std::stoi(Env("KEL_FARM_PORT")) : 1;
        // Requests are counted before the case so that only the new ones are compared.
        const std::size_t postsBefore = FarmRequests("PostAutoLogin").size();
        TfrmAppAutoSetup form(nullptr, Requests());
        form.SetApplication(App(c.appId, "Application"));
        EXPECT_EQ(form.DefinitionRead(), c.read);
        if (c.read) {
            SendMessageA(Input(form, 0), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("alice.view"));
        }
        {
            // The caption and the text are resource keys of the case, looked up in KelAgent's
            // language files.
            BoxAnswer box(AgentText(c.caption));
            form.Ok();
            EXPECT_EQ(box.Text(), AgentText(c.text));
        }
        EXPECT_EQ(form.Closed(), c.closes);
        // A refused post leaves the form open with what was typed.
        if (c.read) {
            EXPECT_EQ(WindowText(Input(form, 0)), "alice.view");
        }
        // Only a case whose definition was read goes on to a post request, and even a refused post
        // writes no file.
        EXPECT_EQ(FarmRequests("PostAutoLogin").size(), postsBefore + (c.read ? 1 : 0));
        EXPECT_EQ(GetFileAttributesA(PostedFile(c.appId).c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// The whole way a user goes: the application menu of a logged-on KelAgent
// opens the dialog for the icon, and OK posts for the logged-on user.
TEST_F(AgentTest, TheApplicationMenuOpensTheDialogThatPostsForTheLoggedOnUser) {
    // The same cipher values that KelAgent reads let Deciphered recover what it posted.
    LoadFixedValues();  // the cipher values KelAgent itself reads
    const std::string postedFile = Env("KEL_AGENT_WORK") + "\\posts\\alice@editor.txt";
    DeleteFileA(postedFile.c_str());
    StoreFarm(AutoLogonFarm());
    Agent agent;
    ASSERT_TRUE(agent.WaitDesktopView());
    HWND label = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        label = FindChild(agent.Main(), [](HWND c) { return IsWindowVisible(c) && WindowText(c) == "Text Editor"; });
        return label != nullptr;
    }));
    // The right button's press and release go to the icon's label, which opens its menu.
    PostMessageA(label, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    PostMessageA(label, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    // The menu's last item is the automatic logon for an application that has one.
    HWND menu = nullptr;
    // "#32768" is the class of the system's menu windows.
    ASSERT_TRUE(WaitFor([&] { return (menu = FindWindowA("#32768", nullptr)) != nullptr && IsWindowVisible(menu); }));
    // Up with nothing selected selects the menu's last item, and Enter chooses it.
    PostMessageA(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);

    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindWindowA(nullptr, "frmAppAutoSetup")) && IsWindowVisible(dialog); }));
    EXPECT_FALSE(IsWindowEnabled(agent.Main())) << "the dialog is modal";
    PauseForALook();
    HWND page = GetDlgItem(dialog, AutoSetupPageId);
    EXPECT_EQ(ControlText(GetDlgItem(page, AutoSetupNameId)), "Text Editor");
    HWND user = GetDlgItem(page, AutoSetupItemBaseId + 1);
    ASSERT_NE(user, nullptr);
    // The timeout keeps the test from waiting forever on a hung KelAgent. The system carries the
    // text of WM_SETTEXT across to the other process.
    SendMessageTimeoutA(user, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("alice.erp"), SMTO_ABORTIFHUNG, 5000, nullptr);
    // The click is posted so that the test thread is not held while KelAgent posts and closes the
    // dialog.
    PostMessageA(GetDlgItem(dialog, AutoSetupOkId), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(agent.Main()) != FALSE; }));

    const std::string posted = ScratchFolder::Read(postedFile);
    // The title line comes first, so "uid" always follows an LF. line + 5 skips "\nuid=" to reach
    // the value.
    const std::size_t line = posted.find("\nuid=");
    ASSERT_NE(line, std::string::npos) << posted;
    const std::size_t end = posted.find('\n', line + 1);
    EXPECT_EQ(Deciphered(posted.substr(line + 5, end - line - 5)), "alice.erp");
    // The body must begin with the first title's line, which has an empty key and the value
    // "erp-v2".
    EXPECT_EQ(posted.rfind("=erp-v2\n", 0), 0u) << posted;
    EXPECT_EQ(FarmRequests("PostAutoLogin").back(), "/KELAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=editor");
}
