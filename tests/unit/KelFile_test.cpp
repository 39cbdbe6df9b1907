/*
 * Checks that ReadKelFile and WriteKelFile agree on the .kel connection file, in both reader
 * modes. Fixtures are loaded from the test data folder and have their placeholders replaced by the
 * farm's encoded text. Each test runs with a fixed two-drive machine probe installed. KelAgent's
 * reader keeps the farm's encoded credentials and shell path as they are; WriteKelFile writes them
 * back, and KelClient's reader decodes them. Further tests cover the defaults, cuts to field
 * capacity, splitting the server address, and the DefaultFarm sections.
 */
#include "KelFile.h"
#include "ScratchFolder.h"

#include "Encoding.h"
#include "FarmFields.h"
#include "FixedValues.h"
#include "MachineProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace {

// The fixtures hold "{field:TEXT}" and "{shell:TEXT}" where the farm's encoded
// form of TEXT belongs, so that they do not depend on the cipher values.
std::string Expand(std::string text) {
    // Each pass replaces the first placeholder left and then searches again from the start. Every
    // '{' must have a ':' and a '}' after it. Any kind other than "field" is shell-encoded. For
    // "x{shell:A}y": start=1, colon=7, end=9, so kind is substr(2,5)="shell", plain is
    // substr(8,1)="A", and replace covers 9 bytes from index 1.
    for (std::size_t start; (start = text.find('{')) != std::string::npos;) {
        const std::size_t colon = text.find(':', start);
        const std::size_t end = text.find('}', start);
        const std::string kind = text.substr(start + 1, colon - start - 1);
        const std::string plain = text.substr(colon + 1, end - colon - 1);
        text.replace(start, end - start + 1, kind == "field" ? FieldEncode(plain) : ShellEncode(plain));
    }
    return text;
}

