// Local file types bound to the farm's applications: the extensions each
// application opens, as the farm names them, and the two kinds of binding
// under HKEY_CLASSES_ROOT: "Open" makes the application the extension's
// handler, "OpenAs" adds an entry to the extension's context menu. Either
// runs KelClient with the application's launch address and "/open" and the
// file.
#pragma once

#include "AppList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One row of the dialog: one extension of one application.
struct FileExtRow {
    std::string ext;
    std::string appName;
    std::string appId;
    std::string url;
    bool open = false;
    bool openAs = false;
};

// A dot and 1 to 32 characters, none of them "\", "/", a blank, a control
// character, "*" or "?": anything else could name another key or a pattern.
bool IsBindableExtension(std::string_view ext);

// The extensions an AppOpenFileTypes text lists: entries split at "|" (the
// whole text trimmed first), each an extension alone or with "," and a flag;
// flag "0" leaves it out; extensions that cannot be bound are left out too.
std::vector<std::string> ListedExtensions(std::string_view appOpenFileTypes);

// The rows of the source applications in list order: applications of type 0
// with file types.
std::vector<FileExtRow> FileExtRowsOf(const std::vector<const TAppRecord*>& items);

// The per-application file type: host "." port "." application id. Empty
// when the id or host holds "\" or control characters (the key would nest
// or be no key at all).
std::string MakeAppKey(std::string_view farmHost, std::int32_t farmPort, std::string_view appId);

// A launch address that can go between quotes on a command line: not empty,
// no double quote, white space or control characters.
bool IsBindableLaunchAddress(std::string_view url);

// "<folder>KelClient.exe" quoted, the quoted launch address, /open "%1".
std::string OpenCommand(std::string_view programFolder, std::string_view url);

#ifdef _WIN32
// What one row writes.
struct FileTypeBinding {
    std::string ext;
    std::string appKey;
    std::string iconPath;
    std::string command;
    // The context-menu entry's caption (OpenAs only).
    std::string caption;
    // The application's other extensions: its key stays while one of them
    // is still of its type.
    std::vector<std::string> siblings;
};

// The state the dialog shows; missing keys read as not bound.
bool IsOpenRegistered(const std::string& ext, const std::string& appKey);
bool IsOpenAsRegistered(const std::string& ext, const std::string& appKey);

// Bind or remove; a registry write that fails throws std::runtime_error.
// Removing an Open binding only touches an extension this application holds
// and gives it back the type it had before; removing an OpenAs binding only
// takes away the entry this application wrote. Each extension remembers its
// own earlier type (value "VULOldType" of the extension's key), since one
// application key serves all the application's extensions; binding over
// another program's type remembers that type afresh, and an extension that
// another program took since forgets it. OpenAs on an extension without a
// type gives it a type of its own ("OpenAs." + application key + extension),
// which goes again with the entry. An OpenAs entry is kept per extension
// although it lives on a type that several extensions may share (the
// application key, for every extension that Open holds): its command key
// names the extensions it serves, and an extension leaving the type (Open
// taking it, or giving it back) leaves the entry. An extension key that
// holds nothing once its binding is removed was made by the binding, and is
// deleted.
void SetOpenAssociation(const FileTypeBinding& binding, bool remove);
void SetOpenAsAssociation(const FileTypeBinding& binding, bool remove);

#include "CheckGrid.h"
#include "LanguageFont_win.h"
#include "ModalForm.h"
#include "HeaderPanel.h"

#include <memory>

// The farm the bindings belong to and where KelAgent lies.
struct FileExtFarm {
    std::string host;
    std::int32_t port = 0;
    std::string farmFolder;     // ends in "\"
    std::string programFolder;  // ends in "\"
};

class TfrmLocalFileExt : public ModalForm {
public:
    // Grid columns.
    enum Column { NxNo, NxExt, NxAppName, NxOpen, NxOpenAs };
    static constexpr int ClientWidth = 524;
    static constexpr int ClientHeight = 289;

    explicit TfrmLocalFileExt(FileExtFarm farm);
    ~TfrmLocalFileExt() override;
    // The borderless window, hidden, centred, with its texts.
    bool Build();
    // One row per listed extension, its boxes showing what is bound now.
    void LoadApplications(const std::vector<const TAppRecord*>& items);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The row with the boxes as they are ticked.
    FileExtRow Row(int row) const;
    void SetChecks(int row, bool open, bool openAs);
    // Binds what is ticked and removes what is not, row by row; then tells
    // the shell. False (with a message shown) when a write failed: the rows
    // before it stay applied.
    bool Apply();
    FileTypeBinding BindingOf(const FileExtRow& row) const;

private:
    void ApplyLanguage();
    void AddExtensionRow(FileExtRow row);

    FileExtFarm farm_;
    std::vector<FileExtRow> rows_;
    LanguageFonts fonts_;
    HeaderPanel NxHeaderPanel1_;  // with the close button btnClose
    CheckGrid NextGrid1_;
    Button btnOK_, btnCancel_, btnApply_;
};

class TAppsManager;
// The dialog for the manager's items, modal over owner.
void RunLocalFileExt(HWND owner, TAppsManager& apps, const FileExtFarm& farm);
#endif
