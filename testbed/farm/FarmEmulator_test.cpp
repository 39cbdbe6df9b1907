/*
 * Tests the farm emulator by feeding request targets to FarmService::Handle and reading its INI
 * replies back with IniFile. The FarmDir fixture gives each test a fresh temporary folder holding
 * an icon, a connection file and farm.ini. Definitions are parsed against that folder, so the
 * names they hold resolve to those files, and tests write further files while a service runs to
 * show that some replies are read at each request. The last test forks the real executable, reads
 * its port from stdout, talks HTTP to it and checks its request log.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FarmDefinition.h"
#include "FarmService.h"
#include "IniFile.h"
#include "Md5.h"

namespace fs = std::filesystem;

namespace {

// alice's password is sent as the MD5 hex of "secret".
constexpr const char* kAlicePwd = "5ebe2294ecd0e0f08eab7690d2a6ee69";

// This definition gives alice a type-0 password and bob a type-3 one with a one-time password. It
// also lists three applications, a top-level folder, a folder restricted to carol and two faults.
// Because it ends inside [Faults], text appended to it adds more faults.
const char* const kDefinition = R"([Farm]
AuthType=0
Charset=1028
BulletinShow=1
PwdPolicy=8,y,y,y,n
ClientExeVersion=4.3.0.7
[Users0]
alice=5ebe2294ecd0e0f08eab7690d2a6ee69
[Users3]
bob=typed
[DynPwd]
bob=otp123
[Apps]
1=notepad
2=calc
3=setup
[App notepad]
Name=Notepad
Desc=Edits text
IconFile=notepad.ico
ConnectionFile=notepad.kel
AutoLogin=raw definition
[App calc]
Name=Calc
Type=2
URL=KEL://farm/calc
[App setup]
Name=Setup
Download=download/setup.exe
[Folders]
1=dir_null
2=tools
3=secret
[Folder dir_null]
Apps=notepad,setup
[Folder tools]
Name=Tools
Desc=Small tools
Apps=calc,notepad
[Folder secret]
Name=Hidden
Apps=calc
Users=carol
[Faults]
GetPwdPolicy=http500
GETAUTHTYPE=silent
)";

// The folder name carries the process id and the test name, so concurrent runs and separate tests
// never share files.
class FarmDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelfarm-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The length is given explicitly because the bytes begin with a NUL, which would otherwise
        // end the string at once.
        Write("notepad.ico", std::string("\x00\x01\xab", 3));
        Write("notepad.kel", "[Server]\r\nServerIP=10.0.0.1\r\n");
        Write("farm.ini", kDefinition);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // EXPECT is used instead of ASSERT because gtest's ASSERT macros may only appear in functions
    // returning void. A parse error is therefore reported while the test continues.
    FarmService Service(std::string_view text = kDefinition) {
        FarmDefinition def;
        std::string error;
        EXPECT_TRUE(ParseFarmDefinition(text, dir_.string(), def, error)) << error;
        return FarmService(std::move(def));
    }

    fs::path dir_;
};

// Builds a GETAppList target with its parameters in the order the template checks. User and PWD
// are inserted unencoded, so callers pass only plain values.
std::string Logon(std::string_view user, std::string_view pwd, int authType = 0) {
    return "/KELAGENT.xgi?CMD=GETAppList&Language=EN&User=" + std::string(user) + "&PWD=" +
           std::string(pwd) + "&AuthFlag=&AuthType=" + std::to_string(authType) + "&Policy=6,y,n,y,n";
}

// Returns the values in the order ReadSectionValues yields them, and the vector comparisons below
// depend on that order.
std::vector<std::string> Values(const IniFile& ini, std::string_view section) {
    std::vector<std::string> out;
    for (auto& [k, v] : ini.ReadSectionValues(section)) out.push_back(v);
    return out;
}

}  // namespace

// IcoIco is the hex of the three bytes SetUp wrote. Ico is empty because notepad names no bitmap.
// Folder sections are named "DIR_" plus the id, except for the top level.
TEST_F(FarmDir, LogonListsFoldersAndApplicationsTheUserSees) {
    FarmService farm = Service();
    FarmReply reply = farm.Handle(Logon("alice", kAlicePwd));
    ASSERT_EQ(reply.status, 200);
    IniFile ini = IniFile::FromText(reply.body);
    EXPECT_EQ(ini.ReadInteger("RESULT", "result", -1), 0);
    EXPECT_EQ(ini.ReadInteger("ServerSetting", "CHARSET", 0), 1028);
    EXPECT_EQ(ini.ReadInteger("ServerSetting", "BulletinShow", 0), 1);
    // The top level keeps its reserved name; carol's folder stays hidden.
    EXPECT_EQ(Values(ini, "dirList"), (std::vector<std::string>{"dir_null", "DIR_tools"}));
    EXPECT_FALSE(ini.ValueExists("dir_null", "ID"));
    EXPECT_EQ(ini.ReadString("DIR_tools", "ID"), "tools");
    EXPECT_EQ(ini.ReadString("DIR_tools", "Desc"), "Small tools");
    // The applist value names another section, which in turn lists the application sections.
    std::string toolsList = ini.ReadString("DIR_tools", "applist");
    EXPECT_EQ(Values(ini, toolsList), (std::vector<std::string>{"APP_calc", "APP_notepad"}));
    EXPECT_EQ(ini.ReadString("APP_notepad", "IcoIco"), "0001AB");
    EXPECT_EQ(ini.ReadString("APP_notepad", "Ico"), "");
    EXPECT_EQ(ini.ReadInteger("APP_calc", "App_Type_mode", 0), 2);
    EXPECT_EQ(ini.ReadString("APP_calc", "URL"), "KEL://farm/calc");
}

TEST_F(FarmDir, ApplicationsAndTheBoardSwitchCanBeOneUsersOwn) {
    std::string text = kDefinition;
    // Inserts "Users=bob" right after Setup's name line; 11 is the length of "Name=Setup\n". This
    // limits setup to bob.
    text.replace(text.find("Name=Setup\n"), 11, "Name=Setup\nUsers=bob\n");
    FarmService farm = Service(text + "[BulletinShow]\nbob=0\n");
    IniFile alice = IniFile::FromText(farm.Handle(Logon("alice", kAlicePwd)).body);
    EXPECT_EQ(Values(alice, alice.ReadString("dir_null", "applist")), std::vector<std::string>{"APP_notepad"});
    EXPECT_FALSE(alice.SectionExists("APP_setup"));
    EXPECT_EQ(alice.ReadInteger("ServerSetting", "BulletinShow", -1), 1);
    // bob logs on as type 3 with the password from [Users3], and his own BulletinShow of 0
    // overrides the farm-wide 1.
    IniFile bob = IniFile::FromText(farm.Handle(Logon("bob", "typed", 3)).body);
    EXPECT_EQ(Values(bob, bob.ReadString("dir_null", "applist")),
              (std::vector<std::string>{"APP_notepad", "APP_setup"}));
    EXPECT_EQ(bob.ReadInteger("ServerSetting", "BulletinShow", -1), 0);
}

TEST_F(FarmDir, RefusesWrongCredentialsAndUnknownRequests) {
    FarmService farm = Service();
    // The three refusals cover a wrong password, an unknown user, and a correct password under an
    // authentication type that alice has no entry for.
    for (const std::string& target : {Logon("alice", "wrong"), Logon("nobody", kAlicePwd),
                                      Logon("alice", kAlicePwd, 3)}) {
        IniFile ini = IniFile::FromText(farm.Handle(target).body);
        EXPECT_EQ(ini.ReadInteger("RESULT", "result", -1), 1) << target;
        EXPECT_FALSE(ini.SectionExists("dirList")) << target;
    }
    // Another script name gives 404. An unknown command, or no query at all, gives 400.
    EXPECT_EQ(farm.Handle("/other.xgi?CMD=GETAUTHTYPE").status, 404);
    EXPECT_EQ(farm.Handle("/KELAGENT.XGI?CMD=Nonsense").status, 400);
    EXPECT_EQ(farm.Handle("/KELAGENT.XGI").status, 400);
}

// The farm accepts only what the clients' templates produce, so that a test
// against it also checks the request itself.
TEST_F(FarmDir, RefusesRequestsThatDifferFromTheTemplates) {
    // Each case changes exactly one thing from a valid request, so a failing row points to the
    // single rule it breaks.
    FarmService farm = Service();
    struct Case {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/KELAGENT.XGI?CMD=GETAUTHTYPE", 400},                  // script spelled for another command
        {"GET", "/KELAGENT.xgi?CMD=getauthtype", 400},                  // command in another case
        {"GET", "/KELAGENT.xgi?CMD=GETAUTHTYPE&Extra=1", 400},          // parameter too many
        {"GET", "/KELAGENT.xgi?CMD=GetPwdPolicy&User=alice&Language=EN", 400},  // order
        {"GET", "/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN", 400},     // parameter missing
        {"GET", "/KELAGENT.xgi?CMD=GetPwdPolicy&Language=DE&User=alice", 400},
        {"GET", "/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=a b", 400},  // not encoded
        {"GET", "/KELAGENT.xgi?Language=EN&CMD=GetClientExeVer", 400},  // CMD not first
        {"POST", "/KELAGENT.xgi?CMD=GetClientExeVer&Language=EN", 405},
        {"GET", "/KELAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=notepad", 405},
        {"POST", "/KELAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=notepad", 400},  // no form
        {"GET", "/KELAGENT.xgi?CMD=GetClientExeVer&Language=EN", 200},
    };
    for (const Case& c : cases) {
        // The third field is false for these plain requests and true for the form posts below,
        // which carry formFields.
        FarmRequest request{c.method, c.target, false, {}};
        FarmReply reply = farm.Handle(request);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << ": " << reply.body;
    }
    // A form with a field beyond AutoLogin is refused. Once that field is dropped, the post
    // succeeds and its value is kept per user and application.
    FarmRequest post{"POST", "/KELAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=notepad", true,
                     {{"AutoLogin", "v"}, {"Other", "w"}}};
    EXPECT_EQ(farm.Handle(post).status, 400);
    post.formFields.pop_back();
    EXPECT_EQ(farm.Handle(post).status, 200);
    EXPECT_EQ(farm.PostedAutoLogin("alice", "notepad"), "v");
}

TEST_F(FarmDir, AutomaticLogonDefinitionsAndPostsPerUserAndApplication) {
    // This definition file is written before the service is built, because AutoLoginFile is read
    // at parse time.
    Write("notepad.def", "[user]\nFORM_ID=1\nFORM_RECT=user\n");
    FarmService farm = Service("[Farm]\r\nAutoLoginPosts=posts\r\n[Apps]\r\n1=notepad\r\n2=calc\r\n"
                               "[App notepad]\r\nAutoLoginFile=notepad.def\r\n"
                               "[App calc]\r\nAutoLoginPostStatus=403\r\n");
    // Application ids are passed to getautologin, and the body is the definition text. calc has
    // none and nosuch is unknown, and both give an empty body.
    EXPECT_EQ(farm.Handle("/KelAgent.XGI?CMD=getautologin&AppID=notepad").body, "[user]\nFORM_ID=1\nFORM_RECT=user\n");
    EXPECT_EQ(farm.Handle("/KelAgent.XGI?CMD=getautologin&AppID=calc").body, "");
    EXPECT_EQ(farm.Handle("/KelAgent.XGI?CMD=getautologin&AppID=nosuch").body, "");

    auto post = [&](std::string_view user, std::string_view app, std::string value) {
        FarmRequest request{"POST", "/KELAgent.XGI?CMD=PostAutoLogin&UserID=" + std::string(user) + "&AppID=" +
                                        std::string(app), true, {{"AutoLogin", std::move(value)}}};
        return farm.Handle(request).status;
    };
    // The value holds NUL and high bytes, so the length is given explicitly. It checks that posted
    // bytes are stored and written unchanged.
    const std::string bytes("user=QUJD\n\x00\xff=\r\n", 16);
    EXPECT_EQ(post("alice", "notepad", "first"), 200);
    // The second post by alice replaces her first, as the comparisons below show.
    EXPECT_EQ(post("alice", "notepad", bytes), 200);
    EXPECT_EQ(post("bob", "notepad", "bob's"), 200);
    // Ids that could leave the folder or name another file are kept in memory only.
    EXPECT_EQ(post("..%2Fx", "notepad", "v"), 200);
    // calc's AutoLoginPostStatus of 403 refuses the post, and nothing is stored for it.
    EXPECT_EQ(post("alice", "calc", "refused"), 403);
    EXPECT_EQ(farm.PostedAutoLogin("alice", "calc"), "");
    EXPECT_EQ(farm.PostedAutoLogin("alice", "notepad"), bytes);
    std::string written;
    ASSERT_TRUE(ReadFarmFile(Path("posts/alice@notepad.txt"), written));
    EXPECT_EQ(written, bytes);
    ASSERT_TRUE(ReadFarmFile(Path("posts/bob@notepad.txt"), written));
    EXPECT_EQ(written, "bob's");
    // Only alice's and bob's files exist: the encoded "../x" user and the refused post wrote none.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "posts"), fs::directory_iterator()), 2);
}

TEST(FarmQuery, DecodesPercentEscapesOfNamesAndValues) {
    using Query = std::vector<std::pair<std::string, std::string>>;
    // Both names and values are percent-decoded, so "P%57D" becomes "PWD". Malformed escapes stay
    // literal, "+" stays a plus sign, and a name without "=" gets an empty value.
    EXPECT_EQ(ParseFarmQuery("/x?CMD=a&User=a%26b%20c%3D&P%57D=%e4%b8&Bad=%zz%4&Plus=1+2&Empty"),
              (Query{{"CMD", "a"}, {"User", "a&b c="}, {"PWD", "\xe4\xb8"}, {"Bad", "%zz%4"}, {"Plus", "1+2"},
                     {"Empty", ""}}));
    EXPECT_TRUE(ParseFarmQuery("/x").empty());
}

TEST_F(FarmDir, TextMessageLogonHandsOutTheOneTimePasswordForLaterRequests) {
    FarmService farm = Service();
    // A type-3 logon returns bob's entry from [DynPwd]. The launch request then authenticates with
    // that one-time password in place of the typed one.
    IniFile logon = IniFile::FromText(farm.Handle(Logon("bob", "typed", 3)).body);
    EXPECT_EQ(logon.ReadString("dynpwd", "dynpwd"), "otp123");

    FarmReply launch = farm.Handle(
        "/KELAGENT.XGI?CMD=GETApplication&Language=EN&User=bob&PWD=otp123&Auth_Flag=0&AuthType=3&AppID=notepad");
    IniFile ini = IniFile::FromText(launch.body);
    EXPECT_EQ(ini.ReadInteger("RESULT", "result", -1), 0);
    // The launch reply carries notepad.kel, the connection file that SetUp wrote.
    EXPECT_EQ(ini.ReadString("Server", "ServerIP"), "10.0.0.1");
}

TEST_F(FarmDir, ApplicationRequestsAnswerDownloadsAndUnknownIds) {
    FarmService farm = Service();
    std::string base = "/KELAGENT.XGI?CMD=GETApplication&Language=EN&User=alice&PWD=" +
                       std::string(kAlicePwd) + "&Auth_Flag=0&AuthType=0&AppID=";
    // An application with Download answers result 0 and a [DownLoad] URL. An unknown id answers
    // result 2.
    IniFile setup = IniFile::FromText(farm.Handle(base + "setup").body);
    EXPECT_EQ(setup.ReadInteger("RESULT", "result", -1), 0);
    EXPECT_EQ(setup.ReadString("DownLoad", "URL"), "download/setup.exe");
    IniFile missing = IniFile::FromText(farm.Handle(base + "ghost").body);
    EXPECT_EQ(missing.ReadInteger("RESULT", "result", -1), 2);
    EXPECT_EQ(farm.Handle("/KelAgent.XGI?CMD=getautologin&AppID=notepad").body, "raw definition");
}

TEST_F(FarmDir, TokenAnswersAreCheckedAgainstTheChallengeSentAlong) {
    // Under type 2, carol's entry "md5:s3cret" is a rule: the expected answer is the MD5 hex of
    // the secret followed by the AuthFlag challenge, so "s3cretA1B2" for flag A1B2.
    FarmService farm = Service("[Users2]\r\ncarol=md5:s3cret\r\n");
    const auto logon = [&](const std::string& pwd, const std::string& flag) {
        const std::string request = "/KELAGENT.xgi?CMD=GETAppList&Language=EN&User=carol&PWD=" + pwd +
                                    "&AuthFlag=" + flag + "&AuthType=2&Policy=";
        return IniFile::FromText(farm.Handle(request).body).ReadInteger("RESULT", "result", -1);
    };
    EXPECT_EQ(logon(Md5Hex("s3cretA1B2"), "A1B2"), 0);
    EXPECT_EQ(logon(Md5Hex("s3cretA1B2"), "FFFF"), 1);
    // "%3A" is the encoded colon, so this sends the rule text itself, which is refused.
    EXPECT_EQ(logon("md5%3As3cret", "A1B2"), 1);  // the rule itself is no password
}

TEST_F(FarmDir, ConnectionRepliesAreReadAtEachRequest) {
    FarmService farm = Service("[Users0]\r\nalice=" + std::string(kAlicePwd) +
                               "\r\n[Apps]\r\n1=live\r\n[App live]\r\nConnectionReply=live.kel\r\n");
    const std::string request = "/KELAGENT.XGI?CMD=GETApplication&Language=EN&User=alice&PWD=" +
                                std::string(kAlicePwd) + "&Auth_Flag=0&AuthType=0&AppID=live";
    // The reply file does not exist yet, so the launch answers result 2. After it is written, the
    // next request returns its content with no new service.
    EXPECT_EQ(IniFile::FromText(farm.Handle(request).body).ReadInteger("RESULT", "result", -1), 2);
    Write("live.kel", "[Server]\r\nServer_Address=127.0.0.1:7\r\n");
    IniFile reply = IniFile::FromText(farm.Handle(request).body);
    EXPECT_EQ(reply.ReadInteger("RESULT", "result", -1), 0);
    EXPECT_EQ(reply.ReadString("Server", "Server_Address"), "127.0.0.1:7");
}

TEST_F(FarmDir, LaunchAddressesAnswerTheirReplyFileAsItIsAtTheRequest) {
    // The launch is defined with mixed case, and the lower-case request still reaches it.
    FarmService farm = Service(std::string(kDefinition) + "[Launches]\r\n/Vul/GetKel.aspx=launch.kel\r\n");
    const std::string request = "/vul/getkel.aspx?App=A1&Ticket=t&Computer=PC1&Finger=F00D";
    EXPECT_EQ(farm.Handle(request).status, 404);  // nothing written yet
    Write("launch.kel", "[RESULT]\r\nresult=0\r\n[Server]\r\nServer_Address=127.0.0.1:1\r\n");
    FarmReply reply = farm.Handle(request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[RESULT]\r\nresult=0\r\n[Server]\r\nServer_Address=127.0.0.1:1\r\n");
    // Requests lacking Computer and Finger, or giving them in the other order, are refused with
    // 400. A path that is not listed gets 404, and POST gets 405.
    for (const char* target : {"/Vul/GetKel.aspx?App=A1", "/Vul/GetKel.aspx?App=A1&Finger=F&Computer=C"})
        EXPECT_EQ(farm.Handle(target).status, 400) << target;
    EXPECT_EQ(farm.Handle("/Vul/Other.aspx?Computer=C&Finger=F").status, 404);
    FarmRequest post;
    post.method = "POST";
    post.target = request;
    EXPECT_EQ(farm.Handle(post).status, 405);

    FarmDefinition def;
    std::string error;
    // A launch path without a leading "/" makes the whole definition fail, with a message naming
    // the section.
    EXPECT_FALSE(ParseFarmDefinition("[Launches]\r\nVul/GetKel.aspx=launch.kel\r\n", dir_.string(), def, error));
    EXPECT_NE(error.find("[Launches]"), std::string::npos);
}

TEST_F(FarmDir, BoardPageNamesTheDecodedUserAndRefusesOtherForms) {
    FarmService farm = Service();
    // "%20" and "%26" decode to a space and "&", and the decoded name appears in the page.
    FarmReply reply = farm.Handle("/AgentBoard.XGI?cmd=UserLogin&user=a%20b%26c");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Bulletin board of a b&c\r\n");
    for (const char* target : {"/AgentBoard.XGI?cmd=UserLogin&user=a b", "/AgentBoard.XGI?user=a&cmd=UserLogin",
                               "/AgentBoard.XGI?cmd=UserLogin&user=a&x=1", "/AgentBoard.XGI"})
        EXPECT_EQ(farm.Handle(target).status, 400) << target;
    // Unlike launch paths, the board script name must match in case, or the answer is 404.
    EXPECT_EQ(farm.Handle("/agentboard.xgi?cmd=UserLogin&user=a").status, 404);
}

TEST_F(FarmDir, PasswordChangeTakesEffectOnlyWhenBothNewPasswordsAgree) {
    FarmService farm = Service();
    std::string change = "/KELAGENT.xgi?CMD=RePWD&Language=EN&User=alice&OldPwd=" + std::string(kAlicePwd);
    // Result codes: new passwords that differ give 3, a new password equal to the old gives 4, and
    // a wrong old password gives 1.
    IniFile differ = IniFile::FromText(farm.Handle(change + "&NewPwd1=aa&NewPwd2=bb").body);
    EXPECT_EQ(differ.ReadInteger("RESULT", "result", -1), 3);
    IniFile same = IniFile::FromText(farm.Handle(change + "&NewPwd1=" + kAlicePwd + "&NewPwd2=" + kAlicePwd).body);
    EXPECT_EQ(same.ReadInteger("RESULT", "result", -1), 4);
    IniFile wrongOld = IniFile::FromText(
        farm.Handle("/KELAGENT.xgi?CMD=RePWD&Language=EN&User=alice&OldPwd=00&NewPwd1=aa&NewPwd2=aa").body);
    EXPECT_EQ(wrongOld.ReadInteger("RESULT", "result", -1), 1);
    // After a successful change only the new password logs on, so the service's user table is
    // modified in place.
    IniFile done = IniFile::FromText(farm.Handle(change + "&NewPwd1=aa&NewPwd2=aa").body);
    EXPECT_EQ(done.ReadInteger("RESULT", "result", -1), 0);
    EXPECT_EQ(IniFile::FromText(farm.Handle(Logon("alice", "aa")).body).ReadInteger("RESULT", "result", -1), 0);
    EXPECT_EQ(IniFile::FromText(farm.Handle(Logon("alice", kAlicePwd)).body).ReadInteger("RESULT", "result", -1), 1);
}

// An expired password is refused with the definition's MsgID until it is changed.
TEST_F(FarmDir, AnExpiredPasswordLogsOnOnlyAfterItsChange) {
    std::string text = kDefinition;
    // Removes the GetPwdPolicy fault so the policy request below gets a real reply; the length is
    // taken from the same literal.
    text.erase(text.find("GetPwdPolicy=http500\n"), std::string_view("GetPwdPolicy=http500\n").size());
    // Inserted just before [Users0], ExpiredMsgDesc still falls in [Farm], and [PwdExpired]
    // becomes a new section.
    text.insert(text.find("[Users0]"), "ExpiredMsgDesc=Change it now\n[PwdExpired]\nalice=23\n");
    FarmService farm = Service(text);
    IniFile refused = IniFile::FromText(farm.Handle(Logon("alice", kAlicePwd)).body);
    EXPECT_EQ(refused.ReadInteger("RESULT", "result", -1), 1);
    EXPECT_EQ(refused.ReadString("RESULT", "MsgID"), "23");
    EXPECT_EQ(refused.ReadString("RESULT", "MsgDesc"), "Change it now");
    EXPECT_FALSE(refused.SectionExists("dirList"));
    // A wrong password is refused as any other.
    EXPECT_EQ(IniFile::FromText(farm.Handle(Logon("alice", "00")).body).ReadString("RESULT", "MsgID"), "1");

    // An expired user can still fetch the password policy needed to choose a new one.
    const IniFile policy =
        IniFile::FromText(farm.Handle("/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=alice").body);
    EXPECT_EQ(policy.ReadString("RESULT", "PwdPolicy"), "8,y,y,y,n");

    // The change clears the expiry, so the new password then logs on with result 0.
    farm.Handle("/KELAGENT.xgi?CMD=RePWD&Language=EN&User=alice&OldPwd=" + std::string(kAlicePwd) +
                "&NewPwd1=bb&NewPwd2=bb");
    EXPECT_EQ(IniFile::FromText(farm.Handle(Logon("alice", "bb")).body).ReadInteger("RESULT", "result", -1), 0);
}

TEST(FarmFault, ParsesEveryModeAndRejectsTheRest) {
    struct Case {
        const char* text;
        bool ok;
        FarmFault::Kind kind;
        int value;
    } cases[] = {
        {"http500", true, FarmFault::Kind::HttpError, 500},
        {"HTTP404", true, FarmFault::Kind::HttpError, 404},
        {"empty", true, FarmFault::Kind::Empty, 0},
        {"NoResult", true, FarmFault::Kind::NoResult, 0},
        {"garbage", true, FarmFault::Kind::Garbage, 0},
        {"slow:5000", true, FarmFault::Kind::Slow, 5000},
        {" silent ", true, FarmFault::Kind::Silent, 0},
        {"http200", false, {}, 0},
        {"http", false, {}, 0},
        {"slow:", false, {}, 0},
        {"slow:-5", false, {}, 0},
        {"loud", false, {}, 0},
    };
    for (const Case& c : cases) {
        FarmFault fault;
        // ASSERT stops at the first row whose acceptance differs, so kind and value are compared
        // only for accepted rows.
        ASSERT_EQ(ParseFarmFault(c.text, fault), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(fault.kind, c.kind) << c.text;
        EXPECT_EQ(fault.value, c.value) << c.text;
    }
}

TEST_F(FarmDir, FaultsChangeOnlyTheirOwnCommand) {
    // These lines join the [Faults] section that ends kDefinition. Keys in any case still reach
    // their command.
    std::string text = std::string(kDefinition) +
                       "GETAppList=noresult\ngetclientexever=empty\nRePWD=garbage\ngetautologin=slow:250\n";
    FarmService farm = Service(text);
    FarmReply logon = farm.Handle(Logon("alice", kAlicePwd));
    IniFile ini = IniFile::FromText(logon.body);
    // noresult drops the [RESULT] section but keeps the rest of the logon reply.
    EXPECT_FALSE(ini.SectionExists("RESULT"));
    EXPECT_TRUE(ini.SectionExists("dirList"));
    EXPECT_EQ(farm.Handle("/KELAGENT.xgi?CMD=GetClientExeVer&Language=EN").body, "");
    EXPECT_FALSE(IniFile::FromText(farm.Handle("/KELAGENT.xgi?CMD=RePWD&Language=EN&User=x&OldPwd=a&NewPwd1=b&NewPwd2=b").body)
                     .SectionExists("RESULT"));
    // Slow sets delayMs instead of delaying inside Handle, http500 sets the status, and silent
    // sets a flag for the server to act on.
    EXPECT_EQ(farm.Handle("/KelAgent.XGI?CMD=getautologin&AppID=notepad").delayMs, 250);
    EXPECT_EQ(farm.Handle("/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=alice").status, 500);
    EXPECT_TRUE(farm.Handle("/KELAGENT.xgi?CMD=GETAUTHTYPE").silent);
    // A command without a fault is left alone.
    FarmReply launch = farm.Handle("/KELAGENT.XGI?CMD=GETApplication&Language=EN&User=alice&PWD=" +
                                   std::string(kAlicePwd) + "&Auth_Flag=0&AuthType=0&AppID=notepad");
    EXPECT_EQ(launch.status, 200);
    EXPECT_EQ(launch.delayMs, 0);
}

// A test changes a running farm's faults through its faults file, which
// comes before the definition's own and is read at every request.
TEST_F(FarmDir, TheFaultsFileIsReadAtEveryRequest) {
    // The definition's own fault on GetPwdPolicy shows how the file and the definition take
    // precedence over each other.
    const std::string definition = "[Farm]\nClientExeVersion=4.3.0.7\nFaultsFile=faults.ini\n[Faults]\nGetPwdPolicy=http500\n";
    FarmService farm = Service(definition);
    const std::string version = "/KELAGENT.xgi?CMD=GetClientExeVer&Language=EN";
    const std::string policy = "/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=alice";
    EXPECT_EQ(farm.Handle(version).status, 200);  // no file yet
    Write("faults.ini", "[Faults]\ngetclientexever=http404\nGetPwdPolicy=slow:20\n");
    // The file's lower-case key still reaches GetClientExeVer, and the file's slow:20 overrides
    // the definition's http500.
    EXPECT_EQ(farm.Handle(version).status, 404);
    EXPECT_EQ(farm.Handle(policy).delayMs, 20);
    // An unusable mode in the file is ignored. Since the file no longer names GetPwdPolicy, the
    // definition's http500 applies again.
    Write("faults.ini", "[Faults]\nGetClientExeVer=loud\n");  // unusable: as if not there
    EXPECT_EQ(farm.Handle(version).status, 200);
    EXPECT_EQ(farm.Handle(policy).status, 500);
}

// Broken pictures and Chinese names must reach the client exactly as the
// definition holds them, or the client's handling of them goes untested.
TEST_F(FarmDir, LogonSendsInlinePicturesAndNonAsciiTextsUnchanged) {
    const std::string gbk = "\xBC\xC7\xCA\xC2\xB1\xBE";   // a GBK name
    const std::string big5 = "\xA5\x5C\xAF\xE0";           // Big5 with a "\\" trail byte
    const std::string brackets = "\xA4\x5D\xA4\x5B";       // Big5 with "]" and "[" trail bytes
    // Names, section names and the URL carry the non-ASCII bytes. IconHex is deliberately not
    // valid hex, and it must still pass through.
    FarmService farm = Service("[Users0]\nalice=" + std::string(kAlicePwd) + "\n[Apps]\n1=" + gbk + "\n[App " + gbk +
                               "]\nName=" + gbk + "\nDesc=" + big5 + brackets +
                               "\nIconHex=0000010001zz\nBitmapHex=424d\nURL=KEL://f/" + gbk + "\n[Folders]\n1=" + big5 +
                               "\n[Folder " + big5 + "]\nName=" + big5 + "\nApps=" + gbk + "\n");
    const std::string body = farm.Handle(Logon("alice", kAlicePwd)).body;
    // Each line is searched in the raw body with CRLF on both sides, so any added, dropped or
    // altered byte in the value is caught. The reply names Desc "description".
    for (const std::string& line :
         std::vector<std::string>{"Name=" + gbk, "description=" + big5 + brackets, "IcoIco=0000010001zz", "Ico=424d"})
        EXPECT_NE(body.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    IniFile ini = IniFile::FromText(body);
    // Parsing the reply back shows that section names built from these bytes still resolve.
    EXPECT_EQ(Values(ini, "dirList"), std::vector<std::string>{"DIR_" + big5});
    EXPECT_EQ(ini.ReadString("DIR_" + big5, "Name"), big5);
    EXPECT_EQ(Values(ini, "APPLIST_" + big5), std::vector<std::string>{"APP_" + gbk});
    const std::string app = "APP_" + gbk;
    EXPECT_EQ(ini.ReadString(app, "app_id"), gbk);
    EXPECT_EQ(ini.ReadString(app, "URL"), "KEL://f/" + gbk);
}

TEST_F(FarmDir, DefinitionErrorsAreReported) {
    // Each case pairs a broken definition with a word its error must contain. The cases are an
    // unknown folder app, an unknown fault mode, missing icon and connection files, a bitmap given
    // both ways, and a non-error post status.
    const std::pair<std::string, std::string> cases[] = {
        {"[Folders]\n1=f\n[Folder f]\nApps=ghost\n", "ghost"},
        {"[Faults]\nGETAppList=loud\n", "loud"},
        {"[Apps]\n1=a\n[App a]\nIconFile=missing.ico\n", "missing.ico"},
        {"[Apps]\n1=a\n[App a]\nConnectionFile=missing.kel\n", "missing.kel"},
        {"[Apps]\n1=a\n[App a]\nBitmapFile=notepad.ico\nBitmapHex=00\n", "BitmapHex"},
        {"[Apps]\n1=a\n[App a]\nAutoLoginPostStatus=200\n", "AutoLoginPostStatus"},
    };
    for (auto& [text, word] : cases) {
        FarmDefinition def;
        std::string error;
        EXPECT_FALSE(ParseFarmDefinition(text, dir_.string(), def, error)) << text;
        EXPECT_NE(error.find(word), std::string::npos) << error;
    }
    FarmDefinition def;
    std::string error;
    // LoadFarmDefinition fails when the file itself cannot be read.
    EXPECT_FALSE(LoadFarmDefinition(Path("absent.ini"), def, error));
}

// The real program: started on port 0, spoken to over HTTP, stopped by SIGTERM.
TEST_F(FarmDir, ProgramServesLogsAndStops) {
    int out[2];
    // The pipe carries the farm's stdout, which is the only way to learn the port it chose.
    ASSERT_EQ(pipe(out), 0);
    std::string def = Path("farm.ini"), log = Path("requests.log");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child puts the pipe on stdout and closes both originals before exec. _exit skips the
        // test process's exit handlers if exec fails.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(KEL_FARM_EXE, KEL_FARM_EXE, "--port", "0", "--definition", def.c_str(), "--log",
              log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end, so fgets sees end of file instead of blocking if the farm
    // dies before printing.
    close(out[1]);
    FILE* stdoutOfFarm = fdopen(out[0], "r");
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stdoutOfFarm), nullptr);
    int port = 0;
    ASSERT_EQ(std::sscanf(line, "listening on %d", &port), 1) << line;

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    // The User-Agent is sent so the log check below can find this header.
    httplib::Headers headers{{"User-Agent", "PEVClient/2.1"}};
    auto version = client.Get("/KELAGENT.xgi?CMD=GetClientExeVer&Language=EN", headers);
    ASSERT_TRUE(version);
    EXPECT_EQ(IniFile::FromText(version->body).ReadString("RESULT", "Version"), "4.3.0.7");

    httplib::MultipartFormDataItems form{{"AutoLogin", "QUJD", "", ""}};
    auto post = client.Post("/KELAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=notepad", headers, form);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);

    auto policy = client.Get("/KELAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=alice", headers);
    ASSERT_TRUE(policy);
    // The farm.ini written by SetUp holds kDefinition, whose GetPwdPolicy fault gives 500.
    EXPECT_EQ(policy->status, 500);

    // A silent farm: the client gives up, and the farm still stops on request.
    httplib::Client impatient("127.0.0.1", port);
    // This sets a read timeout of 300000 microseconds, that is 0.3 s. Against the silent
    // GETAUTHTYPE the Get therefore fails instead of hanging.
    impatient.set_read_timeout(0, 300000);
    EXPECT_FALSE(impatient.Get("/KELAGENT.xgi?CMD=GETAUTHTYPE"));

    // SIGTERM must end the farm with exit code 0, even with a silent request still open.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::fclose(stdoutOfFarm);

    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string logged = text.str();
    // The log holds each request line and header, posted form fields under a "[field name]" line,
    // and no REMOTE_ADDR.
    EXPECT_NE(logged.find(">>> GET /KELAGENT.xgi?CMD=GetClientExeVer&Language=EN HTTP/1.1\n"), std::string::npos);
    EXPECT_NE(logged.find("User-Agent: PEVClient/2.1\n"), std::string::npos);
    EXPECT_NE(logged.find("[field AutoLogin]\nQUJD\n"), std::string::npos);
    EXPECT_NE(logged.find(">>> GET /KELAGENT.xgi?CMD=GETAUTHTYPE HTTP/1.1\n"), std::string::npos);
    EXPECT_EQ(logged.find("REMOTE_ADDR"), std::string::npos);
}
