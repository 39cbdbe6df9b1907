// What a desktop item leaves behind as files: its icon file and launcher
// file in the farm folder, written at every logon; its shortcut, or a
// folder's export of shortcuts; their copies on the user's desktop; and the
// shortcut dragged out of the window.
//
// Every file name made from a farm's id or name goes through SafeFileName,
// so nothing lands outside the farm folder or the desktop.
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

// farm folder + id + ".ico" / ".vul".
std::string IconFilePath(std::string_view farmFolder, std::string_view id);
std::string LauncherFilePath(std::string_view farmFolder, std::string_view id);
// The launch address and CR LF; nothing at all for an item without one.
std::string LauncherFileText(std::string_view url);

// The safe name of the folder the item lies in: of the first item whose ID
// is the item's ParentID; empty at the top level or when there is no such
// folder.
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
// overlay drawn over it, saved as an icon file; then its launcher file.
// False when either could not be written.
bool WriteLauncherFiles(const TAppRecord& item, HICON overlay, const std::string& farmFolder);

// The launcher files of every logon, written a few at a time while the
// message loop has nothing else to do: a farm may publish thousands of
// applications, and the desktop must not wait for their files. Jobs run in
// the order they were added, so a later logon's files win over an earlier
// one's; whatever is left is written at once by Finish and by the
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
// when it lies in a folder), or a folder's export with the shortcuts of its
// applications. Returns the path made; empty when there is none.
std::string MakeShortcut(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                         const ShortcutPlace& place);

// The shortcut or folder export copied to the user's desktop; the copy's
// path, empty when nothing was made.
std::string CopyToDesktop(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                          const ShortcutPlace& place);

// Drags the item's shortcut (or folder export) out of the window; returns
// when the user drops or cancels. False when there was nothing to drag.
bool DragShortcutOut(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                     const ShortcutPlace& place);
#endif
