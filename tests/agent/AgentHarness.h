// What KelAgent's tests share: the farm they store in the user's data folder,
// KelAgent started and driven through its controls, its message boxes, the
// farm emulator's log and the installed client version. Win32 only.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ClientDefine.h"
#include "KelAgentRes.h"
#include "LanguageStyle.h"
#include "Md5.h"
#include "ProgramHarness.h"
#include "Registry.h"
#include "RegistryTrail.h"
#include "ScratchFolder.h"
#include "SessionHarness.h"
#include "UnitFarm.h"
#include "unitCommon.h"

inline constexpr DWORD kAgentWaitMs = 20000;

// The texts KelAgent shows: the deployed language files for this system's language.
inline TLanguageStyle AgentTexts() {
    return TLanguageStyle(ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Agent);
}
inline std::string AgentText(const char* key) { return AgentTexts().GetText(key); }

// The emulator's farm as KelAgent's store holds it.
inline TFarm EmulatorFarm(int authType) {
    TFarm farm;
    farm.FarmName = "Test farm";
    farm.FarmProtocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = std::stoi(Env("KEL_FARM_PORT"));
    farm.AuthType = authType;
    return farm;
}

// alice with her stored password, logged on without input at start.
inline TFarm AutoLogonFarm() {
    TFarm farm = EmulatorFarm(0);
    farm.UserName = "alice";
    farm.PassWord = Md5Hex("secret");
    farm.AutoLogin = true;
    return farm;
}

inline std::string EmulatorFarmAddress() { return "http://127.0.0.1:" + Env("KEL_FARM_PORT"); }
// The farm's own folder in the data folder.
inline std::string EmulatorFarmFolder() { return GetAppDataDir() + AddressToFolderName(EmulatorFarmAddress()); }

// Each test starts from an empty store and leaves one.
inline void ClearAgentData() {
    std::error_code ignored;
    std::filesystem::remove(GetAppDataDir() + "Farms.ini", ignored);
    std::filesystem::remove_all(EmulatorFarmFolder(), ignored);
}

// The farm KelAgent finds at start: listed, and the auto-logon farm.
inline void StoreFarm(const TFarm& farm) {
    ASSERT_TRUE(SaveFarm(farm));
    ASSERT_TRUE(SetAutoFarm(EmulatorFarmAddress(), farm.AutoLogin));
}