std::string Fixture(const std::string& name) {
    // Binary mode keeps the fixture's CRLF line ends byte for byte, so text compared against
    // WriteKelFile output matches exactly.
    std::ifstream in(std::string(KEL_TEST_DATA_DIR) + "/kelfile/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Expand(text.str());
}

// A machine with fixed drive C: and CD-ROM drive D:, whose drive codes are C1D2.
class TwoDriveProbe : public MachineProbe {
public:
    // The identity queries return nothing, so only the drive answers below shape a read record.
    std::vector<CpuIdLeaf1> CpuIdPerProcessor() override { return {}; }
    std::string DiskIdentifyData() override { return {}; }
    std::vector<std::optional<MacAddress>> AdapterAddresses() override { return {}; }
    std::optional<std::uint32_t> VolumeSerialNumber(const std::string&) override { return std::nullopt; }
    // The roots literal is 9 bytes: two 4-byte roots plus the array's own final zero. A buffer
    // under 9 bytes gets back the 9 it needs. Otherwise all 9 bytes are copied and 8 is returned,
    // the length without the final zero.
    std::uint32_t LogicalDriveStrings(std::span<char> buffer) override {
        static constexpr char roots[] = "C:\\\0D:\\\0";  // and the array's own final zero
        if (buffer.size() < sizeof roots) return sizeof roots;
        std::copy(std::begin(roots), std::end(roots), buffer.begin());
        return sizeof roots - 1;
    }
    std::uint32_t DriveType(const std::string& root) override { return root == "C:\\" ? 3 : 5; }
};

class KelFileTest : public ::testing::Test {
protected:
    TwoDriveProbe drives_;
    // drives_ is declared before probe_, so it is built first and destroyed last. The probe object
    // it is given therefore lives for as long as probe_ does.
    ScopedMachineProbe probe_{drives_};
};

// These overloads turn each field into text, so one table can compare numbers, flags and strings
// alike; a bool compares as "true" or "false".
std::string Str(std::string_view text) { return std::string(text); }
std::string Str(std::int32_t number) { return std::to_string(number); }
std::string Str(bool flag) { return flag ? "true" : "false"; }

// client is read only when sameForClient is false; otherwise both readers must give agent.
struct FieldCase {
    const char* field;
    std::function<std::string(const TKELFile&)> get;
    std::string agent;
    std::string client = {};  // KelClient's value where it differs
    bool sameForClient = true;
};

// Expands to two initializers, the field's name as text and a getter lambda, which fill
// FieldCase's first two members.
#define FIELD(name) #name, [](const TKELFile& k) { return Str(k.name); }

// Agent expects the four encoded fields exactly as the farm sent them, matching Encoded.*, while
// Client expects the decoded plain text. SessionID stays empty for Agent but is read by Client.
TEST_F(KelFileTest, BothReadersFillEveryFieldOfTheFarmsReply) {
    const IniFile doc = IniFile::FromText(Fixture("farm-reply.kel"));
    const std::string user = FieldEncode("alice.remote");
    const std::string password = FieldEncode("S3cret!pass");
    const std::string domain = FieldEncode("CORP");
    const std::string shell = ShellEncode("D:\\Kel Server\\bin\\KelShell.exe");
    const FieldCase cases[] = {
        {FIELD(FarmName), "Head Office"},
        {FIELD(FarmProtocol), "http"},
        {FIELD(FarmHost), "farm.example.test"},
        {FIELD(FarmPort), "8080"},
        {FIELD(UserName), "616C696365"},
        {FIELD(PassWord), "6531306164633339343962613539616262653536653035376632306638383365"},
        {FIELD(AuthType), "0"},
        {FIELD(AuthFlag), ""},
        {FIELD(SessionType), "2"},
        {FIELD(SessionID), "", "SID20240517", false},
        {FIELD(DefaultAppID), "APP0007"},
        {FIELD(SessionTTL), "3600"},
        {FIELD(CRC), "9F3C21AA"},
        {FIELD(ClientDrvType), "C1D2"},
        {FIELD(ClientLogoURL), "http://farm.example.test:8080/logo.gif"},
        {FIELD(Shortcut), "1"},
        {FIELD(Hide_title), "0"},
        {FIELD(Delete_After_Read), "true"},
        {FIELD(Enable_SSL), "0"},
        {FIELD(Encrypt_level), "2"},
        {FIELD(Redirect_audio), "1"},
        {FIELD(Redirect_drive), "1"},
        {FIELD(Redirect_printer), "0"},
        {FIELD(Redirect_port), "1"},
        {FIELD(Redirect_usb), "0"},
        {FIELD(Redirect_clip), "1"},
        {FIELD(Wait_printer_create), "5"},
        {FIELD(Height), "768"},
        {FIELD(Width), "1024"},
        {FIELD(Color), "3"},
        {FIELD(Screen_FULL), "3"},
        {FIELD(App_protocol), "RDP"},
        {FIELD(Network_Protocol), "TCP"},
        {FIELD(Proportion), "80"},
        {FIELD(ShareSession), "true"},
        {FIELD(App_ID), "APP0007"},
        {FIELD(App_name), "Text Editor"},
        {FIELD(App_type_mode), "0"},
        {FIELD(Description), "Edits plain text"},
        {FIELD(Maxed), "1"},
        {FIELD(x64), "0"},
        {FIELD(Server_Address), "192.0.2.10:3390"},
        {FIELD(ServerIP), "192.0.2.10"},
        {FIELD(ServerPort), "3390"},
        {FIELD(Server_Name), "TS01"},
        {FIELD(Login_User), user, "alice.remote", false},
        {FIELD(Login_PassWord), password, "S3cret!pass", false},
        {FIELD(Login_domain), domain, "CORP", false},
        {FIELD(KelShellPath), shell, "D:\\Kel Server\\bin\\KelShell.exe", false},
        {FIELD(Encoded.Login_User), user},
        {FIELD(Encoded.Login_PassWord), password},
        {FIELD(Encoded.Login_domain), domain},
        {FIELD(Encoded.KelShellPath), shell},
        // Fields that no key covers keep what the caller put there.
        {FIELD(PIN), "4711"},
        {FIELD(SessionNumber), "7"},
        {FIELD(ProxySet.ProxyPort), "3128"},
        {FIELD(UseServerIME), "1"},
        {FIELD(OpenFilePath), "\\\\tsclient\\D\\a.doc"},
    };
    // A fresh record per reader, preset with values for keys the file lacks, shows that a read
    // leaves untouched the fields no key covers.
    for (KelFileReader reader : {KelFileReader::Agent, KelFileReader::Client}) {
        TKELFile kel;
        kel.PIN = "4711";
        kel.SessionNumber = 7;
        kel.ProxySet.ProxyPort = 3128;
        kel.UseServerIME = 1;
        kel.OpenFilePath = "\\\\tsclient\\D\\a.doc";
        ASSERT_EQ(ReadKelFile(doc, kel, reader), 0);
        const bool agent = reader == KelFileReader::Agent;
        for (const FieldCase& c : cases) {
            // For example, Login_User expects the encoded user for Agent and "alice.remote" for
            // Client.
            const std::string& expected = agent || c.sameForClient ? c.agent : c.client;
            EXPECT_EQ(c.get(kel), expected) << c.field << (agent ? " (KelAgent)" : " (KelClient)");
        }
    }
}

// What KelAgent's reader makes of the farm's data: each encoded field and its cut.
void SetEncoded(TKELFile& kel, std::string_view user, std::string_view password, std::string_view domain,
                std::string_view shellPath) {
    // The Encoded copies keep the full encoding. Assigning the same text to the plain fields may
    // cut it to their capacity, as test 240 relies on.
    kel.Encoded.Login_User = FieldEncode(user);
    kel.Encoded.Login_PassWord = FieldEncode(password);
    kel.Encoded.Login_domain = FieldEncode(domain);
    kel.Encoded.KelShellPath = ShellEncode(shellPath);
    kel.Login_User = kel.Encoded.Login_User;
    kel.Login_PassWord = kel.Encoded.Login_PassWord;
    kel.Login_domain = kel.Encoded.Login_domain;
    kel.KelShellPath = kel.Encoded.KelShellPath;
}

// FarmName has blanks on both sides and SessionType is -1; written.kel fixes how each of these is
// written. With x64 = 1, Client's reader turns the shell name into KelShell64.exe.
TKELFile SampleRecord() {
    TKELFile kel;
    kel.FarmName = "  Head Office ";
    kel.FarmProtocol = "http";
    kel.FarmHost = "farm.example.test";
    kel.FarmPort = 8080;
    kel.UserName = "616C696365";
    kel.PassWord = "6531306164633339343962613539616262653536653035376632306638383365";
    kel.AuthType = 3;
    kel.AuthFlag = "A1F0";
    kel.SessionType = -1;
    kel.SessionID = "SID12345678";  // KelClient's alone: never written
    kel.DefaultAppID = "APP0007";
    kel.SessionTTL = "3600";
    kel.CRC = "9F3C21AA";
    kel.ClientDrvType = "C1D2";
    kel.ClientLogoURL = "http://farm.example.test:8080/logo.gif";
    kel.Shortcut = 1;
    kel.Delete_After_Read = true;
    kel.Encrypt_level = 2;
    kel.Redirect_audio = 1;
    kel.Redirect_drive = 1;
    kel.Redirect_port = 1;
    kel.Redirect_clip = 1;
    kel.Wait_printer_create = 5;
    kel.Height = 768;
    kel.Width = 1024;
    kel.Color = 3;
    kel.Screen_FULL = 3;
    kel.App_protocol = "RDP";
    kel.Network_Protocol = "TCP";
    kel.Proportion = 80;
    kel.ShareSession = true;
    kel.App_ID = "APP0007";
    kel.App_name = "Text Editor";
    kel.App_type_mode = 0;
    kel.Description = "Edits plain text";
    kel.Maxed = 1;
    kel.x64 = 1;
    kel.Server_Address = "192.0.2.10:3390";
    kel.Server_Name = "TS01";
    SetEncoded(kel, "alice.remote", "S3cret!pass", "CORP", "D:\\Kel Server\\bin\\KelShell.exe");
    return kel;
}

// Writing twice into a document that already has other sections and a stale Farm key must still
// give exactly written.kel. The writer must therefore replace rather than append.
TEST_F(KelFileTest, WrittenTextIsTheExpectedFileAndReadsBackToTheSameRecord) {
    const std::string expected = Fixture("written.kel");
    const TKELFile kel = SampleRecord();
    IniFile doc = IniFile::FromText("[Other]\r\nKey=1\r\n[Farm]\r\nStale=1\r\n");
    WriteKelFile(doc, kel);
    WriteKelFile(doc, kel);
    EXPECT_EQ(doc.Text(), expected);

    TKELFile agent;
    // The Agent read followed by a rewrite must reproduce the same text, so Agent reading loses
    // nothing that writing needs.
    ASSERT_EQ(ReadKelFile(doc, agent, KelFileReader::Agent), 0);
    IniFile again;
    WriteKelFile(again, agent);
    EXPECT_EQ(again.Text(), expected);

    TKELFile client;
    ASSERT_EQ(ReadKelFile(IniFile::FromText(expected), client, KelFileReader::Client), 0);
    EXPECT_EQ(client.Login_User, "alice.remote");
    EXPECT_EQ(client.Login_PassWord, "S3cret!pass");
    EXPECT_EQ(client.Login_domain, "CORP");
    // x64 = 1 in the sample, so Client's reader puts "64" before ".exe".
    EXPECT_EQ(client.KelShellPath, "D:\\Kel Server\\bin\\KelShell64.exe");
    // SessionID is never written, so Client falls back to its default.
    EXPECT_EQ(client.SessionID, "SID00000000");
}

// The encoded domain is longer than the Login_domain field, and Agent's plain copy is cut to
// capacity. The writer still writes the uncut Encoded text, so Client decodes all 40 characters.
TEST_F(KelFileTest, LongEncodedValuesPassThroughKelAgentUncutAndDecodeInKelClient) {
    const std::string domain = "research-and-development.corp.example.te";  // 40 characters
    ASSERT_EQ(domain.size(), 40u);
    const std::string user(120, 'u');
    const std::string password = "correct horse battery staple, twice: correct horse battery staple";
    const std::string shell = "E:\\Applications\\Remote Application Gateway\\Server Side\\bin\\KelShell.exe";

    TKELFile farm = SampleRecord();
    // With x64 = 0, Client's reader leaves the shell name as written.
    farm.x64 = 0;
    SetEncoded(farm, user, password, domain, shell);
    ASSERT_GT(farm.Encoded.Login_domain.size(), farm.Login_domain.capacity);
    IniFile reply;
    WriteKelFile(reply, farm);

    TKELFile agent;
    ASSERT_EQ(ReadKelFile(reply, agent, KelFileReader::Agent), 0);
    EXPECT_EQ(agent.Login_domain.size(), agent.Login_domain.capacity);
    IniFile kelFile;
    WriteKelFile(kelFile, agent);

    TKELFile client;
    ASSERT_EQ(ReadKelFile(kelFile, client, KelFileReader::Client), 0);
    EXPECT_EQ(client.Login_domain, domain);
    EXPECT_EQ(client.Login_User, user);
    EXPECT_EQ(client.Login_PassWord, password);
    EXPECT_EQ(client.KelShellPath, shell);

    // A field that KelAgent sets itself is written as it stands.
    agent.Login_User = "6162";
    WriteKelFile(kelFile, agent);
    EXPECT_EQ(kelFile.ReadString("Server", "Login_User"), "6162");
}

// Both decoded values are 300 characters, and Client keeps only the first 250 of each.
TEST_F(KelFileTest, KelClientCutsTheDecodedValueToTheFieldsCapacity) {
    const std::string user(300, 'x');
    const std::string shell = "C:\\" + std::string(297, 'p');
    const IniFile doc = IniFile::FromText("[Server]\nLogin_User=" + FieldEncode(user) +
                                          "\nKelShellPath=" + ShellEncode(shell));
    TKELFile kel;
    ASSERT_EQ(ReadKelFile(doc, kel, KelFileReader::Client), 0);
    EXPECT_EQ(kel.Login_User, user.substr(0, 250));
    EXPECT_EQ(kel.KelShellPath, shell.substr(0, 250));
}

// Absent keys and absent sections must give the same defaults. ClientDrvType comes from the
// installed probe, not from the file.
TEST_F(KelFileTest, MissingKeysGiveTheDefaults) {
    for (const char* text : {"", "[Farm]\r\n[Session]\r\n[Application]\r\n[Server]\r\n"}) {
        for (KelFileReader reader : {KelFileReader::Agent, KelFileReader::Client}) {
            TKELFile kel;
            ASSERT_EQ(ReadKelFile(IniFile::FromText(text), kel, reader), 0);
            EXPECT_EQ(kel.AuthType, -1);
            EXPECT_EQ(kel.SessionType, -1);
            EXPECT_EQ(kel.App_type_mode, -1);
            EXPECT_EQ(kel.FarmPort, 0);
            EXPECT_FALSE(kel.ShareSession);
            EXPECT_EQ(kel.ClientDrvType, "C1D2");
            EXPECT_EQ(kel.ServerIP, "");
            EXPECT_EQ(kel.ServerPort, 5872);
            // Only Client fills SessionID and a default shell path; Agent leaves both empty.
            if (reader == KelFileReader::Client) {
                EXPECT_EQ(kel.SessionID, "SID00000000");
                EXPECT_EQ(kel.KelShellPath, "C:\\Program Files\\Lindqvale\\Kel Server\\bin\\KelShell.exe");
                EXPECT_EQ(kel.Login_User, "");
            } else {
                EXPECT_EQ(kel.SessionID, "");
                EXPECT_EQ(kel.KelShellPath, "");
            }
        }
    }
}

// The host is the text before the first colon. The port is taken only when one colon is followed
// by digits alone; every other form gives 5872. Server_Address itself is kept verbatim.
TEST_F(KelFileTest, ServerAddressSplitsIntoHostAndPort) {
    struct {
        const char* address;
        const char* host;
        int port;
    } const cases[] = {
        {"192.0.2.7:3389", "192.0.2.7", 3389},
        {"192.0.2.7:", "192.0.2.7", 5872},
        {"rdp.example.test", "rdp.example.test", 5872},  // a bare host is the host
        {"rdp.example.test:rdp", "rdp.example.test", 5872},
        {"rdp.example.test:3389:1", "rdp.example.test", 5872},
        {":3389", "", 3389},
        {"", "", 5872},
    };
    for (const auto& c : cases) {
        TKELFile kel;
        ReadKelFile(IniFile::FromText(std::string("[Server]\nServer_Address=") + c.address), kel,
                    KelFileReader::Agent);
        EXPECT_EQ(kel.Server_Address, c.address);
        EXPECT_EQ(kel.ServerIP, c.host) << c.address;
        EXPECT_EQ(kel.ServerPort, c.port) << c.address;
    }
}

// In these cases App_type_mode 1 lowers Screen_FULL 3 to 1 but keeps 2, and turns sharing off.
// Modes 0 and 5 change neither.
TEST_F(KelFileTest, FullRemoteDesktopIsNeitherSeamlessNorShared) {
    struct {
        int mode, screen, share;
        int wantScreen;
        bool wantShare;
    } const cases[] = {
        {1, 3, 1, 1, false},
        {1, 2, 1, 2, false},
        {0, 3, 1, 3, true},
        {5, 3, 1, 3, true},
    };
    for (const auto& c : cases) {
        std::ostringstream text;
        text << "[Application]\nApp_type_mode=" << c.mode << "\n[Session]\nScreen_FULL=" << c.screen
             << "\nShareSession=" << c.share << "\n";
        TKELFile kel;
        ASSERT_EQ(ReadKelFile(IniFile::FromText(text.str()), kel, KelFileReader::Client), 0);
        EXPECT_EQ(kel.Screen_FULL, c.wantScreen) << text.str();
        EXPECT_EQ(kel.ShareSession, c.wantShare) << text.str();
    }
}

// Each bad value maps as follows. FarmName is cut from 60 to 50 characters and Farmprotocol is cut
// at '/'. "80x" is rejected whole, giving 0. An overflowing SessionType gives -1, and the
// 15-character SessionID gives way to the default. SessionTTL is cut from 40 to 30. -3 counts as
// true and "yes" as false. " 600 " is trimmed to 600. App_ID is cut from 300 to 255, and an empty
// App_type_mode gives -1.
TEST_F(KelFileTest, BadValuesFallBackOrAreCut) {
    const std::string text = "[Farm]\n"
                             "FarmName=" + std::string(60, 'n') + "\n"
                             "Farmprotocol=https/1.1/extra\n"
                             "FarmPort=80x\n"
                             "Auth_Type=two\n"
                             "SessionType=99999999999\n"
                             "SessionID=SID000000001234\n"
                             "SessionTTL=" + std::string(40, '9') + "\n"
                             "[Session]\nDelete_After_Read=-3\nShareSession=yes\nHeight= 600 \n"
                             "[Application]\nApp_ID=" + std::string(300, 'i') + "\nApp_type_mode=\n"
                             "[Server]\nLogin_domain=zz!!\nLogin_User=4G\nLogin_PassWord=" +
                             StrToHex("@@@=") + "\nKelShellPath=%%%\n";
    TKELFile kel;
    ASSERT_EQ(ReadKelFile(IniFile::FromText(text), kel, KelFileReader::Client), 0);
    EXPECT_EQ(kel.FarmName, std::string(50, 'n'));
    EXPECT_EQ(kel.FarmProtocol, "https");
    EXPECT_EQ(kel.FarmPort, 0);
    EXPECT_EQ(kel.AuthType, -1);
    EXPECT_EQ(kel.SessionType, -1);
    EXPECT_EQ(kel.SessionID, "SID00000000");
    EXPECT_EQ(kel.SessionTTL.size(), 30u);
    EXPECT_TRUE(kel.Delete_After_Read);
    EXPECT_FALSE(kel.ShareSession);
    EXPECT_EQ(kel.Height, 600);
    EXPECT_EQ(kel.App_ID.size(), 255u);
    EXPECT_EQ(kel.App_type_mode, -1);
    // Undecodable credentials give whatever bytes decode, never a failure.
    EXPECT_EQ(kel.Login_domain, "");
    EXPECT_EQ(kel.Login_User, "");
}

// Values cut to their field's capacity just before a blank or a control
// byte: KelAgent writes its record out, and KelClient must read back the same
// fields that KelAgent offers over IPC.
TEST_F(KelFileTest, FieldsCutBeforeABlankReadBackAsTheRecordHoldsThem) {
    // App_ID, FarmName and SessionTTL come out one below the capacities seen elsewhere (255, 50,
    // 30), while App_name keeps its full 255. The rewrite must then read back unchanged in both
    // modes, so reading it again must not cut or trim the values further.
    TKELFile agent;
    ASSERT_EQ(ReadKelFile(IniFile::FromText(Fixture("cut-field.kel")), agent, KelFileReader::Agent), 0);
    EXPECT_EQ(agent.App_ID, std::string(254, 'A'));
    EXPECT_EQ(agent.FarmName, std::string(49, 'n'));
    EXPECT_EQ(agent.SessionTTL, std::string(29, '9'));
    EXPECT_EQ(agent.App_protocol, std::string(50, 'p'));  // cut after the last letter
    EXPECT_EQ(agent.App_name, std::string(255, 'N'));

    IniFile written;
    WriteKelFile(written, agent);
    for (KelFileReader reader : {KelFileReader::Agent, KelFileReader::Client}) {
        TKELFile back;
        ASSERT_EQ(ReadKelFile(IniFile::FromText(written.Text()), back, reader), 0);
        EXPECT_EQ(back.App_ID, agent.App_ID);
        EXPECT_EQ(back.FarmName, agent.FarmName);
        EXPECT_EQ(back.SessionTTL, agent.SessionTTL);
        EXPECT_EQ(back.App_protocol, agent.App_protocol);
        EXPECT_EQ(back.App_name, agent.App_name);
    }
}

TEST_F(KelFileTest, GarbageTextReadsAsDefaults) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes in the string. The only Server_Address line
    // follows a ';' line and a header with no closing bracket, and the port staying 5872 shows it
    // is not taken.
    std::string garbage = "\x01\xff[\0]=\n[Server\n=\n[]\n[Farm]]\n==x\n;[Server]\nServer_Address=h:1\n\0"s;
    // A 100000-byte header run and a 70000-byte value check that oversized lines still read as
    // defaults with result 0.
    garbage += std::string(100000, '[') + "\r\r\n=" + std::string(70000, 'A');
    for (KelFileReader reader : {KelFileReader::Agent, KelFileReader::Client}) {
        TKELFile kel;
        EXPECT_EQ(ReadKelFile(IniFile::FromText(garbage), kel, reader), 0);
        EXPECT_EQ(kel.AuthType, -1);
        EXPECT_EQ(kel.ServerPort, 5872);
    }
}

