// KelAgent's application list: the folders and applications that the farm's
// logon reply publishes for the user, as one flat list in display order.
#pragma once

#include "AppImage.h"
#include "IniFile.h"
#include "ShortString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One folder or application. The pictures are shared, not copied, by the
// copies the desktop keeps; a folder's icon is the desktop's one folder
// picture, which the entry only points at.
struct TAppRecord {
    ShortString<255> ParentID;  // the folder's ID; empty at the top level and for folders
    ShortString<255> ID;
    bool IsDir = false;
    ShortString<255> Name;
    std::int32_t AppType = 0;
    ShortString<255> Desc;
    std::shared_ptr<const AppImage> Icon;
    std::shared_ptr<const AppImage> Bitmap;
    ShortString<255> IcoName;
    // The application's own launch address: at most 2048 characters and a
    // terminating zero.
    std::array<char, 2049> URL{};
    ShortString<255> AppOpenFileTypes;
    std::int32_t IsAutoLogin = 0;

    std::string_view Url() const;
    // Keeps the text up to its first zero byte, cut to 2048 characters.
    void SetUrl(std::string_view url);
};

using TAppList = std::vector<std::unique_ptr<TAppRecord>>;

// Language ids of the farm's and the language file's character sets.
constexpr std::int32_t CharsetSimplified = 2052;   // GBK
constexpr std::int32_t CharsetTraditional = 1028;  // Big5

// More entries than any farm publishes for one user; a few lines of reply
// that name the same lists over and over cannot fill the memory.
constexpr std::size_t MaxAppListEntries = 50000;

// Fills the list from the logon reply: ServerCharset and ServerBulletinShow
// first, then one entry per folder and one per application of each folder's
// list. Returns -1 without a list, else 0; -1 also when the reply names more
// than MaxAppListEntries entries, the list then holding the first ones. The
// list's old entries are freed. The entries of one application section share
// its pictures, decoded once. A picture that the desktop does not draw
// (EUnsupportedImage) is left out of its entry. Bytes of "Ico" or "IcoIco"
// that form no bitmap or icon throw EInvalidImage: the entries read until
// then stay in the list, the one being read is dropped with its pictures,
// and the logon counts as failed.
std::int32_t ReadAppList(const IniFile& reply, TAppList* list);
std::int32_t ReadAppList(const IniFile& reply, TAppList* list, AppImageMaker& images);

// A text of the farm in the language file's encoding: Big5 text of a 1028
// farm becomes GBK for a 2052 language file, GBK text of a 2052 farm Big5
// for a 1028 one; every other pair leaves it alone. The one-argument form
// takes ServerCharset and the current language file's [FONT] charset.
std::string ConvertServerText(std::string_view text);
std::string ConvertServerText(std::string_view text, std::int32_t serverCharset, std::int32_t languageCharset);
