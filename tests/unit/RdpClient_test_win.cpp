// TRdpClient on the testbed's stand-in control hosted in a window: every
// property of the set-up read back by name, the session events of a failed
// connection, plug-ins from HKCU and a control without advanced settings.
#include <winsock2.h>

#include "ActiveXHost.h"
#include "StandInControl.h"
#include "Encoding.h"
#include "FixedValues.h"
#include "RdpControlIds.h"
#include "Registry.h"
#include "RegistryTrail.h"
#include "UnitRdpClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each subkey under this HKCU path is one plug-in entry; AddPlugin writes its "Name" value with a
// file path, and TearDown deletes every subkey a test added.
constexpr const char* kAddIns = "Software\\Microsoft\\Terminal Server Client\\Default\\AddIns";

// Full path of the running test executable, used as a plug-in file that is sure to exist.
std::string ExePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// A loopback port on which nothing listens, so Connect fails fast and locally.
int ClosedLocalPort() {
    // Winsock must be started before any socket call; the matching WSACleanup comes once the port
    // number is known.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address was zeroed, so its port is 0 and the system picks a free loopback port, which
    // getsockname then reads back into addr.
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket is closed without ever listening, which gives the port back while keeping its
    // number.
    closesocket(s);
    WSACleanup();
    // sin_port is in network byte order, so ntohs turns it into the host number that
    // TKELFile::ServerPort expects.
    return ntohs(addr.sin_port);
}

// Hides AdvancedSettings3 of the real control, as an old control would; every
// other call and interface goes to the control.
class NoAdvancedSettingsControl : public IDispatch {
public:
    // Takes its own IDispatch reference on the real control; the destructor releases it.
    explicit NoAdvancedSettingsControl(IUnknown* control) { control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&inner_)); }
    ~NoAdvancedSettingsControl() { if (inner_) inner_->Release(); }
    // Only IUnknown and IDispatch answer with the wrapper, so name lookups pass through
    // GetIDsOfNames below; any other interface comes straight from the control and is not
    // filtered.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, out);
    }
    // Lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // Neither count changes, and Release never deletes: the object ends with its scope, not with
    // its last reference.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override { return inner_->GetTypeInfo(i, lcid, info); }
    // The name is compared case-insensitively, as dispatch names are, and the lookup fails the way
    // an unknown member would; every other name goes to the control.
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        if (count >= 1 && _wcsicmp(names[0], L"AdvancedSettings3") == 0) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        return inner_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    // Every DISPID is forwarded, so AdvancedSettings3 is hidden only from lookup by name.
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* info, UINT* argErr) override {
        return inner_->Invoke(id, riid, lcid, flags, params, result, info, argErr);
    }

private:
    IDispatch* inner_ = nullptr;
};

// One session callback from the client, kept in the order it arrived: the event code and its two
// integer parameters.
struct SessionEvent {
    std::uint16_t event;
    std::int32_t p1, p2;
};

class RdpClientTest : public HostedStandInTest {
protected:
    // Plug-in subkeys go first, then the client, then the base fixture with its hosted control.
    void TearDown() override {
        for (const std::string& key : addedKeys_) RegistryKey::DeleteTree(HKEY_CURRENT_USER, std::string(kAddIns) + "\\" + key);
        client_.reset();
        HostedStandInTest::TearDown();
    }

    // The session callback appends each event to events_; the second callback's two strings are
    // ignored.
    void MakeClient(IUnknown* control) {
        client_ = std::make_unique<TRdpClient>(
            control, [this](std::uint16_t e, std::int32_t p1, std::int32_t p2) { events_.push_back({e, p1, p2}); },
            [](const std::string&, const std::string&) {});
    }