// x64 = 1 puts "64" before ".exe", even for a bare file name. An empty path gives the default path
// first. x64 = 2 changes nothing.
TEST_F(KelFileTest, KelClientPutsTheSixtyFourBitShellBesideTheNamedOne) {
    struct {
        std::string encodedPath;
        int x64;
        const char* want;
    } const cases[] = {
        {"", 1, "C:\\Program Files\\Lindqvale\\Kel Server\\bin\\KelShell64.exe"},
        {"", 0, "C:\\Program Files\\Lindqvale\\Kel Server\\bin\\KelShell.exe"},
        {ShellEncode("D:\\Kel\\KelShell.exe"), 1, "D:\\Kel\\KelShell64.exe"},
        {ShellEncode("KelShell.exe"), 1, "KelShell64.exe"},
        {ShellEncode("D:\\Kel\\KelShell.exe"), 2, "D:\\Kel\\KelShell.exe"},
    };
    for (const auto& c : cases) {
        const IniFile doc = IniFile::FromText("[Application]\nx64=" + std::to_string(c.x64) +
                                              "\n[Server]\nKelShellPath=" + c.encodedPath);
        TKELFile kel;
        ASSERT_EQ(ReadKelFile(doc, kel, KelFileReader::Client), 0);
        EXPECT_EQ(kel.KelShellPath, c.want);
    }
}

