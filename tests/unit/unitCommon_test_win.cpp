/*
 * Tests the Windows side of the common helpers: the app-data folder lookup, recursive folder
 * copying, and reading the browser proxy from the current user's Internet Settings registry key.
 * The copy tests share a fixture that builds a small source tree in a scratch folder. Each test
 * then checks the copy through the scratch folder's reader. Folder links for the link test come
 * from the system call or, under Wine, from a host command, and each is removed before the scratch
 * folder. The proxy fixture saves the two registry values before each test and writes them back
 * afterwards.
 */
#include "unitCommon.h"

#include "HostCommand.h"
#include "Registry.h"
#include "ScratchFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lets the copy tests prove that CopyFolder leaves the process's current directory as it found it.
// The returned length is the character count without the terminator, so a failed call gives an
// empty string.
std::string CurrentDirectory() {
    char buffer[MAX_PATH] = {};
    DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
    return std::string(buffer, length);
}

std::string ReadFile(const fs::path& path) { return ScratchFolder::Read(path); }

class unitCommonCopyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The empty folder is made on its own because writing files only gives folders that hold a
        // file, and the copy must also bring over an empty folder.
        fs::create_directories(root_ / "src" / "empty");
        WriteFile(root_ / "src" / "top.txt", "top");
        // The length-taking constructor keeps the zero byte (a plain literal would stop after
        // "a"), so the copy must be byte-exact rather than text-based.
        WriteFile(root_ / "src" / "sub" / "mid.bin", std::string("a\0b", 3));
        WriteFile(root_ / "src" / "sub" / "deeper" / "low.txt", "low");
    }
    // Takes a path under root_ and hands the scratch folder the relative part, e.g.
    // root_/src/top.txt becomes src/top.txt.
    void WriteFile(const fs::path& path, std::string_view content) const {
        scratch_.Write(fs::relative(path, root_), content);
    }

    // Paths are built as strings because CopyFolder takes strings; a relative part may itself hold
    // backslashes, as in "out\\new\\dst".
    std::string Path(const char* relative) const { return (root_ / relative).string(); }

    ScratchFolder scratch_;
    // A reference into scratch_, so scratch_ must stay declared first: members are initialised in
    // declaration order.
    const fs::path& root_ = scratch_.path();
};

}  // namespace

TEST(unitCommonWin, GetAppDataDirIsAnExistingFolderEndingInTheProductName) {
    const std::string folder = GetAppDataDir();
    const std::string tail = "\\VULClient4.3\\";
    // Guards the substr below, which would throw if the folder were shorter than the tail.
    ASSERT_GE(folder.size(), tail.size());
    EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A second call must give the same folder.
    EXPECT_EQ(GetAppDataDir(), folder);
}

TEST_F(unitCommonCopyFolder, CopiesTheWholeTreeIntoNewParentsWithoutMovingTheCurrentDirectory) {
    const std::string before = CurrentDirectory();
    // None of out\new\dst exists yet, so the copy has to create every parent.
    ASSERT_TRUE(CopyFolder(Path("src"), Path("out\\new\\dst")));
    EXPECT_EQ(CurrentDirectory(), before);

    const fs::path dst = root_ / "out" / "new" / "dst";
    EXPECT_EQ(ReadFile(dst / "top.txt"), "top");
    EXPECT_EQ(ReadFile(dst / "sub" / "mid.bin"), std::string("a\0b", 3));
    EXPECT_EQ(ReadFile(dst / "sub" / "deeper" / "low.txt"), "low");
    EXPECT_TRUE(fs::is_directory(dst / "empty"));
    EXPECT_TRUE(fs::is_empty(dst / "empty"));
}

TEST_F(unitCommonCopyFolder, ReplacesFilesAndAcceptsATrailingBackslash) {
    fs::create_directories(root_ / "dst" / "sub");
    // Longer than "top", so a copy that wrote over the file without truncating it would leave
    // trailing bytes behind.
    WriteFile(root_ / "dst" / "top.txt", "old and longer");
    // A target file with no source counterpart must survive; the copy merges into the target
    // rather than clearing it.
    WriteFile(root_ / "dst" / "sub" / "keep.txt", "keep");
    ASSERT_TRUE(CopyFolder(Path("src") + "\\", Path("dst") + "\\"));
    EXPECT_EQ(ReadFile(root_ / "dst" / "top.txt"), "top");
    EXPECT_EQ(ReadFile(root_ / "dst" / "sub" / "keep.txt"), "keep");
    EXPECT_EQ(ReadFile(root_ / "dst" / "sub" / "deeper" / "low.txt"), "low");
}

