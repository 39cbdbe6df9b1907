// What a desktop item leaves behind as files: its icon file and launcher
// file in the farm folder, written at every logon; its shortcut, or a
// folder's export of shortcuts; their copies on the user's desktop; and the
// shortcut dragged out of the window.
//
// Every file name made from a farm's id or name goes through SafeFileName,
// so nothing lands outside the farm folder or the desktop, and is cut short
// enough for its path to stay within the system's limit.
#pragma once

#include "AppList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Both end in "\".
struct ShortcutPlace {
    std::string farmFolder;
    std::string programFolder;
};

// The longest name of a shortcut, folder export or launcher file, in bytes.
inline constexpr std::size_t MaxItemFileNameBytes = 64;

// The name of an item's shortcut or folder export, without extension:
// SafeFileName of the item's name, cut between characters so that it holds
// at most MaxItemFileNameBytes bytes. The one-argument form reads the
// system's code page.
std::string ItemFileName(std::string_view name);
std::string ItemFileName(std::string_view name, unsigned codePage);

// The name of an item's icon and launcher files, without extension, one of
// its own for every id, since the file system ignores letter case: the id
// itself when it is plain (printable ASCII without lower-case letters, "~"
// or characters a file name cannot hold, at most MaxItemFileNameBytes
// bytes, no device name), as the farms' ids are; otherwise the start of its
// safe name, "~" and 16 hex digits of the id's MD5, which no plain id holds.
std::string LauncherFileName(std::string_view id);
std::string LauncherFileName(std::string_view id, unsigned codePage);

// farm folder + LauncherFileName(id) + ".ico" / ".vul".
std::string IconFilePath(std::string_view farmFolder, std::string_view id);
std::string LauncherFilePath(std::string_view farmFolder, std::string_view id);

// Where folder exports go: a folder of their own in the farm folder, so that
// no folder's name can name a farm file ("Farm.ini", a connection file, a
// launcher file). Ends in "\".
std::string ExportsFolder(std::string_view farmFolder);
// The launch address and CR LF; nothing at all for an item without one.
std::string LauncherFileText(std::string_view url);

// The ItemFileName of the folder the item lies in: of the first item whose
// ID is the item's ParentID; empty at the top level or when there is no
// such folder.
std::string ParentFolderName(const std::vector<const TAppRecord*>& items, const TAppRecord& item);

// The program a shortcut starts: the program folder's "Zandrow.exe" for
// application type 2, its "KelClient.exe" otherwise.
std::string ShortcutTarget(std::string_view programFolder, std::int32_t appType);

// A Windows icon file of one square image: pixels are 0x00RRGGBB, top row
// first; a set mask bit lets the background through there.
std::string EncodeIconFile(int side, const std::vector<std::uint32_t>& pixels, const std::vector<bool>& transparent);

#ifdef _WIN32
#include <windows.h>

struct TFarm;

// The farm's folder in the per-user data folder, ending in "\".
std::string FarmFolderOf(const TFarm& farm);

// The item's icon (or, when it has none, nothing) at 32 x 32 with the
// overlay drawn over it, saved as an icon file; then its launcher file. A
// file is written beside its place and then takes it whole, so that a reader
// never finds it cut short; one that holds the bytes already is left alone.
// False when either could not be written (also while a reader holds the old
// one: it stays whole, and the next logon writes it).
bool WriteLauncherFiles(const TAppRecord& item, HICON overlay, const std::string& farmFolder);

// The launcher files of every logon, written a few at a time while the
// message loop has nothing else to do: a farm may publish thousands of
// applications, and the desktop must not wait for their files. Jobs run in
// the order they were added, so a later logon's files win over an earlier
// one's; whatever is left is written at once by Finish (the end of the
// Windows session, the file types that take the icons) and by the
// destructor, so every file ends up on disk as if written straight away.
class LauncherFileQueue {
public:
    LauncherFileQueue();
    ~LauncherFileQueue();
    LauncherFileQueue(const LauncherFileQueue&) = delete;
    LauncherFileQueue& operator=(const LauncherFileQueue&) = delete;

    // The item's files as it stands now; the icons are shared, not copied.
    void Add(const TAppRecord& item, std::shared_ptr<const AppImage> overlay, const std::string& farmFolder);
    // Writes every file still waiting.
    void Finish();
    std::size_t Pending() const;

private:
    struct Job;
    void WriteSome();
    void WriteNext();

    std::vector<Job> jobs_;
    std::size_t next_ = 0;
    std::unique_ptr<class Timer> timer_;
};

// An application's shortcut in the farm folder (inside its folder's export
// when it lies in a folder), or a folder's export (in ExportsFolder) with the
// shortcuts of its applications. Returns the path made: a shortcut file, or
// a folder; empty when it could not be made.
std::string MakeShortcut(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                         const ShortcutPlace& place);

// The shortcut or folder export copied to the user's desktop; the copy's
// path, empty when nothing was made or copied.
std::string CopyToDesktop(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                          const ShortcutPlace& place);

// Drags the item's shortcut (or folder export) out of the window; returns
// when the user drops or cancels. False when there was nothing to drag.
bool DragShortcutOut(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                     const ShortcutPlace& place);
#endif