    // The subkey is recorded for TearDown only after both the key and its Name value were written.
    void AddPlugin(const std::string& subKey, const std::string& name) {
        RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, std::string(kAddIns) + "\\" + subKey);
        ASSERT_TRUE(key.IsOpen());
        ASSERT_TRUE(key.WriteString("Name", name));
        addedKeys_.push_back(subKey);
    }

    // Shared record: ServerPort comes from ClosedLocalPort so Connect fails locally, and UserName
    // and PassWord are hex-encoded, which the expected start line shows decoded as /U:alice
    // /P:farm-pw.
    static TKELFile Record() {
        TKELFile kel;
        kel.FarmProtocol = "http";
        kel.FarmHost = "kel-rdp-test-farm.invalid";  // no Farm.ini: direct connection
        kel.FarmPort = 80;
        kel.ServerIP = "127.0.0.1";
        kel.ServerPort = ClosedLocalPort();
        kel.KelShellPath = "C:\\Shell\\KelShell.exe";
        kel.UserName = HexEncode("alice");
        kel.PassWord = HexEncode("farm-pw");
        kel.SessionType = 1;
        kel.ClientDrvType = "C3";
        kel.SessionID = "SID00000042";
        kel.Login_User = "bob";
        kel.Login_PassWord = " secret ";
        // The spaces around the login password and domain are in the record on purpose; Domain
        // reads back as "CORP", so the client trims them.
        kel.Login_domain = " CORP ";
        // Color 3 reads back as ColorDepth 24; the window-mode test shows that Color 5 gives 15.
        kel.Color = 3;
        kel.Redirect_drive = 1;
        kel.Redirect_printer = 0;
        // Redirect_port 2 reads back as RedirectPorts 0, and Redirect_audio 0 as
        // AudioRedirectionMode 2.
        kel.Redirect_port = 2;
        kel.Redirect_usb = 1;
        // CodeConversion 1 gives KeyBoardLayoutStr "0404"; the window-mode test shows that 7
        // leaves it empty.
        kel.CodeConversion = 1;
        kel.Redirect_audio = 0;
        kel.Screen_FULL = ScreenSeamless;
        return kel;
    }

    // Returns the first matching event, or nullptr. The pointer points into events_ and is valid
    // only until the next push_back.
    const SessionEvent* FindEvent(std::uint16_t e) const {
        for (const SessionEvent& s : events_)
            if (s.event == e) return &s;
        return nullptr;
    }

    std::unique_ptr<TRdpClient> client_;
    std::vector<SessionEvent> events_;
    std::vector<std::string> addedKeys_;
    RegistryTrail addIns_{HKEY_CURRENT_USER, kAddIns};
};

