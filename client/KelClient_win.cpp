// KelClient: the session client, one process per remote session.
#include <windows.h>

#include <string>

#include "ClientDefine.h"
#include "DebugLog.h"
#include "FixedValues.h"
#include "IniFile.h"
#include "KelFile.h"
#include "LanguageStyle.h"

namespace {

TKELFile KelFile;

std::string Unquoted(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t start = text.find_first_not_of(" \t");
    text.erase(0, start == std::string::npos ? text.size() : start);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

void ShowError(const char* key) {
    MessageBoxA(nullptr, CurrentLanguage->GetText(key).c_str(), CurrentLanguage->GetText("ErrorCap").c_str(),
                MB_OK | MB_ICONERROR);
}

// Until the session controller exists, a start with a connection file reads
// it into the connection record and ends.
int ReadConnectionFile(const std::string& path) {
    IniFile doc;
    DWORD attributes = GetFileAttributesA(path.c_str());
    bool isFile = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!isFile || !doc.LoadFromFile(path) || ReadKelFile(doc, KelFile, KelFileReader::Client) != 0) {
        ShowError("ErrReadKEL");
        return 1;
    }
    WriteDebugLog(DebugCategory::Main, "Connection file read: " + KelFile.App_name.str());
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    std::string arguments = Unquoted(commandLine ? commandLine : "");
    // Without arguments there is no session to open.
    if (arguments.empty()) return 0;

    LoadDebugSwitch();
    LoadFixedValues();
    CreateCurrentLanguage(LanguageVariant::Client);
    int result = ReadConnectionFile(arguments);
    FreeCurrentLanguage();
    return result;
}