// The CR/LF in App_name must not start a new line in the file, so the injected Server_Address is
// ignored and the sample's address is read.
TEST_F(KelFileTest, AValueCannotAddLinesToTheFile) {
    TKELFile kel = SampleRecord();
    kel.App_name = "Editor\r\n[Server]\r\nServer_Address=203.0.113.66:1";
    IniFile doc;
    WriteKelFile(doc, kel);
    TKELFile read;
    ASSERT_EQ(ReadKelFile(IniFile::FromText(doc.Text()), read, KelFileReader::Client), 0);
    EXPECT_EQ(read.Server_Address, "192.0.2.10:3390");
    EXPECT_EQ(read.App_name.view().substr(0, 6), "Editor");
}

TEST_F(KelFileTest, DefaultFarmHoldsTheFarmsValuesWithoutPasswords) {
    TKELFile kel = SampleRecord();
    TFarm farm;
    farm.ProxySet.ProxyType = ProxyHttp;
    farm.ProxySet.ProxyServer = "proxy.example.test";
    farm.ProxySet.ProxyPort = 3128;
    farm.ProxySet.ProxyUser = "bob";
    farm.ProxySet.ProxyPwd = "proxy-secret";
    const std::string address = "http://farm.example.test:8080";

    IniFile connection;
    WriteKelFile(connection, kel);
    IniFile doc = IniFile::FromText("[Sessionhttp://other:80]\nShortcut=9\n[Sessionhttp://farm.example.test:8080]\n"
                                    "Extra=kept\nShortcut=9\n");
    PutDefaultFarm(doc, kel);
    // Parsing the text again checks the saved form rather than the document still held in memory.
    doc = IniFile::FromText(doc.Text());  // as the saved file reads back
    for (const char* section : {"Farm", "Session", "Application", "Server"}) {
        auto want = connection.ReadSectionValues(section);
        for (auto& [key, value] : want) {
            if (key == "PassWord" || key == "Login_PassWord") value.clear();
        }
        auto got = doc.ReadSectionValues(section + address);
        // A key the writer does not own stays first in the section, and another farm's section is
        // left alone.
        if (std::string(section) == "Session") {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.front(), (std::pair<std::string, std::string>("Extra", "kept")));
            got.erase(got.begin());
            EXPECT_EQ(doc.ReadString("Sessionhttp://other:80", "Shortcut"), "9");
        }
        EXPECT_EQ(got, want) << section;
    }

    IniFile proxy = IniFile::FromText("[Other]\nKey=1\n");
    PutDefaultFarmProxy(proxy, kel, farm);
    // ProxyHttp is written as "2" and the proxy password is blanked, while the unrelated Other
    // section survives.
    const std::vector<std::pair<std::string, std::string>> wantProxy = {
        {"ProxyType", "2"}, {"ProxyServer", "proxy.example.test"}, {"ProxyPort", "3128"},
        {"ProxyUser", "bob"}, {"ProxyPwd", ""}};
    EXPECT_EQ(proxy.ReadSectionValues("ProxySet" + address), wantProxy);
    EXPECT_TRUE(proxy.ValueExists("Other", "Key"));

    // Neither document may contain a password, in plain or encoded form, anywhere in its text.
    for (const std::string& secret : {kel.PassWord.str(), kel.Encoded.Login_PassWord, std::string("proxy-secret")}) {
        EXPECT_EQ(doc.Text().find(secret), std::string::npos);
        EXPECT_EQ(proxy.Text().find(secret), std::string::npos);
    }
}

