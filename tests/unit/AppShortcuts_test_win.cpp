// Launcher files, shortcuts, folder exports and desktop copies under Wine:
// files read back through the shell's own interfaces.
#include "AnsiText.h"
#include "AppImage_win.h"
#include "CapturedExceptions.h"
#include "IconFileBytes.h"
#include "Registry.h"
#include "ScratchFolder.h"
#include "UnitAppShortcuts.h"
#include "UnitAppsManager.h"
#include "UnitLink.h"
#include "Wnd.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// This key holds the shell's recorded desktop path; one test writes it directly so that it lags
// behind User Shell Folders.
const char kShellFolders[] = "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Made on the first call and kept in a function-level static until the program ends, so every
// non-folder Entry shares this one icon.
std::shared_ptr<const AppImage> RedIcon() {
    static std::shared_ptr<const AppImage> icon =
        SystemAppImageMaker().MakeIcon(CheckIconFile(IconFileBytes({{32, 32}})));
    return icon;
}

// Desc is "About " plus the name, which the link description check expects; folders get no icon,
// so their icon files come from elsewhere.
std::unique_ptr<TAppRecord> Entry(const std::string& id, const std::string& name, const std::string& parent = {},
                                  bool isDir = false, const std::string& url = {}, int type = 0) {
    auto record = std::make_unique<TAppRecord>();
    record->ID = id;
    record->Name = name;
    record->ParentID = parent;
    record->IsDir = isDir;
    record->AppType = type;
    record->Desc = "About " + name;
    record->SetUrl(url);
    if (!isDir) record->Icon = RedIcon();
    return record;
}

// Any attributes at all count, so both files and folders exist by this test.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Narrow(const wchar_t* text) { return WideToAnsi(text); }

// What a link file holds, through the shell's link object.
struct LinkContents {
    std::string target, arguments, description, icon, workDir;
    int iconIndex = -1;
};

// Gives nullopt when the link object cannot be made or the file does not load. COM must already be
// initialised on this thread, as SetUp does. Both interfaces are released on every path.
std::optional<LinkContents> ReadLink(const std::string& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    std::optional<LinkContents> out;
    IPersistFile* file = nullptr;
    wchar_t wide[MAX_PATH] = {};
    // The ANSI path is widened with the system code page into a MAX_PATH buffer, so longer paths
    // are cut.
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(wide, STGM_READ))) {
        LinkContents c;
        wchar_t text[1024] = {};
        // SLGP_RAWPATH returns the target as stored, without expanding environment strings.
        link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
        c.target = Narrow(text);
        link->GetArguments(text, 1024);
        c.arguments = Narrow(text);
        link->GetDescription(text, 1024);
        c.description = Narrow(text);
        link->GetWorkingDirectory(text, 1024);
        c.workDir = Narrow(text);
        link->GetIconLocation(text, 1024, &c.iconIndex);
        c.icon = Narrow(text);
        // out is filled only after Load succeeded, so a file that is not a link gives nullopt.
        out = c;
    }
    if (file) file->Release();
    link->Release();
    return out;
}

// The desktop folder is the test's own for as long as this lives. The shell
// keeps "Shell Folders" in step with "User Shell Folders", so both change.
class DesktopRedirect {
public:
    // For each of the two keys, the old type and raw bytes of "Desktop" are saved before anything
    // is written; an empty folder removes the value instead of writing an empty path. If the value
    // was absent, both optionals stay empty.
    explicit DesktopRedirect(const std::string& folder) {
        for (Saved& saved : saved_) {
            RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, saved.path);
            saved.type = key.ValueType("Desktop");
            saved.bytes = key.ReadBinary("Desktop");
            if (folder.empty())
                key.DeleteValue("Desktop");
            else
                key.WriteString("Desktop", folder);
        }
    }
    // The old bytes go back with their old type, so an expandable string stays expandable; a value
    // that was absent before is deleted again.
    ~DesktopRedirect() {
        for (const Saved& saved : saved_) {
            RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, saved.path);
            if (saved.type && saved.bytes)
                RegSetValueExA(key.Handle(), "Desktop", 0, *saved.type, saved.bytes->data(),
                               static_cast<DWORD>(saved.bytes->size()));
            else
                key.DeleteValue("Desktop");
        }
    }
    // A copy would restore the saved values a second time from its own destructor.
    DesktopRedirect(const DesktopRedirect&) = delete;
    DesktopRedirect& operator=(const DesktopRedirect&) = delete;

