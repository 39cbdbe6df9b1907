// The automatic-logon data of one application: the farm's definition of the
// values an application logs its user on with inside the session, one input
// per item, and the values posted back enciphered. The definition reader,
// the posted body and the form's geometry are portable; the dialog lives in
// UnitAppAutoSetup_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UnitClientMain.h"  // FormRect

// FORM_TYPE values; any other value is a plain edit.
inline constexpr std::int32_t AutoItemTitle = 0;   // no control: FORM_NAME is the header caption
inline constexpr std::int32_t AutoItemChoice = 2;  // drop-down list of the item's choice list
inline constexpr std::int32_t AutoItemCheck = 3;
inline constexpr std::int32_t AutoItemRadio = 4;
inline constexpr std::int32_t AutoItemFixed = 5;   // no control: SEND_COM posted as received
inline constexpr std::int32_t AutoItemSecret = 6;  // edit that shows "*"
inline constexpr std::int32_t AutoItemDate = 7;
inline constexpr std::int32_t AutoItemTime = 8;

enum class AutoControlKind { None, Choice, Check, Radio, Secret, Date, Time, Text };
AutoControlKind AutoControlKindOf(std::int32_t formType);

// One item of the definition. Texts are held whole: a choice or a value
// cut short would be posted cut short.
struct TAutoLoginItem {
    std::string Section;
    std::string FormRect;  // the field key the value is posted under
    std::string FormName;  // label or caption; the header caption for a title
    std::int32_t FormType = 0;
    std::string SendCom;   // what is posted for the item
    std::int32_t OrderIndex = 0;
    std::string ContextList;  // deciphered choice list, one choice a line
};

// More items than any logon form has: a reply naming more is no definition,
// and the form's control ids stay apart.
inline constexpr std::size_t MaxAutoLoginItems = 256;

struct AutoLoginDefinition {
    // False when the reply held nothing an item could be read from: no
    // "FORM_ID", no section header at all (CR LF line ends give none), or
    // more than MaxAutoLoginItems "FORM_ID"s.
    bool readable = false;
    // One entry per "FORM_ID", in display order. Entries that no section
    // fills stay as made (type 0, order 0, empty texts); sections beyond the
    // entries are not read.
    std::vector<TAutoLoginItem> items;
};

// TAB characters are removed from the whole text before anything is read.
std::string RemoveTabs(std::string_view text);
// Occurrences of "FORM_ID" anywhere in the text.
std::size_t CountFormIds(std::string_view text);
// The names of the lines (ended by LF or the text's end) that begin with "["
// and end with "]" with neither bracket between, in text order.
std::vector<std::string> AutoLoginSectionNames(std::string_view text);
// The choice list of the item whose block is `block` (its header line up to
// the next item's header): everything after the first "=" that follows
// "CONTEXTLIST", LF characters removed, Base64-decoded and deciphered with
// the field key. No "CONTEXTLIST", or a value of a single LF: empty.
std::string ReadContextList(std::string_view block, std::uint16_t fieldKey);
// A deciphered list's choices: one a line (CR LF, LF or CR), no empty last one.
std::vector<std::string> ChoiceLines(std::string_view list);

// The whole reading of getautologin's raw reply, the items sorted by
// ORDERINDEX with equal values keeping their section order.
AutoLoginDefinition ParseAutoLoginDefinition(std::string_view reply, std::uint16_t fieldKey);

// The farm keeps an item's value in a field of 255 characters.
inline constexpr std::size_t MaxPostedValueLength = 255;
// The longest typed value whose encoded form fits that field: Base64 of
// 189 bytes is 252 characters.
inline constexpr int MaxTypedValueLength = static_cast<int>(MaxPostedValueLength / 4 * 3);

// Base64 of the value's cipher bytes under the field key; nullopt when that
// does not fit the farm's field, so the value must be refused, not cut.
std::optional<std::string> EncodeAutoLoginValue(std::string_view value, std::uint16_t fieldKey);

// FORM_RECT "=" SEND_COM LF for every item in order: the one form field
// "AutoLogin" of the post.
std::string BuildAutoLoginPostData(const std::vector<TAutoLoginItem>& items);

// The header caption that the definition sets: the last title item's name in
// display order, nullopt when it has none.
std::optional<std::string> AutoLoginTitle(const std::vector<TAutoLoginItem>& items);

// ---- the form's geometry ----

struct AutoSize {
    int width = 0;
    int height = 0;
};