TEST_F(RdpClientTest, ConfiguresEveryPropertyThenConnects) {
    const std::string existing = ExePath();
    AddPlugin("KelTestPluginA", existing);
    AddPlugin("KelTestPluginMissing", ProgramFolder() + "no-such-plugin.dll");
    MakeClient(host_->Control());

    const TKELFile kel = Record();
    std::string error;
    // On failure the client's error text is printed with the assertion.
    ASSERT_TRUE(client_->ClientConnectServer(kel, error)) << error;

    // Both channels are read back from the control once ClientConnectServer returns, and their
    // option words are compared as they stand.
    EXPECT_EQ(control_.Call("GetVirtualChannelOptions", {Variant::Str("CSML")}).ToInt(), 0x48A00000);
    EXPECT_EQ(control_.Call("GetVirtualChannelOptions", {Variant::Str("CSMT")}).ToInt(), 0x08800000);

    // AdvancedSettings3 and SecuredSettings are separate dispatch objects that the control gives
    // out as properties.
    const DispatchObject advanced = control_.GetObject("AdvancedSettings3");
    const DispatchObject secured = control_.GetObject("SecuredSettings");
    struct Expect {
        const DispatchObject* object;
        const char* name;
        std::string value;  // as text: numbers in decimal, Booleans 1 or 0
    };
    // Each row is read by name from its object; for example " CORP " becomes "CORP" and Color 3
    // becomes 24. StartProgram is the quoted shell path followed by switches built from the
    // record: decoded user and password, the fixed token, session type, driver type, fingerprint
    // and session ID.
    const Expect expected[] = {
        {&control_, "Server", "127.0.0.1"},
        {&advanced, "RDPPort", std::to_string(kel.ServerPort)},
        {&control_, "UserName", "bob"},
        {&control_, "Domain", "CORP"},
        {&secured, "StartProgram",
         "\"C:\\Shell\\KelShell.exe\" /N:APP00000000 /U:alice /P:farm-pw /T:" + CurrentFixedValues().ShellToken +
             " /S:1 /D:C3 /M:" + GetClientFingerprint() + " /H: /I:0 /E:SID00000042"},
        {&advanced, "EnableAutoReconnect", "1"},
        {&advanced, "MaximizeShell", "0"},
        {&advanced, "DoubleClickDetect", "1"},
        {&control_, "ColorDepth", "24"},
        {&advanced, "PerformanceFlags", "-1"},
        {&advanced, "RedirectDrives", "1"},
        {&advanced, "RedirectPrinters", "0"},
        {&advanced, "RedirectPorts", "0"},
        {&advanced, "RedirectSmartCards", "1"},
        {&advanced, "KeyBoardLayoutStr", "0404"},
        {&secured, "AudioRedirectionMode", "2"},
        {&advanced, "Compress", "1"},
        {&advanced, "CachePersistenceActive", "1"},
        {&advanced, "EnableWindowsKey", "0"},
        {&advanced, "HotKeyCtrlAltDel", "0"},
        {&advanced, "HotKeyAltEsc", "0"},
        {&advanced, "HotKeyFullScreen", "0"},
        {&advanced, "HotKeyCtrlEsc", "0"},
        {&advanced, "HotKeyAltTab", "0"},
        {&advanced, "HotKeyAltShiftTab", "0"},
    };
    for (const Expect& e : expected) {
        const Variant v = e.object->GetProperty(e.name);
        // A VT_BOOL becomes "1" or "0", a BSTR is taken as it is, and anything else goes through
        // ToInt, so PerformanceFlags compares as the signed "-1".
        const std::string text = v.Type() == VT_BOOL ? (v.ToBool() ? "1" : "0")
                                 : v.Type() == VT_BSTR ? v.ToString()
                                                       : std::to_string(v.ToInt());
        EXPECT_EQ(text, e.value) << e.name;
    }
    const std::string plugins = advanced.GetProperty("PluginDlls").ToString();
    EXPECT_NE(plugins.find(existing), std::string::npos) << plugins;
    // The plug-in whose file is missing must not appear, so the list keeps only entries whose file
    // is present.
    EXPECT_EQ(plugins.find("no-such-plugin"), std::string::npos) << plugins;

    // Nothing listens on the port: the control reports the failure as a
    // disconnect, which reaches the state machine with its reason.
    ASSERT_TRUE(PumpUntilEvent([&] { return FindEvent(kSessionDisconnected) != nullptr; }));
    // Only presence is checked, not the order of the events.
    ASSERT_NE(FindEvent(kSessionConnecting), nullptr);
    EXPECT_EQ(FindEvent(kSessionDisconnected)->p1, rdpcontrol::kReasonSocketConnectFailed);
    // No connected event may arrive before the disconnect, and Connected() must agree.
    EXPECT_EQ(FindEvent(kSessionConnected), nullptr);
    EXPECT_FALSE(client_->Connected());
    // Only the call matters here: it must return without failing while there is no connection, and
    // its effect is not checked.
    client_->SendBuffer("CSML", "dropped while not connected");
}