private:
    struct Saved {
        std::string path;
        std::optional<DWORD> type;
        std::optional<std::vector<unsigned char>> bytes;
    };
    // Shell Folders comes first and User Shell Folders second, and both are saved and restored the
    // same way.
    Saved saved_[2] = {{kShellFolders, {}, {}},
                       {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", {}, {}}};
};

class AppShortcutsTest : public testing::Test {
protected:
    void SetUp() override {
        // ReadLink and the shortcut code use COM objects on this thread; TearDown pairs this with
        // CoUninitialize.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Both folders end in a backslash because the path builders append file names to them
        // directly.
        place.farmFolder = scratch.File("farm]80") + "\\";
        place.programFolder = "C:\\Program Files\\Kel\\";
        // The items cover the cases the tests rely on: owned[0] is folder dirA, whose name loses
        // its colon as "Office 2010"; owned[1] is a top-level application whose name becomes
        // "TextEditor"; owned[2] lives in dirA; owned[3] has type 2 and no address.
        owned.push_back(Entry("dirA", "Office: 2010", {}, true));
        owned.push_back(Entry("APP0007", "Text/Editor:", "", false, "KEL://4142"));
        owned.push_back(Entry("APP0008", "Calc", "dirA", false, "KEL://4344"));
        owned.push_back(Entry("APP0009", "Setup", "", false, "", 2));
        for (const auto& item : owned) items.push_back(item.get());
    }
    void TearDown() override { CoUninitialize(); }

    // The desktop that writes into place, on a window of the test's own.
    std::unique_ptr<TAppsManager> MakeDesktop() {
        Wnd::CreateArgs args;
        args.style = WS_POPUP;
        args.width = 400;
        args.height = 300;
        // The owner window is created only here, so tests that never call MakeDesktop never create
        // it.
        EXPECT_NE(owner.Create(args), nullptr);
        AppsLaunchServices services;
        services.programFolder = place.programFolder;
        // The lambda reads place each time it is called, so a farm folder changed later is still
        // seen.
        services.farmFolder = [this] { return place.farmFolder; };
        return std::make_unique<TAppsManager>(owner.Handle(), scratch.File("Farms.ini"), services);
    }

    // Members are destroyed in reverse order, so owner and the records go before scratch.
    ScratchFolder scratch;
    Wnd owner;
    ShortcutPlace place;
    std::vector<std::unique_ptr<TAppRecord>> owned;
    std::vector<const TAppRecord*> items;
};

}  // namespace

TEST_F(AppShortcutsTest, LauncherFilesHoldTheAddressAndAnIconThatLoads) {
    // LR_SHARED gives the system's shared copy, which is not destroyed here.
    HICON overlay = static_cast<HICON>(LoadImageA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING), IMAGE_ICON, 0, 0,
                                                  LR_SHARED | LR_DEFAULTSIZE));
    // Folders get launcher files as well: the folder's launcher file exists but is empty because a
    // folder has no address.
    for (const TAppRecord* item : items) EXPECT_TRUE(WriteLauncherFiles(*item, overlay, place.farmFolder));

    EXPECT_EQ(ScratchFolder::Read(place.farmFolder + "APP0007.vul"), "KEL://4142\r\n");
    EXPECT_TRUE(Exists(LauncherFilePath(place.farmFolder, "dirA")));
    EXPECT_EQ(ScratchFolder::Read(LauncherFilePath(place.farmFolder, "dirA")), "");

    for (const char* id : {"APP0007", "dirA"}) {
        const std::string path = IconFilePath(place.farmFolder, id);
        // The icon files must load back through the system loader at 32 by 32.
        HICON loaded = static_cast<HICON>(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
        ASSERT_NE(loaded, nullptr) << path;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(loaded, &info));
        BITMAP bits{};
        GetObjectA(info.hbmColor, sizeof bits, &bits);
        EXPECT_EQ(bits.bmWidth, 32);
        EXPECT_EQ(bits.bmHeight, 32);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(loaded);
    }
    // The red icon shows where the overlay leaves it; the overlay covers the rest.
    const std::string icon = ScratchFolder::Read(place.farmFolder + "APP0007.ico");
    // 4286 bytes: a 6-byte header, one 16-byte directory entry, a 40-byte info header, 32 by 32
    // pixels of 4 bytes, and a mask of 4 bytes per row for 32 rows.
    ASSERT_EQ(icon.size(), 6u + 16 + 40 + 32 * 32 * 4 + 4 * 32);
    std::size_t red = 0, other = 0;
    for (std::size_t i = 0; i < 32 * 32; ++i) {
        // Colour data starts at byte 62, which is 6 plus 16 plus 40, and each pixel is stored as
        // blue, green, red, alpha, so p[2] is red.
        const auto* p = reinterpret_cast<const unsigned char*>(icon.data() + 62 + i * 4);
        (p[2] == 0xFF && p[1] == 0 && p[0] == 0 ? red : other)++;
    }
    EXPECT_GT(red, 0u);
    EXPECT_GT(other, 0u) << "no overlay drawn";
}

