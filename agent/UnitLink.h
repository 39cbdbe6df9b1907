// The shell-link writer: a ".lnk" file that starts a program with arguments,
// an icon and a working folder, written into one of the user's shell folders
// or any folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where CreateShortcut puts the link.
enum class LinkLocation : std::uint8_t {
    Desktop = 0,
    QuickLaunch = 1,
    SendTo = 2,
    StartMenu = 3,
    Folder = 4,  // the folder given as Folder
};

// The link's full path: the last path part of linkName plus ".lnk", in
// base; for the shell folders (0 to 3) a non-empty folder is a sub-folder of
// base. Empty when base is empty, or when linkName leaves no name.
std::string ShortcutPath(LinkLocation location, std::string_view base, std::string_view folder,
                         std::string_view linkName);

// The folder of a program path, with its trailing "\"; empty for a bare name.
std::string FolderOfPath(std::string_view path);

#ifdef _WIN32
// The user's desktop folder: the shell's answer, or its registered
// "Desktop" folder when the shell gives none.
std::string DesktopFolder();

// Writes the link and gives its full path in result; an empty workDir means
// the target's folder. Texts are in the system code page. False, result
// unchanged, when the base folder is unknown; false too when the link could
// not be saved (a path too long, a folder that refuses it), with result set
// all the same.
bool CreateShortcut(const std::string& target, LinkLocation location, const std::string& folder,
                    const std::string& workDir, const std::string& arguments, const std::string& description,
                    const std::string& iconFile, const std::string& linkName, std::string& result);
#endif