TEST_F(RdpClientTest, WindowModeKeepsCtrlAltDelForWholeDesktopsOnly) {
    struct Case {
        int appTypeMode;
        int ctrlAltDel;  // the stand-in's default is 35
    };
    // Each case calls TearDown and SetUp first, so it runs on a newly hosted control and a new
    // client.
    for (const Case c : {Case{1, 35}, Case{0, 0}}) {
        TearDown();
        SetUp();
        MakeClient(host_->Control());
        TKELFile kel = Record();
        kel.Screen_FULL = ScreenWindow;
        kel.App_type_mode = c.appTypeMode;
        // An empty login password must not stop the connection from being set up.
        kel.Login_PassWord = "";
        kel.Color = 5;
        kel.CodeConversion = 7;
        std::string error;
        ASSERT_TRUE(client_->ClientConnectServer(kel, error)) << error;
        const DispatchObject advanced = control_.GetObject("AdvancedSettings3");
        EXPECT_EQ(advanced.GetProperty("HotKeyCtrlAltDel").ToInt(), c.ctrlAltDel);
        // Window mode turns the Windows key on, whereas Record's seamless mode leaves it at 0.
        EXPECT_EQ(advanced.GetProperty("EnableWindowsKey").ToInt(), 1);
        EXPECT_EQ(advanced.GetProperty("HotKeyAltTab").ToInt(), 33);  // left at the default
        EXPECT_EQ(advanced.GetProperty("KeyBoardLayoutStr").ToString(), "");
        EXPECT_EQ(control_.GetProperty("ColorDepth").ToInt(), 15);
        // Waits for the failed connection to end before the next case tears down; the result is
        // not checked.
        PumpUntilEvent([&] { return FindEvent(kSessionDisconnected) != nullptr; });
    }
}

TEST_F(RdpClientTest, RefusedStartLineLeavesTheControlUnconnected) {
    MakeClient(host_->Control());
    TKELFile kel = Record();
    // Decoded, the password carries its own " /E:" switch, which would put a second session ID
    // into the start line; the client must refuse the whole record.
    kel.PassWord = HexEncode("pw /E:SID99999999");
    std::string error;
    EXPECT_FALSE(client_->ClientConnectServer(kel, error));
    // The error text carries the KELConfigParamErr marker on a new line.
    EXPECT_NE(error.find("\r\nKELConfigParamErr"), std::string::npos) << error;
    // Server is still empty, so the refusal comes before the server is assigned.
    EXPECT_EQ(control_.GetProperty("Server").ToString(), "");
    // No connecting event arrives within the pump limit of 300, so PumpUntilEvent returns false.
    EXPECT_FALSE(PumpUntilEvent([&] { return FindEvent(kSessionConnecting) != nullptr; }, 300));
}

TEST_F(RdpClientTest, ControlWithoutAdvancedSettingsEndsWithAnError) {
    // The wrapper lives on this stack and hides AdvancedSettings3 from lookup by name.
    NoAdvancedSettingsControl old(host_->Control());
    MakeClient(&old);
    std::string error;
    EXPECT_FALSE(client_->ClientConnectServer(Record(), error));
    EXPECT_NE(error.find("AdvancedSettings3"), std::string::npos) << error;
    // The error names the missing property and ends with the same marker as a refused start line.
    EXPECT_NE(error.find("\r\nKELConfigParamErr"), std::string::npos) << error;
    // The channels were declared before the settings were asked for.
    EXPECT_EQ(control_.Call("GetVirtualChannelOptions", {Variant::Str("CSML")}).ToInt(), 0x48A00000);
    // Server stays empty, so the client asks for AdvancedSettings3 before it assigns the server.
    EXPECT_EQ(control_.GetProperty("Server").ToString(), "");
}

TEST_F(RdpClientTest, RdpdrPluginIsNeverOffered) {
    // The subkey name is written in mixed case, and its file exists, so only a case-insensitive
    // match on the name can keep it out.
    AddPlugin("rDpDr", ExePath());
    AddPlugin("KelTestPluginB", ProgramFolder() + "kelrdpcontrol.dll");
    // GetPluginDlls is static and reads the AddIns key without any control.
    const std::string plugins = TRdpClient::GetPluginDlls();
    EXPECT_EQ(plugins.find(ExePath()), std::string::npos) << plugins;
    EXPECT_NE(plugins.find("kelrdpcontrol.dll"), std::string::npos) << plugins;
}

}  // namespace