TEST_F(AppShortcutsTest, QueuedLauncherFilesEndUpAsFilesWrittenAtOnce) {
    HICON warning = static_cast<HICON>(LoadImageA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING), IMAGE_ICON, 0, 0,
                                                  LR_SHARED | LR_DEFAULTSIZE));
    // The overlay is a copy of the shared warning icon, so GdiIcon can own it, and a shared_ptr
    // lets the queue keep it alive for as long as its work waits.
    auto overlay = std::make_shared<GdiIcon>(CopyIcon(warning), 32, 32);
    // The reference from an icon already made; the queue's item has one not
    // made yet, which is made for its file only.
    TAppRecord shown = *owned[1];
    shown.Icon = SystemAppImageMaker().MakeIcon(CheckIconFile(IconFileBytes({{32, 32}})));
    ASSERT_TRUE(IconHandle(shown.Icon.get()));
    const std::string direct = scratch.File("direct") + "\\";
    // Written directly, this is the reference that the queued file must match byte for byte.
    ASSERT_TRUE(WriteLauncherFiles(shown, overlay->Handle(), direct));
    TAppRecord fresh = *owned[1];
    fresh.Icon = SystemAppImageMaker().MakeIcon(CheckIconFile(IconFileBytes({{32, 32}})));
    TAppRecord moved = *owned[1];
    moved.SetUrl("KEL://9999");
    {
        LauncherFileQueue queue;
        queue.Add(fresh, overlay, place.farmFolder);
        queue.Add(*owned[2], overlay, place.farmFolder);
        EXPECT_EQ(queue.Pending(), 2u);
        // Add only queues the work: nothing is on disk until messages are pumped.
        EXPECT_FALSE(Exists(place.farmFolder + "APP0007.ico"));
        // PumpUntil runs the message loop until the queue is empty, for at most 10000 ms.
        EXPECT_TRUE(PumpUntil([&] { return queue.Pending() == 0; }, 10000));
        EXPECT_EQ(ScratchFolder::Read(place.farmFolder + "APP0007.ico"), ScratchFolder::Read(direct + "APP0007.ico"));
        EXPECT_EQ(ScratchFolder::Read(place.farmFolder + "APP0008.vul"), "KEL://4344\r\n");
        // A later logon's files win; what waits is written when the queue goes.
        queue.Add(*owned[1], overlay, place.farmFolder);
        queue.Add(moved, overlay, place.farmFolder);
        queue.Add(*owned[3], overlay, place.farmFolder);
    }
    // moved was queued after owned[1] for the same id, so its address wins; the queue's destructor
    // wrote it without any pumping.
    EXPECT_EQ(ScratchFolder::Read(place.farmFolder + "APP0007.vul"), "KEL://9999\r\n");
    EXPECT_TRUE(Exists(place.farmFolder + "APP0009.ico"));
    // APP0009 has no address, so its launcher file is empty while its icon file is still written.
    EXPECT_EQ(ScratchFolder::Read(place.farmFolder + "APP0009.vul"), "");
}