TEST_F(unitCommonCopyFolder, FailsWithoutASourceFolderAndMakesNoTarget) {
    const std::string before = CurrentDirectory();
    // The three rejected sources are a missing path, a file and an empty string. None of them may
    // create dst or change the current directory.
    EXPECT_FALSE(CopyFolder(Path("missing"), Path("dst")));
    EXPECT_FALSE(CopyFolder(Path("src\\top.txt"), Path("dst")));
    EXPECT_FALSE(CopyFolder("", Path("dst")));
    EXPECT_FALSE(fs::exists(root_ / "dst"));
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(unitCommonCopyFolder, FailsForATargetInsideTheSource) {
    EXPECT_FALSE(CopyFolder(Path("src"), Path("src")));
    // The upper-case "SRC" still names the source, so the target-inside-source check must ignore
    // case.
    EXPECT_FALSE(CopyFolder(Path("src"), Path("SRC\\sub\\copy")));
    EXPECT_FALSE(fs::exists(root_ / "src" / "sub" / "copy"));
}

TEST_F(unitCommonCopyFolder, ReportsAFileItCouldNotCopyAndCopiesTheRest) {
    // A folder where a file should go cannot be replaced by the file.
    fs::create_directories(root_ / "dst" / "top.txt");
    // Fails overall, yet the checks below show the other entries were still copied.
    EXPECT_FALSE(CopyFolder(Path("src"), Path("dst")));
    EXPECT_EQ(ReadFile(root_ / "dst" / "sub" / "deeper" / "low.txt"), "low");
    EXPECT_TRUE(fs::is_directory(root_ / "dst" / "empty"));
}

namespace {

bool Exists(const fs::path& path) { return GetFileAttributesW(path.wstring().c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs a host program under Wine (a Windows process cannot make a host link)
// and waits until the path shows the wanted presence.
bool HostCommandMakes(const std::string& line, const fs::path& path, bool present) {
    if (!StartHostCommand(line)) return false;
    // Polls up to 100 times at 50 ms, about five seconds, for the host command's effect to show.
    for (int i = 0; i < 100 && Exists(path) != present; ++i) Sleep(50);
    return Exists(path) == present;
}

// A symbolic link to a folder, removed with the object. The system makes it
// where it can; under Wine, whose call makes none, the host's link is what
// the programs meet (listed as a folder and a reparse point).
class FolderLink {
public:
    FolderLink(const fs::path& link, const fs::path& target) : link_(link) {
        // Exists is checked as well because the call may report success and still make nothing.
        if (CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
            Exists(link))
            return;
        hostLink_ = HostPath(link);
        const std::string hostTarget = HostPath(target);
        if (hostLink_.empty() || hostTarget.empty() ||
            !HostCommandMakes("/bin/ln -s \"" + hostTarget + "\" \"" + hostLink_ + "\"", link, true))
            hostLink_.clear();
    }
    // Removed before the scratch folder, whose removal would follow it.
    ~FolderLink() {
        // An empty hostLink_ means any link came from the system call, which RemoveDirectoryW
        // undoes.
        if (!hostLink_.empty()) HostCommandMakes("/bin/rm \"" + hostLink_ + "\"", link_, false);
        else RemoveDirectoryW(link_.wstring().c_str());
    }
    // Checks whether the link is actually present rather than which route was tried.
    bool Made() const { return Exists(link_); }

private:
    fs::path link_;
    std::string hostLink_;
};

}  // namespace

TEST_F(unitCommonCopyFolder, LeavesOutLinksThatLeadOutOfTheTreeOrBackIntoIt) {
    scratch_.Write("outside/private.txt", "private");
    // away leads outside the tree and loop leads back to src; the copy must skip both.
    FolderLink away(root_ / "src" / "away", root_ / "outside");
    FolderLink loop(root_ / "src" / "sub" / "loop", root_ / "src");
    if (!away.Made() || !loop.Made()) GTEST_SKIP() << "this system makes no folder links here";

    ASSERT_TRUE(CopyFolder(Path("src"), Path("dst")));
    EXPECT_FALSE(fs::exists(root_ / "dst" / "away"));
    EXPECT_FALSE(fs::exists(root_ / "dst" / "sub" / "loop"));
    EXPECT_EQ(ReadFile(root_ / "dst" / "sub" / "deeper" / "low.txt"), "low");
    // The source link must still reach its target after the copy.
    EXPECT_EQ(ReadFile(root_ / "src" / "away" / "private.txt"), "private");
}

namespace {

constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The user's own settings return after each test.
class unitCommonBrowserProxy : public ::testing::Test {
protected:
    // Keeps the raw type and bytes, so a value returns in the same stored form it had.
    struct Saved {
        DWORD type = 0;
        std::vector<unsigned char> data;
    };

    void SetUp() override {
        key_ = RegistryKey::Create(HKEY_CURRENT_USER, kInternetSettings);
        ASSERT_TRUE(key_.IsOpen());
        enable_ = Save("ProxyEnable");
        server_ = Save("ProxyServer");
    }
    void TearDown() override {
        Restore("ProxyEnable", enable_);
        Restore("ProxyServer", server_);
    }

    std::optional<Saved> Save(const char* name) {
        std::optional<DWORD> type = key_.ValueType(name);
        std::optional<std::vector<unsigned char>> data = key_.ReadBinary(name);
        // A value that cannot be read counts as absent, and Restore then deletes it.
        if (!type || !data) return std::nullopt;
        return Saved{*type, *data};
    }
    void Restore(const char* name, const std::optional<Saved>& saved) {
        if (!saved) {
            key_.DeleteValue(name);
            return;
        }
        RegSetValueExA(key_.Handle(), name, 0, saved->type, saved->data.data(),
                       static_cast<DWORD>(saved->data.size()));
    }

    RegistryKey key_;
    std::optional<Saved> enable_;
    std::optional<Saved> server_;
};

// The stored forms of "ProxyEnable": none, a four-byte DWORD, four raw bytes, a single byte, or a
// string.
enum class Enable { Missing, Dword, Binary, ShortBinary, Text };

}  // namespace

TEST_F(unitCommonBrowserProxy, ReadsTheSwitchInEachStoredFormAndTheServerText) {
    struct Case {
        Enable form;
        DWORD value;
        const char* server;  // nullptr: no "ProxyServer" value
        bool found;
        const char* host;
        int port;
    };
    // 0x01000000 stored as four raw bytes (00 00 00 01 on little-endian x86) still counts as
    // enabled. In the list case, only the http entry is used, so "ftp=...;http=web:3128;https=..."
    // yields web and 3128. An off switch, an empty or missing server, or the text and single-byte
    // switch forms all fail.
    const Case cases[] = {
        {Enable::Dword, 1, "proxy:8080", true, "proxy", 8080},
        {Enable::Binary, 1, "proxy:8080", true, "proxy", 8080},
        {Enable::Binary, 0x01000000, "proxy:3128", true, "proxy", 3128},
        {Enable::Dword, 1, "http=web:8080;ftp=files:21", true, "web", 8080},
        {Enable::Binary, 1, "ftp=files:21;http=web:3128;https=sec:443", true, "web", 3128},
        {Enable::Dword, 0, "http=web:8080;ftp=files:21", false, "", 0},
        {Enable::Binary, 0, "proxy:8080", false, "", 0},
        {Enable::Dword, 1, "", false, "", 0},
        {Enable::Dword, 1, nullptr, false, "", 0},
        {Enable::Missing, 0, "proxy:8080", false, "", 0},
        {Enable::Text, 1, "proxy:8080", false, "", 0},
        {Enable::ShortBinary, 1, "proxy:8080", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(c.form) << " value " << c.value << " server "
                                        << (c.server ? c.server : "(none)"));
        // Deleted first so no case inherits the previous case's switch, and Missing leaves none.
        key_.DeleteValue("ProxyEnable");
        switch (c.form) {
            case Enable::Missing: break;
            case Enable::Dword: ASSERT_TRUE(key_.WriteDword("ProxyEnable", c.value)); break;
            case Enable::Binary: {
                // Copies the DWORD's in-memory bytes, so a value of 1 becomes 01 00 00 00.
                const auto* bytes = reinterpret_cast<const unsigned char*>(&c.value);
                ASSERT_TRUE(key_.WriteBinary("ProxyEnable", std::vector<unsigned char>(bytes, bytes + 4)));
                break;
            }
            case Enable::ShortBinary:
                ASSERT_TRUE(key_.WriteBinary("ProxyEnable", {static_cast<unsigned char>(c.value)}));
                break;
            case Enable::Text: ASSERT_TRUE(key_.WriteString("ProxyEnable", std::to_string(c.value))); break;
        }
        if (c.server) {
            ASSERT_TRUE(key_.WriteString("ProxyServer", c.server));
        } else {
            key_.DeleteValue("ProxyServer");
        }

        // These sentinel values show that a failing call leaves both outputs unchanged.
        std::string host = "untouched";
        int port = -7;
        EXPECT_EQ(GetBrowserProxy(host, port), c.found);
        EXPECT_EQ(host, c.found ? c.host : "untouched");
        EXPECT_EQ(port, c.found ? c.port : -7);
    }
}
