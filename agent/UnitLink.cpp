/*
 * Link path helpers that make no system calls. ShortcutPath joins the base folder, the optional
 * sub-folder and the last part of the name; FolderOfPath cuts a path after its last separator.
 */
#include "UnitLink.h"

std::string ShortcutPath(LinkLocation location, std::string_view base, std::string_view folder,
                         std::string_view linkName) {
    if (base.empty()) return {};
    const std::size_t separator = linkName.find_last_of("\\/");
    if (separator != std::string_view::npos) linkName.remove_prefix(separator + 1);
    if (linkName.empty()) return {};
    std::string path(base);
    if (location != LinkLocation::Folder && !folder.empty()) path += "\\" + std::string(folder);
    return path + "\\" + std::string(linkName) + ".lnk";
}

std::string FolderOfPath(std::string_view path) {
    // A ":" counts too, so "C:prog.exe" gives "C:" and "prog.exe" gives "".
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? std::string() : std::string(path.substr(0, separator + 1));
}
