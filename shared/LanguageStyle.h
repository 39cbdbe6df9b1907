// Language texts: every text the programs show, and the font of their
// windows, come from a language file that "Resource.ini" in the program
// folder chooses by the system's default language id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "IniFile.h"

// KelAgent's texts turn "#13#10" into line breaks; KelClient's keep it.
enum class LanguageVariant { Agent, Client };

class TLanguageStyle {
public:
    // The program folder is the folder of resourceIniPath (the programs pass
    // their own folder + "Resource.ini"). Missing files are no error: the
    // lookups then answer empty.
    TLanguageStyle(const std::string& resourceIniPath, int languageId, LanguageVariant variant);

    // [LanguageStyle] under the decimal language id, else [DefaultLanguage] LG.
    std::string GetLanguageName() const;
    // Chooses the language file from the language's section of "Resource.ini".
    bool OpenLanguageFile();
    // Chooses the image folder from the language's section of "Resource.ini".
    bool LoadImgPath();

    // A [TEXT] value; empty when there is none.
    std::string GetText(std::string_view key) const;
    // A [font] value ("Name", "size"); empty when there is none.
    std::string GetFont(std::string_view key) const;
    // The windows' font size in points: [font] size, 9 when missing or not a number.
    int FontSize() const;

    // KelAgent's: any value of the language file, or the default.
    std::string ReadValue(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // KelAgent's: the language id of the interface texts ([FONT] charset),
    // which decides how the farm's texts are converted; 2052 when missing.
    int Charset() const;

    // KelClient's: program folder + image folder + the [IMAGE] value, when
    // that file exists; otherwise empty.
    std::string GetImage(std::string_view key) const;

    const std::string& ProgramFolder() const { return programFolder_; }
    int LanguageId() const { return languageId_; }
    LanguageVariant Variant() const { return variant_; }
    // The chosen language file; empty when there is none.
    const std::string& LanguageFilePath() const { return languageFilePath_; }
    const std::string& ImagePath() const { return imagePath_; }

private:
    // The language file is read afresh at every lookup, so that an edited
    // file shows without a restart.
    std::optional<IniFile> LoadLanguageFile() const;

    std::string programFolder_;
    int languageId_ = 0;
    LanguageVariant variant_;
    IniFile resources_;
    std::string imagePath_;
    std::string languageFilePath_;
};

// The running program's language object, made once at start-up.
extern TLanguageStyle* CurrentLanguage;
// Its text of key; empty when there is no such text or no language object yet.
std::string CurrentText(std::string_view key);
// Its text of key, or `fallback` where it has none: for texts that a
// program must show even without its language files.
std::string CurrentTextOr(std::string_view key, std::string_view fallback);

// Win32: reads the system default language id into SystemLangID and makes
// CurrentLanguage from "Resource.ini" in the program folder.
void CreateCurrentLanguage(LanguageVariant variant);
void FreeCurrentLanguage();