TEST_F(AppShortcutsTest, ShortcutReadsBackThroughTheShellLink) {
    const std::string path = MakeShortcut(items, *owned[1], place);
    // The name "Text/Editor:" loses the characters a file name cannot hold.
    EXPECT_EQ(path, place.farmFolder + "TextEditor.lnk");
    const std::optional<LinkContents> link = ReadLink(path);
    ASSERT_TRUE(link) << path;
    EXPECT_EQ(link->target, "C:\\Program Files\\Kel\\KelClient.exe");
    // The launcher path is quoted so that it stays a single argument even when it holds spaces.
    EXPECT_EQ(link->arguments, '"' + place.farmFolder + "APP0007.vul\"");
    EXPECT_EQ(link->description, "About Text/Editor:");
    EXPECT_EQ(link->icon, place.farmFolder + "APP0007.ico");
    EXPECT_EQ(link->iconIndex, 0);
    EXPECT_EQ(link->workDir, "C:\\Program Files\\Kel\\");

    const std::optional<LinkContents> setup = ReadLink(MakeShortcut(items, *owned[3], place));
    ASSERT_TRUE(setup);
    // Type 2 makes the shortcut start Zandrow.exe instead of KelClient.exe.
    EXPECT_EQ(setup->target, "C:\\Program Files\\Kel\\Zandrow.exe");
}

TEST_F(AppShortcutsTest, FolderExportHoldsTheShortcutsOfItsApplications) {
    // An application in a folder lands in the folder's export, made or not.
    EXPECT_EQ(MakeShortcut(items, *owned[2], place), place.farmFolder + "Folders\\Office 2010\\Calc.lnk");

    const std::string exported = MakeShortcut(items, *owned[0], place);
    // The export of a folder is itself a folder under "Folders", with no ".lnk" ending.
    EXPECT_EQ(exported, place.farmFolder + "Folders\\Office 2010");
    EXPECT_TRUE(Exists(exported + "\\Calc.lnk"));
    // Only applications whose ParentID is dirA go into the export.
    EXPECT_FALSE(Exists(exported + "\\TextEditor.lnk"));
    const std::optional<LinkContents> calc = ReadLink(exported + "\\Calc.lnk");
    ASSERT_TRUE(calc);
    EXPECT_EQ(calc->arguments, '"' + place.farmFolder + "APP0008.vul\"");
}

TEST_F(AppShortcutsTest, ItemsCopyToTheDesktopFolderOrItsFallback) {
    const std::string desktop = scratch.File("Desktop");
    CreateDirectoryA(desktop.c_str(), nullptr);
    {
        DesktopRedirect redirect(desktop);
        // DesktopFolder follows the redirected registry values.
        EXPECT_EQ(DesktopFolder(), desktop);
        EXPECT_EQ(CopyToDesktop(items, *owned[1], place), desktop + "\\TextEditor.lnk");
        EXPECT_EQ(CopyToDesktop(items, *owned[0], place), desktop + "\\Office 2010");
        // Copied again, the files are replaced, not refused.
        EXPECT_EQ(CopyToDesktop(items, *owned[1], place), desktop + "\\TextEditor.lnk");
    }
    // The redirect is gone by now, but the copies stay in the scratch folder it pointed to.
    EXPECT_TRUE(Exists(desktop + "\\TextEditor.lnk"));
    EXPECT_TRUE(Exists(desktop + "\\Office 2010\\Calc.lnk"));
    const std::optional<LinkContents> copy = ReadLink(desktop + "\\TextEditor.lnk");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->arguments, '"' + place.farmFolder + "APP0007.vul\"");

}

TEST_F(AppShortcutsTest, TheDesktopIsWhereTheShellSaysNotWhereItsRecordLags) {
    // The user moved the desktop; the shell's record still names the old one.
    const std::string moved = scratch.File("Moved");
    const std::string old = scratch.File("Old");
    CreateDirectoryA(moved.c_str(), nullptr);
    CreateDirectoryA(old.c_str(), nullptr);
    DesktopRedirect redirect(moved);
    // The redirect wrote both keys; overwriting Shell Folders afterwards leaves only User Shell
    // Folders naming the moved desktop. The redirect's destructor still restores both.
    RegistryKey::Create(HKEY_CURRENT_USER, kShellFolders).WriteString("Desktop", old);
    EXPECT_EQ(DesktopFolder(), moved);
    EXPECT_EQ(CopyToDesktop(items, *owned[1], place), moved + "\\TextEditor.lnk");
    EXPECT_TRUE(Exists(moved + "\\TextEditor.lnk"));
    EXPECT_FALSE(Exists(old + "\\TextEditor.lnk"));
}

