#include "AppList.h"

#include "FarmReply.h"
#include "Encoding.h"
#include "GB2BIG5.h"
#include "LanguageStyle.h"
#include "unitCommon.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

constexpr std::string_view kTopLevel = "DIR_NULL";

std::int32_t LanguageCharset() {
    return CurrentLanguage ? CurrentLanguage->Charset() : CharsetSimplified;
}

// The values of a section's lines in order: the lists name their sections
// there and ignore the keys.
std::vector<std::string> LineValues(const IniFile& reply, std::string_view section) {
    std::vector<std::string> values;
    for (auto& [key, value] : reply.ReadSectionValues(section)) values.push_back(std::move(value));
    return values;
}

// A picture's text without a single byte of hex gives no picture; its first
// pair tells.
bool HoldsBytes(std::string_view hex) {
    return HexByteCount(hex.substr(0, 2)) > 0;
}

class AppListReader {
public:
    AppListReader(const IniFile& reply, AppImageMaker& images)
        : reply_(reply), images_(images), languageCharset_(LanguageCharset()) {}

    // False when the reply names more entries than the list takes.
    bool Read(TAppList& list) {
        for (const std::string& folder : LineValues(reply_, "dirList")) {
            std::string parentId;
            if (!SameText(folder, kTopLevel)) {
                if (list.size() >= MaxAppListEntries) return false;
                auto entry = std::make_unique<TAppRecord>();
                entry->ID = Value(folder, "ID");
                entry->Name = Converted(folder, "Name");
                entry->Desc = Converted(folder, "Desc");
                entry->IsDir = true;
                parentId = entry->ID.str();
                list.push_back(std::move(entry));
            }
            for (const std::string& app : LineValues(reply_, reply_.ReadString(folder, "applist"))) {
                if (list.size() >= MaxAppListEntries) return false;
                list.push_back(ReadApplication(app, parentId));
            }
        }
        return true;
    }

private:
    // The reply's own text: a logon reply is read field by field, and only
    // what an entry keeps is copied.
    std::string_view Value(std::string_view section, std::string_view key) const {
        return reply_.ReadValue(section, key).value_or(std::string_view());
    }

    std::string Converted(std::string_view section, std::string_view key) const {
        return ConvertServerText(Value(section, key), ServerCharset, languageCharset_);
    }

    // A picture that the desktop does not draw leaves its entry without it;
    // only bytes that form no picture end the list. A reply may name one
    // application section thousands of times, and one picture may take tens
    // of megabytes: every entry of the section shares the one decoded
    // picture, found by the stored text itself, however the section was
    // named. So the pictures never take more memory than their text in the
    // reply.
    template <class Make>
    static std::shared_ptr<const AppImage> Picture(std::map<const char*, std::shared_ptr<const AppImage>>& decoded,
                                                   std::string_view hex, Make make) {
        if (auto found = decoded.find(hex.data()); found != decoded.end()) return found->second;
        std::shared_ptr<const AppImage> picture;
        try {
            picture = make();
        } catch (const EUnsupportedImage&) {
        }
        decoded.emplace(hex.data(), picture);
        return picture;
    }

    std::unique_ptr<TAppRecord> ReadApplication(const std::string& section, const std::string& parentId) {
        auto entry = std::make_unique<TAppRecord>();
        entry->ID = Value(section, "app_id");
        entry->Name = Converted(section, "Name");
        entry->AppType = ReadReplyInteger(reply_, section, "App_Type_mode", 0);
        entry->Desc = Converted(section, "description");
        entry->IsAutoLogin = ReadReplyInteger(reply_, section, "IsAutoLogin", 0);
        entry->SetUrl(Value(section, "URL"));
        entry->IsDir = false;
        entry->ParentID = parentId;
        entry->IcoName = Value(section, "Ico_Name");
        try {
            if (std::string_view hex = Value(section, "Ico"); HoldsBytes(hex))
                entry->Bitmap = Picture(bitmaps_, hex, [&] { return images_.MakeBitmap(CheckBitmapHex(hex)); });
            if (std::string_view hex = Value(section, "IcoIco"); HoldsBytes(hex))
                entry->Icon = Picture(icons_, hex, [&] { return images_.MakeIcon(CheckIconHex(hex)); });
        } catch (const EInvalidImage& error) {
            throw EInvalidImage("application section \"" + section + "\": " + error.what());
        }
        entry->AppOpenFileTypes = Value(section, "AppOpenFileTypes");
        return entry;
    }

    const IniFile& reply_;
    AppImageMaker& images_;
    std::map<const char*, std::shared_ptr<const AppImage>> bitmaps_;
    std::map<const char*, std::shared_ptr<const AppImage>> icons_;
    // One reading of the language file serves the whole list.
    std::int32_t languageCharset_;
};

}  // namespace

std::string_view TAppRecord::Url() const {
    return std::string_view(URL.data(), std::find(URL.begin(), URL.end(), '\0') - URL.begin());
}

void TAppRecord::SetUrl(std::string_view url) {
    url = url.substr(0, std::min({url.find('\0'), url.size(), URL.size() - 1}));
    URL.fill('\0');
    std::copy(url.begin(), url.end(), URL.begin());
}

std::int32_t ReadAppList(const IniFile& reply, TAppList* list) {
    return ReadAppList(reply, list, SystemAppImageMaker());
}

std::int32_t ReadAppList(const IniFile& reply, TAppList* list, AppImageMaker& images) {
    if (!list) return -1;
    list->clear();
    ServerCharset = ReadReplyInteger(reply, "ServerSetting", "CHARSET", CharsetSimplified);
    ServerBulletinShow = ReadReplyInteger(reply, "ServerSetting", "BulletinShow", 0);
    return AppListReader(reply, images).Read(*list) ? 0 : -1;
}

std::string ConvertServerText(std::string_view text) {
    return ConvertServerText(text, ServerCharset, LanguageCharset());
}

std::string ConvertServerText(std::string_view text, std::int32_t serverCharset, std::int32_t languageCharset) {
    if (serverCharset == CharsetTraditional && languageCharset == CharsetSimplified) return Big5ToGB(text);
    if (serverCharset == CharsetSimplified && languageCharset == CharsetTraditional) return GBToBig5(text);
    return std::string(text);
}