// WriteDefaultFarm loads the existing file, so a second farm's section survives. Login_PassWord is
// present but empty, so the "missing" default is not returned.
TEST_F(KelFileTest, DefaultFarmFileKeepsOtherFarmsAndReportsFailure) {
    ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::string path = scratch.File("DefaultFarm.ini");
    scratch.Write("DefaultFarm.ini", "[Farmhttp://other:80]\r\nFarmName=Other\r\n");
    const TKELFile kel = SampleRecord();
    EXPECT_TRUE(WriteDefaultFarm(kel, path));
    IniFile saved;
    ASSERT_TRUE(saved.LoadFromFile(path));
    EXPECT_EQ(saved.ReadString("Farmhttp://other:80", "FarmName"), "Other");
    EXPECT_EQ(saved.ReadString("Farmhttp://farm.example.test:8080", "FarmName"), "Head Office");
    EXPECT_EQ(saved.ReadString("Serverhttp://farm.example.test:8080", "Login_PassWord", "missing"), "");

    // A missing parent folder, or a path that is a folder, makes the write report false.
    EXPECT_FALSE(WriteDefaultFarm(kel, (folder / "no-such-folder" / "DefaultFarm.ini").string()));
    EXPECT_FALSE(WriteDefaultFarm(kel, folder.string()));  // a folder where the file belongs
}

}  // namespace