// A token stand-in's file, written whole and removed with the object.
class TokenFile {
public:
    TokenFile(const char* variable, const std::string& text) : path_(Env(variable)) {
        const std::string part = path_ + ".part";
        std::ofstream(part, std::ios::binary) << text;
        MoveFileExA(part.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    ~TokenFile() { DeleteFileA(path_.c_str()); }
    TokenFile(const TokenFile&) = delete;
    TokenFile& operator=(const TokenFile&) = delete;

private:
    std::string path_;
};

// A string value of the registry as it was before the test, put back (or
// removed again) after it.
class RegistryValueKept {
public:
    RegistryValueKept(HKEY root, std::string key, std::string name)
        : root_(root), key_(std::move(key)), name_(std::move(name)) {
        saved_ = RegistryKey::Open(root_, key_).ReadString(name_);
    }
    ~RegistryValueKept() {
        RegistryKey key = RegistryKey::Create(root_, key_);
        if (saved_) key.WriteString(name_, *saved_);
        else key.DeleteValue(name_);
    }
    RegistryValueKept(const RegistryValueKept&) = delete;
    RegistryValueKept& operator=(const RegistryValueKept&) = delete;

private:
    HKEY root_;
    std::string key_;
    std::string name_;
    std::optional<std::string> saved_;
};

// The version that KelClient's installation recorded, put back afterwards.
class InstalledVersion {
public:
    explicit InstalledVersion(const std::string& version) {
        EXPECT_TRUE(RegistryKey::Create(HKEY_LOCAL_MACHINE, kKey).WriteString("Version", version));
    }

private:
    static constexpr const char* kKey = "Software\\Lindqvale\\KelClient";
    // Laid before the value is kept, so that a key the test makes goes last.
    RegistryTrail trail_{HKEY_LOCAL_MACHINE, kKey};
    RegistryValueKept kept_{HKEY_LOCAL_MACHINE, kKey, "Version"};
};

// The requests of one farm command in the emulator's log, as their request
// lines without the method and protocol.
inline std::vector<std::string> FarmRequests(const std::string& command) {
    std::vector<std::string> found;
    const std::string log = ScratchFolder::Read(Env("KEL_FARM_LOG"));
    const std::string marker = "CMD=" + command + "&";
    const std::string markerEnd = "CMD=" + command + " ";
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = log.substr(start, end - start);
        if (line.rfind(">>> ", 0) != 0) continue;
        if (line.find(marker) == std::string::npos && line.find(markerEnd) == std::string::npos) continue;
        const std::size_t target = line.find(' ', 4);
        const std::size_t protocol = line.rfind(' ');
        if (target != std::string::npos && protocol > target) found.push_back(line.substr(target + 1, protocol - target - 1));
    }
    return found;
}

// One query value of a request target.
inline std::string QueryValue(const std::string& target, const std::string& name) {
    const std::size_t query = target.find('?');
    if (query == std::string::npos) return {};
    std::size_t start = query + 1;
    while (start <= target.size()) {
        std::size_t end = target.find('&', start);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(start, end - start);
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// The text of another process's control: GetWindowText would give only the
// text the control was created with.
inline std::string ControlText(HWND control) {
    char text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return text;
}

inline bool WaitFor(const std::function<bool()>& done, DWORD ms = kAgentWaitMs) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

// A message box of the system (dialog class "#32770") with this caption.
inline HWND WaitForBox(const std::string& caption, DWORD ms = kAgentWaitMs) {
    HWND box = nullptr;
    WaitFor([&] { return (box = FindWindowA("#32770", caption.c_str())) != nullptr; }, ms);
    return box;
}
inline std::string BoxText(HWND box) {
    std::string text;
    WaitFor([&] { return !(text = WindowText(GetDlgItem(box, 0xFFFF))).empty(); }, 2000);
    return text;
}
inline void AnswerBox(HWND box, int button) { PostMessageA(box, WM_COMMAND, button, 0); }

// The first child window, at any depth, that the predicate accepts.
inline HWND FindChild(HWND parent, const std::function<bool(HWND)>& accept) {
    struct Search {
        const std::function<bool(HWND)>* accept;
        HWND found;
        static BOOL CALLBACK Visit(HWND child, LPARAM param) {
            auto* s = reinterpret_cast<Search*>(param);
            if (!(*s->accept)(child)) return TRUE;
            s->found = child;
            return FALSE;
        }
    } search{&accept, nullptr};
    EnumChildWindows(parent, Search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A shown child window with this text: an icon's label on the desktop.
inline HWND ShownChildWithText(HWND parent, const std::string& text) {
    return FindChild(parent, [&](HWND child) { return IsWindowVisible(child) && WindowText(child) == text; });
}
// A press and release without movement: a click that launches, not a drag.
inline void ClickIcon(HWND label) {
    PostMessageA(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(label, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// Text set as typed: an edit tells its window of the change.
inline void TypeInto(HWND control, int id, const std::string& text) {
    ASSERT_NE(control, nullptr) << "control " << id;
    SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
}
// Posted, so that a box the click opens does not hold the test.
inline void ClickOn(HWND control, int id) {
    ASSERT_NE(control, nullptr) << "control " << id;
    PostMessageA(control, BM_CLICK, 0, 0);
}

// KelAgent started for one test and ended with it.
class Agent {
public:
    explicit Agent(const std::string& arguments = {})
        : process_('"' + ProgramPath("KelAgent.exe") + '"' + (arguments.empty() ? "" : " " + arguments)) {
        EXPECT_TRUE(process_.started()) << "CreateProcess error " << process_.error();
        main_ = WaitForWindow("frmClientMain", kAgentWaitMs);
        EXPECT_NE(main_, nullptr) << "KelAgent's main window did not appear";
    }
    ~Agent() {
        if (main_ && IsWindow(main_)) PostMessageA(main_, WM_CLOSE, 0, 0);
        process_.WaitExit(5000);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    HWND Main() const { return main_; }
    Process& process() { return process_; }

    // The start has ended: the board, the last window it makes, is there, and
    // the main window's thread answers a message, which it does only from its
    // message loop once the start is over. What the start shows is shown then.
    bool WaitStarted(DWORD ms = kAgentWaitMs) const {
        DWORD pid = 0;
        GetWindowThreadProcessId(main_, &pid);
        const bool board = WaitFor(
            [&] {
                HWND w = FindWindowA(nullptr, "frmBoard");
                DWORD owner = 0;
                return w && GetWindowThreadProcessId(w, &owner) && owner == pid;
            },
            ms);
        DWORD_PTR ignored = 0;
        return board && SendMessageTimeoutA(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &ignored) != 0;
    }

    // A control of the main window or of one of its panels.
    HWND Control(int id) const {
        return FindChild(main_, [id](HWND child) { return GetDlgCtrlID(child) == id; });
    }
    bool Shows(int id) const {
        HWND control = Control(id);
        return control && IsWindowVisible(control);
    }
    void Type(int id, const std::string& text) const { TypeInto(Control(id), id, text); }
    void Click(int id) const { ClickOn(Control(id), id); }
    void LogOn(const std::string& user, const std::string& password) const {
        Type(IDC_EDIT_USER, user);
        Type(IDC_EDIT_PASSWORD, password);
        Click(IDC_BTN_LOGIN);
    }
    // The desktop view: the task panel shows, the logon panel does not.
    bool WaitDesktopView(DWORD ms = kAgentWaitMs) const {
        return WaitFor([&] { return Shows(IDC_PNL_TASK) && !Shows(IDC_PNL_LOGIN); }, ms);
    }
    bool WaitLogonView(DWORD ms = kAgentWaitMs) const {
        return WaitFor([&] { return Shows(IDC_PNL_LOGIN) && !Shows(IDC_PNL_TASK); }, ms);
    }

private:
    Process process_;
    HWND main_ = nullptr;
};

// Every test starts with an empty farm store, an empty emulator log
// position and no token.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("KEL_FARM_PORT").empty()) GTEST_SKIP() << "run through tests/agent/run-with-farm";
        ClearAgentData();
        logonsBefore_ = FarmRequests("GETAppList").size();
        versionsBefore_ = FarmRequests("GetClientExeVer").size();
    }
    void TearDown() override { ClearAgentData(); }

    // The logon requests made since the test began.
    std::vector<std::string> NewLogons() const {
        std::vector<std::string> all = FarmRequests("GETAppList");
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(logonsBefore_, all.size())), all.end()};
    }
    std::size_t NewVersionChecks() const { return FarmRequests("GetClientExeVer").size() - versionsBefore_; }

private:
    std::size_t logonsBefore_ = 0;
    std::size_t versionsBefore_ = 0;
};