// What the placing needs to know of the screen's form and its font.
struct AutoSetupMetrics {
    int dialogWidth = 446;    // client area
    int dialogHeight = 294;
    int pageLeft = 0;         // the page inside the page control
    int pageWidth = 438;
    int pageControlHeight = 224;
    int iconBottom = 42;      // rows start under the application's icon
    std::function<AutoSize(std::string_view text)> textSize;
    int inputHeight = 21;     // edits, lists, date and time pickers
    int checkHeight = 17;
    int checkBoxGlyph = 20;   // a check box's box and the gap before its caption
    // The tallest the client area may grow (the work area's height less the
    // frame); 0: no limit. Rows beyond it scroll.
    int maxDialogHeight = 0;
    int scrollBarWidth = 17;
};

// Inputs never get narrower than this; the form grows wider instead.
inline constexpr int MinInputWidth = 120;
// A longer label is cut (with an ellipsis) so that the form stays on screen.
inline constexpr int MaxLabelWidth = 260;

struct AutoItemPlace {
    std::optional<FormRect> label;  // labelled inputs only
    std::optional<FormRect> input;  // the item's own control
};

struct AutoSetupPlaces {
    std::vector<AutoItemPlace> items;  // one per item, in display order
    int dialogWidth = 0;               // client area after growing
    int dialogHeight = 0;
    int pageWidth = 0;                 // the rows' width, without a scroll bar
    int pageControlHeight = 0;         // what the page shows
    int pageContentHeight = 0;         // what its rows take
    // The rows are taller than the page may be: the page scrolls, and the
    // form is wider by the scroll bar.
    bool scrolls = false;
};

// Among the labelled items (not title, check box, radio button or fixed), the
// one with the longest FORM_NAME, the first of equal lengths.
std::optional<std::size_t> WidestLabelItem(const std::vector<TAutoLoginItem>& items);

// Rows from the icon's bottom down: labels right-aligned on one column,
// inputs beside them centred on their label, check boxes and radio buttons
// under the column; the form grows to hold them, up to maxDialogHeight.
AutoSetupPlaces PlaceAutoSetupControls(const std::vector<TAutoLoginItem>& items, const AutoSetupMetrics& metrics);

#ifdef _WIN32
#include <windows.h>

#include <memory>

struct TAppRecord;

// The two farm requests of the dialog, for the application's id: the main
// window hands in ProxyClient's GetAutoLogin and PostAutoLogin for CurrentFarm.
struct AutoSetupFarmRequests {
    // The raw definition's length, -1 on failure.
    std::function<int(const std::string& appId, std::string& reply)> getAutoLogin;
    // -1 when the post failed.
    std::function<int(const std::string& appId, const std::string& values)> postAutoLogin;
};

// Control ids of the dialog, so that tests find its parts.
inline constexpr int AutoSetupOkId = IDOK;
inline constexpr int AutoSetupCancelId = IDCANCEL;
inline constexpr int AutoSetupCloseId = 2001;
inline constexpr int AutoSetupNameId = 2002;
inline constexpr int AutoSetupNoteId = 2003;
inline constexpr int AutoSetupIconId = 2004;
inline constexpr int AutoSetupPageId = 2005;
// Item i's input is AutoSetupItemBaseId + i, its label AutoSetupLabelBaseId + i.
inline constexpr int AutoSetupItemBaseId = 3000;
inline constexpr int AutoSetupLabelBaseId = 4000;
static_assert(AutoSetupItemBaseId + static_cast<int>(MaxAutoLoginItems) <= AutoSetupLabelBaseId);

class TfrmAppAutoSetup {
public:
    // The form is made hidden, as owned by `owner`.
    TfrmAppAutoSetup(HWND owner, AutoSetupFarmRequests farm);
    ~TfrmAppAutoSetup();
    TfrmAppAutoSetup(const TfrmAppAutoSetup&) = delete;
    TfrmAppAutoSetup& operator=(const TfrmAppAutoSetup&) = delete;

    // Shows the application's icon and name, fetches and reads its definition
    // and builds the inputs, all before the form is shown.
    void SetApplication(const TAppRecord& app);
    // Shows the form modal for the whole program until it closes; IDOK when
    // the values were posted.
    INT_PTR ShowModal();

    HWND Handle() const;
    // What the header strip shows: the definition's title, if it has one.
    std::string HeaderCaption() const;
    // Whether the farm's definition was fetched and read.
    bool DefinitionRead() const;
    const std::vector<TAutoLoginItem>& Items() const;
    // What OK would post now; nullopt when a value does not fit its field
    // (the box naming it has been shown).
    std::optional<std::string> ReadPostData();
    // btnOKClick: nothing without a definition (the user is told), a box
    // for a value too long or a failed post (the form stays open), else the
    // values posted and the form closed.
    void Ok();
    bool Closed() const;

private:
    class Form;
    std::unique_ptr<Form> form_;
};

// miAppAutoSetup: the dialog for `app` against CurrentFarm through ProxyClient.
void ShowAppAutoSetup(HWND owner, const TAppRecord& app);
#endif
