// The read-only properties of one desktop item: its icon and name, its ID,
// the folder it lies in, its kind and its launch address.
#pragma once

#include "AppList.h"

#include <functional>
#include <string>
#include <string_view>

struct AppPropertyValues {
    std::string name;
    std::string id;
    std::string location;  // the folder's safe name and "\"; "\" at the top level
    std::string kind;
    std::string url;
};

// text(key) gives a language text, empty when missing: the kind is
// "Agent_AppProperty_IsDir" for a folder, else "Agent_AppProperty_FileType"
// followed by the application type in decimal.
AppPropertyValues AppPropertyValuesOf(const TAppRecord& item, std::string_view parentFolderName,
                                      const std::function<std::string(std::string_view key)>& text);

#ifdef _WIN32
#include "Controls.h"
#include "GraphicControls.h"
#include "LanguageFont_win.h"
#include "ModalForm.h"
#include "HeaderPanel.h"

class TVULApplication;
class TAppsManager;

class TfrmAppProperty : public ModalForm {
public:
    TfrmAppProperty();
    ~TfrmAppProperty() override;
    // The window, hidden, with its texts (FormCreate).
    bool Build();
    // Fills the sheet from the item's record; the item is kept, not owned.
    void ShowApplication(const TVULApplication& item, const TAppsManager& manager);
    void ShowRecord(const TAppRecord& record, std::string_view parentFolderName);
    const AppPropertyValues& Values() const { return values_; }
    HICON ShownIcon() const { return icon_; }

    static constexpr int ClientWidth = 417;
    static constexpr int ClientHeight = 296;

protected:
    void OnSize(int width, int height) override;
    // Enter and Escape, from any of its controls, close it as OK does.
    void OnOk() override { EndModal(IDOK); }
    void OnCancel() override { EndModal(IDCANCEL); }

private:
    void ApplyLanguage();

    LanguageFonts fonts_;
    HICON icon_ = nullptr;
    const TVULApplication* item_ = nullptr;
    AppPropertyValues values_;
    HeaderPanel NxHeaderPanel1_;  // with the close button sbtnClose
    Label NxTabSheet1_;
    PictureBox Image1_;
    Edit editName_;
    Label bevel1_, bevel2_;
    Label NxLabel1_, NxLabel2_, NxLabel3_, NxLabel4_;
    Label lbAppID_, lbLocation_, lbFileType_;
    Edit NxMemo1_;
    Button btnOK_;
};

// The dialog for the item, with no owner, modal for the whole program.
void RunAppProperty(const TVULApplication& item, const TAppsManager& manager);
#endif