TEST_F(AppShortcutsTest, TheDesktopWritesLauncherFilesAtLoadAndCopiesTheCurrentFolder) {
    CapturedExceptions exceptions;
    const std::unique_ptr<TAppsManager> made = MakeDesktop();
    TAppsManager& apps = *made;
    apps.SetArea(RECT{0, 0, 400, 300});
    TAppList list;
    // Each record is copied, so the list owns its own entries apart from the fixture's.
    for (const auto& item : owned) list.push_back(std::make_unique<TAppRecord>(*item));
    apps.Load(list);
    // Written while the message loop idles, after the desktop has shown.
    const char* const ids[] = {"dirA", "APP0007", "APP0008", "APP0009"};
    // The launcher files are written while the loop idles, so the test pumps until all four ids
    // have both files, for at most 10000 ms.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return std::all_of(std::begin(ids), std::end(ids), [&](const char* id) {
                return Exists(IconFilePath(place.farmFolder, id)) && Exists(LauncherFilePath(place.farmFolder, id));
            });
        },
        10000));
    EXPECT_EQ(ScratchFolder::Read(place.farmFolder + "APP0008.vul"), "KEL://4344\r\n");

    const std::string desktop = scratch.File("Desktop");
    CreateDirectoryA(desktop.c_str(), nullptr);
    // The redirect is set up after Load, so only the desktop copies use it.
    DesktopRedirect redirect(desktop);
    // With dirA open, only Calc is copied; the top level then gives both applications and the
    // folder's export as a subfolder.
    apps.OpenFolder("dirA");
    apps.SendFolderToDesktop();
    EXPECT_TRUE(Exists(desktop + "\\Calc.lnk"));
    EXPECT_FALSE(Exists(desktop + "\\TextEditor.lnk"));
    apps.OpenFolder("");
    apps.SendFolderToDesktop();
    for (const char* name : {"TextEditor.lnk", "Setup.lnk", "Office 2010\\Calc.lnk"})
        EXPECT_TRUE(Exists(desktop + "\\" + name)) << name;
    EXPECT_TRUE(exceptions.reports.empty());
}

// A KelClient started from a shortcut may be reading the launcher file just
// as the next logon writes it: the file is never cut short and written
// again in place, but replaced whole by one written beside it; one that
// holds the bytes already is left alone.
TEST_F(AppShortcutsTest, LauncherFilesAreReplacedWholeAndOnlyWhenTheyChange) {
    const std::string launcher = place.farmFolder + "APP0007.vul";
    auto fileIndex = [&] {
        // The file is opened with no access rights, only to read its identity. A file replaced by
        // one written beside it gets a new file index, while a file rewritten in place keeps its
        // index.
        HANDLE file = CreateFileA(launcher.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(GetFileInformationByHandle(file, &info));
        CloseHandle(file);
        return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    };
    // A null overlay is accepted.
    ASSERT_TRUE(WriteLauncherFiles(*owned[1], nullptr, place.farmFolder));
    const std::uint64_t first = fileIndex();
    TAppRecord moved = *owned[1];
    moved.SetUrl("KEL://99999999");
    EXPECT_TRUE(WriteLauncherFiles(moved, nullptr, place.farmFolder));
    EXPECT_EQ(ScratchFolder::Read(launcher), "KEL://99999999\r\n");
    EXPECT_NE(fileIndex(), first) << "the file was written again in place";

    // While a reader holds it, it keeps its old bytes whole.
    HANDLE reader = CreateFileA(launcher.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    WriteLauncherFiles(*owned[1], nullptr, place.farmFolder);
    char held[64] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(reader, held, sizeof held, &read, nullptr));
    CloseHandle(reader);
    const std::string seen(held, read);
    // The reader must see either address whole, never a mix of the two or a cut-off file.
    EXPECT_TRUE(seen == "KEL://99999999\r\n" || seen == "KEL://4142\r\n") << seen;
    // Once the reader is closed, the later address must be written again before the date check.
    ASSERT_TRUE(WriteLauncherFiles(moved, nullptr, place.farmFolder));

    // The same bytes again: the file, dated back, keeps its date.
    FILETIME old{};
    // A fixed time unlike the current one; only its high word is compared below, so a fresh write
    // shows up as a different high word.
    old.dwHighDateTime = 0x01C00000;
    for (const std::string& path : {launcher, IconFilePath(place.farmFolder, "APP0007")}) {
        HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        // Only the last-write time, the third time argument, is set.
        SetFileTime(file, nullptr, nullptr, &old);
        CloseHandle(file);
    }
    EXPECT_TRUE(WriteLauncherFiles(moved, nullptr, place.farmFolder));
    for (const std::string& path : {launcher, IconFilePath(place.farmFolder, "APP0007")}) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime) << path << " was written again";
    }
    // Nothing is left beside them.
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((place.farmFolder + "*.tmp").c_str(), &entry);
    // No leftover *.tmp files may remain in the farm folder.
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// A folder export lies in a folder of its own, where no folder name reaches
// the farm's files; where something other than a folder holds its place,
// there is nothing to drag or copy.
TEST_F(AppShortcutsTest, FolderExportsNeverNameTheFarmsOwnFiles) {
    const std::string farmIni = place.farmFolder + "Farm.ini";
    // The farm folder is made first so that Farm.ini can be written into it.
    CreateDirectoryA(place.farmFolder.c_str(), nullptr);
    scratch.Write(farmIni, "[Farm]\r\n");
    // A folder named like the farm's own file must export under "Folders" and leave Farm.ini
    // untouched.
    owned.push_back(Entry("DIRF", "Farm.ini", {}, true));
    owned.push_back(Entry("APPF", "Inside", "DIRF"));
    // owned.size() - 2 is DIRF and the last entry is APPF, its application.
    items.push_back(owned[owned.size() - 2].get());
    items.push_back(owned.back().get());
    const std::string exported = MakeShortcut(items, *owned[owned.size() - 2], place);
    EXPECT_EQ(exported, place.farmFolder + "Folders\\Farm.ini");
    EXPECT_TRUE(Exists(exported + "\\Inside.lnk"));
    EXPECT_EQ(ScratchFolder::Read(farmIni), "[Farm]\r\n");

    // A file where the export would go.
    const std::string blocked = place.farmFolder + "Folders\\Office 2010";
    // A plain file named like the export blocks it: MakeShortcut gives an empty path and
    // DragShortcutOut refuses, for the folder and for Calc inside it.
    scratch.Write(blocked, "not a folder");
    EXPECT_EQ(MakeShortcut(items, *owned[0], place), "");
    EXPECT_FALSE(DragShortcutOut(items, *owned[0], place));
    EXPECT_EQ(MakeShortcut(items, *owned[2], place), "") << "no shortcut inside a file";
}

