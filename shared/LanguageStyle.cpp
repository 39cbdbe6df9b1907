/*
 * Finds the language file and the image folder once, through the language's section of
 * "Resource.ini", then reads that file afresh for each text, font, charset and image lookup via
 * LoadLanguageFile. The constructor's order matters: resources_ is loaded before OpenLanguageFile
 * and LoadImgPath, because both go through GetLanguageName. CurrentLanguage is the single shared
 * object that CurrentText and CurrentTextOr read.
 */
#include "LanguageStyle.h"

#include <sys/stat.h>

#include <algorithm>

TLanguageStyle* CurrentLanguage = nullptr;

// Before CreateCurrentLanguage, or after FreeCurrentLanguage, the pointer is null and every text
// answers empty.
std::string CurrentText(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

std::string CurrentTextOr(std::string_view key, std::string_view fallback) {
    // A text stored as empty also counts as missing, so it gets the fallback too.
    std::string text = CurrentText(key);
    return text.empty() ? std::string(fallback) : text;
}

namespace {

constexpr int kDefaultFontSize = 9;
constexpr int kDefaultCharset = 2052;

// The system's relative paths use "\"; the POSIX build (tests) reads the
// same deployment files.
std::string LocalPath(std::string path) {
#ifndef _WIN32
    // Example: "Lang\en.ini" becomes "Lang/en.ini"; on Win32 the path is returned unchanged.
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

std::string FolderOf(const std::string& path) {
    // Example: "C:\App\Resource.ini" gives "C:\App\" with the separator kept; a bare file name
    // gives an empty folder, so later paths stay relative.
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The C runtime takes narrow paths as ANSI code-page bytes, as the program
// folder's name is; std::filesystem on Windows would not.
bool IsExistingFile(const std::string& path) {
    struct stat info {};
    // Only a regular file counts; a folder or a missing path answers false.
    return ::stat(LocalPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is never scanned again:
    // "a#13#10b" becomes "a\r\nb" in one pass.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

TLanguageStyle::TLanguageStyle(const std::string& resourceIniPath, int languageId,
                               LanguageVariant variant)
    : programFolder_(FolderOf(resourceIniPath)), languageId_(languageId), variant_(variant) {
    // An unreadable "Resource.ini" leaves the document empty, so every
    // lookup answers empty.
    resources_.LoadFromFile(LocalPath(resourceIniPath));
    // Must come after resources_ is loaded, since both choices read the language's section from
    // it.
    OpenLanguageFile();
    LoadImgPath();
}

std::string TLanguageStyle::GetLanguageName() const {
    // Example: id 1234 reads key "1234" of [LanguageStyle]; the answer names a section of
    // "Resource.ini".
    std::string name = resources_.ReadString("LanguageStyle", std::to_string(languageId_));
    if (name.empty())
        name = resources_.ReadString("DefaultLanguage", "LG");
    return name;
}

bool TLanguageStyle::OpenLanguageFile() {
    // Cleared first, so that a failed choice leaves no stale path and LoadLanguageFile then
    // answers nullopt.
    languageFilePath_.clear();
    std::string name = GetLanguageName();
    if (name.empty() || !resources_.SectionExists(name))
        return false;
    std::string iniPath = resources_.ReadString(name, "IniPath");
    if (iniPath.empty())
        return false;
    // IniPath is relative to the program folder, which already ends in its separator.
    languageFilePath_ = programFolder_ + iniPath;
    return true;
}

bool TLanguageStyle::LoadImgPath() {
    std::string name = GetLanguageName();
    if (name.empty() || !resources_.SectionExists(name))
        return false;
    imagePath_ = resources_.ReadString(name, "ImgPath");
    return true;
}

std::optional<IniFile> TLanguageStyle::LoadLanguageFile() const {
    if (languageFilePath_.empty())
        return std::nullopt;
    IniFile file;
    // A file that is named but fails to load is treated like no file at all.
    if (!file.LoadFromFile(LocalPath(languageFilePath_)))
        return std::nullopt;
    return file;
}

std::string TLanguageStyle::GetText(std::string_view key) const {
    std::string text = ReadValue("TEXT", key, {});
    // Only the Agent variant converts; Client texts keep the literal "#13#10".
    if (variant_ == LanguageVariant::Agent)
        ReplaceAll(text, "#13#10", "\r\n");
    return text;
}

std::string TLanguageStyle::GetFont(std::string_view key) const {
    return ReadValue("font", key, {});
}

int TLanguageStyle::FontSize() const {
    auto file = LoadLanguageFile();
    return file ? file->ReadInteger("font", "size", kDefaultFontSize) : kDefaultFontSize;
}

std::string TLanguageStyle::ReadValue(std::string_view section, std::string_view key,
                                      std::string_view defaultValue) const {
    auto file = LoadLanguageFile();
    // Without a language file the caller's default comes back unchanged.
    return file ? file->ReadString(section, key, defaultValue) : std::string(defaultValue);
}

int TLanguageStyle::Charset() const {
    auto file = LoadLanguageFile();
    return file ? file->ReadInteger("FONT", "charset", kDefaultCharset) : kDefaultCharset;
}

std::string TLanguageStyle::GetImage(std::string_view key) const {
    std::string name = ReadValue("IMAGE", key, {});
    if (name.empty())
        return {};
    // Example: "C:\App\" + "img\" + "logo.bmp" gives "C:\App\img\logo.bmp"; no separator is added
    // between the parts.
    std::string path = programFolder_ + imagePath_ + name;
    return IsExistingFile(path) ? path : std::string();
}

void FreeCurrentLanguage() {
    // Reset to null so that later lookups answer empty and a second call deletes nothing.
    delete CurrentLanguage;
    CurrentLanguage = nullptr;
}