// Names as long as the farm sends them are cut so that the shortcut fits;
// a shortcut that still cannot be saved is not dragged or copied.
TEST_F(AppShortcutsTest, LongNamesAreCutAndAShortcutThatCannotBeSavedIsNotHandedOn) {
    owned.push_back(Entry("APPL", std::string(255, 'L')));
    const std::string made = MakeShortcut(items, *owned.back(), place);
    // A 255-character name is cut to one byte less than MaxItemFileNameBytes before ".lnk" is
    // added.
    EXPECT_EQ(made, place.farmFolder + std::string(MaxItemFileNameBytes - 1, 'L') + ".lnk");
    EXPECT_TRUE(Exists(made));

    // A folder where the link would go: it cannot be saved.
    owned.push_back(Entry("APPB", "Blocked"));
    // A folder named Blocked.lnk stands where the link file would be saved.
    ASSERT_TRUE(CreateDirectoryA((place.farmFolder + "Blocked.lnk").c_str(), nullptr));
    EXPECT_EQ(MakeShortcut(items, *owned.back(), place), "");
    EXPECT_FALSE(DragShortcutOut(items, *owned.back(), place));
}

// The end of the Windows session, or the file types that take the launcher
// files' icons, cannot wait for the idle writer: what it still holds is
// written at once.
TEST_F(AppShortcutsTest, TheDesktopWritesItsWaitingLauncherFilesOnRequest) {
    const std::unique_ptr<TAppsManager> apps = MakeDesktop();
    TAppList list;
    // Nothing is pumped after Load, so the files of 200 entries can only exist because
    // FinishLauncherFiles wrote them at once.
    for (int i = 0; i < 200; ++i) list.push_back(Entry("APP" + std::to_string(1000 + i), "App"));
    apps->Load(list);
    apps->FinishLauncherFiles();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "APP" + std::to_string(1000 + i);
        ASSERT_TRUE(Exists(IconFilePath(place.farmFolder, id)) && Exists(LauncherFilePath(place.farmFolder, id))) << id;
    }
}
