// The automatic-logon dialog on Win32: header strip with the close button,
// the page with the application's icon and name and one input per item of
// the farm's definition, OK and Cancel.
#include "UnitAppAutoSetup.h"

#include "AnsiText.h"
#include "AppImage_win.h"
#include "AppList.h"
#include "Controls.h"
#include "DateTimePicker.h"
#include "Dialog.h"
#include "FixedValues.h"
#include "LanguageFont_win.h"
#include "LanguageStyle.h"
#include "HeaderPanel.h"
#include "ScrollPanel.h"
#include "SessionManager.h"
#include "TextPattern.h"
#include "ThreadModal.h"
#include "UnitProxyClient.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kClientWidth = 446;
// These equal AutoSetupMetrics' default dialog size.
constexpr int kClientHeight = 294;
constexpr int kHeaderHeight = 24;
constexpr int kPageX = 4;
constexpr int kPageY = kHeaderHeight + 4;
// The page's bottom margin starts at 294 - 28 - 224 = 42, the strip for the buttons.
constexpr int kPageHeight = 224;  // above the buttons' strip
constexpr int kIconSize = 32;
constexpr int kIconTop = 8;
constexpr int kIconMargin = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kInputHeight = 21;
constexpr COLORREF kNoteColour = RGB(255, 0, 0);

// A popup with a sizing frame and no caption; the header strip carries the close button.
constexpr DWORD kStyle = WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets Tab reach the controls inside the page.
constexpr DWORD kExStyle = WS_EX_STATICEDGE | WS_EX_CONTROLPARENT;

// Without a loaded language every text is empty.
std::string Text(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

// Gives the outer size for a client size. WindowSizeFor(0, 0) is the frame's thickness alone.
SIZE WindowSizeFor(int clientWidth, int clientHeight) {
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// The work area of the monitor that holds the window (the primary one's
// when it cannot be told).
RECT WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // MONITOR_DEFAULTTOPRIMARY makes a window on no monitor use the primary one.
    if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcWork;
    // If SPI_GETWORKAREA fails, the whole screen's size stays in place.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The page: labels take its colour, the note under the name is red, and
// rows beyond the screen's height scroll.
class PagePanel : public ScrollPanel {
public:
    // Null until FormCreate has made the note label.
    HWND note = nullptr;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The base class answers first, and only the note's text colour is changed afterwards, so
        // the brush it returned stays.
        const LRESULT result = ScrollPanel::WndProc(msg, wParam, lParam);
        if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == note && note)
            SetTextColor(reinterpret_cast<HDC>(wParam), kNoteColour);
        return result;
    }
};

}  // namespace

class TfrmAppAutoSetup::Form : public Wnd {
public:
    // Throws when the window cannot be made. Otherwise every child exists once construction ends.
    Form(HWND owner, AutoSetupFarmRequests farm) : farm_(std::move(farm)) {
        const SIZE size = WindowSizeFor(kClientWidth, kClientHeight);
        CreateArgs args;
        args.parent = owner;
        args.title = "frmAppAutoSetup";
        args.style = kStyle;
        args.exStyle = kExStyle;
        args.x = 0;
        args.y = 0;
        args.width = size.cx;
        args.height = size.cy;
        if (!Create(args)) throw std::runtime_error("cannot create the automatic-logon dialog");
        FormCreate();
    }
    ~Form() override {
        if (tooltip_) DestroyWindow(tooltip_);
    }

    void SetApplication(const TAppRecord& app) {
        appId_ = std::string(app.ID.view());
        // The form keeps the shared image for its own lifetime.
        icon_ = app.Icon;
        if (HICON icon = IconHandle(icon_.get()))
            SendMessageA(image1_.Handle(), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        editName_.SetText(app.Name.view());
        // This fetches the definition and builds the inputs. It must run before ShowModal, which
        // sizes nothing itself.
        LoadDefinition(appId_);
    }

    INT_PTR ShowModal() {
        // Runs after BuildControls may have resized the form, so the final size is centred.
        Centre();
        {
            const ThreadWindowsDisabled others(hwnd_);
            ShowWindow(hwnd_, SW_SHOW);
            SetForegroundWindow(hwnd_);
            AddModelessDialog(hwnd_);
            // Ends only when Close has set closed_. Because closed_ is never cleared, a second
            // call returns at once with the first result.
            PumpUntil([this] { return closed_; }, INFINITE);
            RemoveModelessDialog(hwnd_);
        }
        ShowWindow(hwnd_, SW_HIDE);
        // IDCANCEL unless Ok posted the values.
        return result_;
    }

    bool DefinitionRead() const { return definitionRead_; }
    std::string HeaderCaption() const { return WideToAnsi(nxHeaderPanel1_.Caption()); }
    const std::vector<TAutoLoginItem>& Items() const { return items_; }
    bool Closed() const { return closed_; }

    // Works on a copy, so a refused value leaves items_ unchanged. Title and fixed items have no
    // control and post their SendCom as received.
    std::optional<std::string> ReadPostData() {
        std::vector<TAutoLoginItem> items = items_;
        // The same field key deciphers CONTEXTLIST and enciphers the values.
        const std::uint16_t key = CurrentFixedValues().FieldKey;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::optional<std::string> value = ValueOf(i);
            if (!value) continue;
            const std::optional<std::string> encoded = EncodeAutoLoginValue(*value, key);
            if (!encoded) {
                // An item without a label is named in the box by its field key.
                const std::string& name = items[i].FormName.empty() ? items[i].FormRect : items[i].FormName;
                Box(FormatTextPattern(Text("AutoLoginValueTooLong"), {name}), "Agent_ErrorTip", MB_ICONWARNING);
                // Only items with an input reach here, so input is set.
                controls_[i].input->Focus();
                return std::nullopt;
            }
            items[i].SendCom = *encoded;
        }
        return BuildAutoLoginPostData(items);
    }

    void Ok() {
        // Without a definition the form closes as cancelled after telling the user.
        if (!definitionRead_) {
            Box(Text("AutoLoginNoDefinition"), "sInfoCaption", MB_ICONINFORMATION);
            Close(IDCANCEL);
            return;
        }
        const std::optional<std::string> data = ReadPostData();
        if (!data) return;
        // A missing request counts as a failed post. A result of 0 or more counts as posted.
        if (!farm_.postAutoLogin || farm_.postAutoLogin(appId_, *data) < 0) {
            // What the user typed stays, for another try or Cancel.
            Box(Text("AutoLoginPostFailed"), "Agent_ErrorTip", MB_ICONERROR);
            return;
        }
        Close(IDOK);
    }

protected:
    bool OnCommand(int id, int, HWND) override {
        if (id == IDOK) {
            Ok();
            return true;
        }
        if (id == IDCANCEL) {
            Close(IDCANCEL);
            return true;
        }
        return false;
    }
    // The system close acts as Cancel.
    bool OnClose() override {
        Close(IDCANCEL);
        return true;
    }
    void OnSize(int width, int height) override { Arrange(width, height); }

private:
    // kind is set for every item, even those without a control. input is null for title and fixed
    // items, and label is null for check boxes and radio buttons.
    struct ItemControls {
        AutoControlKind kind = AutoControlKind::None;
        std::unique_ptr<Label> label;
        std::unique_ptr<Wnd> input;
    };

    // Order matters: every child is made first, then fonts are applied to all of them, then
    // Arrange places them.
    void FormCreate() {
        HeaderPanel::CreateArgs header;
        header.parent = hwnd_;
        header.width = kClientWidth;
        header.height = kHeaderHeight;
        header.headerHeight = kHeaderHeight;
        header.closeId = AutoSetupCloseId;
        header.closeHint = "sbtnClose";
        nxHeaderPanel1_.Create(header);
        nxHeaderPanel1_.onClose = [this] { Close(IDCANCEL); };

        PagePanel::CreateArgs page;
        page.parent = hwnd_;
        page.id = AutoSetupPageId;
        page.extraStyle = WS_BORDER;
        page.background = GetSysColor(COLOR_BTNFACE);
        nxTabSheet1_.Create(page);
        const HWND sheet = nxTabSheet1_.Handle();

        Label::CreateArgs icon;
        icon.parent = sheet;
        icon.id = AutoSetupIconId;
        icon.width = icon.height = kIconSize;
        icon.extraStyle = SS_ICON;
        image1_.Create(icon);

        Label::CreateArgs caption;
        caption.parent = sheet;
        caption.x = 12;
        caption.y = kIconTop + 2;
        caption.height = 16;
        caption.text = Text("ApplicationName");
        // Measured with the form's font, or DEFAULT_GUI_FONT without one, and at least 1 wide.
        caption.width = std::max(1, static_cast<int>(MeasureText(caption.text).width));
        caption.extraStyle = SS_NOPREFIX;
        nxLabel2_.Create(caption);

        Edit::CreateArgs name;
        name.parent = sheet;
        name.id = AutoSetupNameId;
        // Arrange later places the name and the note from this edge.
        nameLeft_ = caption.x + caption.width + 6;
        name.x = nameLeft_;
        name.y = caption.y;
        name.height = 16;
        name.readOnly = true;
        editName_.Create(name);
        // Borderless: the name reads as text, not as a box to type into.
        SetWindowLongPtrA(editName_.Handle(), GWL_EXSTYLE,
                          GetWindowLongPtrA(editName_.Handle(), GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
        SetWindowLongPtrA(editName_.Handle(), GWL_STYLE,
                          GetWindowLongPtrA(editName_.Handle(), GWL_STYLE) & ~WS_TABSTOP);
        // SWP_FRAMECHANGED makes the removed edge take effect.
        SetWindowPos(editName_.Handle(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);

        Label::CreateArgs note;
        note.parent = sheet;
        note.id = AutoSetupNoteId;
        note.x = 12;
        note.y = caption.y + 18;
        note.height = 16;
        note.text = Text("LoginNoOption");
        // A note too long for its width ends in an ellipsis.
        note.extraStyle = SS_NOPREFIX | SS_ENDELLIPSIS;
        nxLabel3_.Create(note);
        // The page colours this label red.
        nxTabSheet1_.note = nxLabel3_.Handle();

        Button::CreateArgs ok;
        ok.parent = hwnd_;
        ok.id = AutoSetupOkId;
        ok.width = kButtonWidth;
        ok.height = kButtonHeight;
        // Enter presses OK.
        ok.isDefault = true;
        ok.text = Text("Agent_PWD_btnOK");
        btnOK_.Create(ok);
        btnOK_.onClick = [this] { Ok(); };
        // Copied from OK, so Cancel shares its parent and size.
        Button::CreateArgs cancel = ok;
        cancel.id = AutoSetupCancelId;
        cancel.isDefault = false;
        cancel.text = Text("Agent_PWD_btnCancel");
        btnCancel_.Create(cancel);
        btnCancel_.onClick = [this] { Close(IDCANCEL); };

        // Owned by the form and destroyed in ~Form. TTS_ALWAYSTIP shows hints even while the form
        // is inactive, and TTS_NOPREFIX keeps "&" as typed.
        tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);

        fonts_.ApplyToChildren(hwnd_);
        nxHeaderPanel1_.SetHeaderFont(fonts_.HeaderFont());
        // Gives the initial layout. Later sizes arrive through OnSize.
        Arrange(kClientWidth, kClientHeight);
    }

    // The header across the top, the page under it down to the buttons'
    // strip, the icon in the page's top right corner, OK and Cancel at the
    // bottom right.
    void Arrange(int width, int height) {
        // Arrange can run before FormCreate has made every child. btnCancel_ is the last laid-out
        // child made, so its handle marks the set as complete.
        if (!btnCancel_.Handle()) return;
        nxHeaderPanel1_.SetBounds(0, 0, width, kHeaderHeight);
        const int pageWidth = width - 2 * kPageX;
        // After BuildControls the margin is whatever keeps the page at the height the placing
        // chose.
        nxTabSheet1_.SetBounds(kPageX, kPageY, pageWidth, std::max(0, height - kPageY - pageBottomMargin_));
        // The name and the note end here, left of the icon and both of its margins.
        const int beforeIcon = PageClientWidth(pageWidth) - kIconSize - 2 * kIconMargin;
        // Where the page's rows are scrolled to now.
        const int top = nxTabSheet1_.Offset();
        // The icon, the name and the note add the page's offset, so they move with the scrolled
        // rows. A visible scroll bar moves the icon left by its width. With a width of 446 and
        // 1-pixel borders the icon's left is 394.
        image1_.SetBounds(PageClientWidth(pageWidth) - kIconSize - kIconMargin - scrollBar_, kIconTop + top, kIconSize,
                          kIconSize);
        editName_.SetBounds(nameLeft_, kIconTop + 2 + top, std::max(0, beforeIcon - scrollBar_ - nameLeft_), 16);
        nxLabel3_.SetBounds(12, kIconTop + 20 + top, std::max(0, beforeIcon - scrollBar_ - 12), 16);
        // With 446 by 294, Cancel sits at 363 and OK at 280, both with a top of 261.
        const int buttonsTop = height - kButtonHeight - kButtonGap;
        btnCancel_.SetBounds(width - kButtonWidth - kButtonGap, buttonsTop, kButtonWidth, kButtonHeight);
        btnOK_.SetBounds(width - 2 * kButtonWidth - 2 * kButtonGap, buttonsTop, kButtonWidth, kButtonHeight);
    }

    // The page's client width within its border.
    static int PageClientWidth(int pageWidth) { return pageWidth - 2 * GetSystemMetrics(SM_CXBORDER); }

    // The width is that of the ANSI text. The height is the font's tmHeight whatever the text, so
    // "Ag" gives the line height.
    AutoSize MeasureText(std::string_view text) const {
        HDC dc = GetDC(hwnd_);
        HGDIOBJ old = SelectObject(dc, fonts_.Font() ? fonts_.Font() : GetStockObject(DEFAULT_GUI_FONT));
        SIZE size{};
        GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(hwnd_, dc);
        return AutoSize{static_cast<int>(size.cx), static_cast<int>(metrics.tmHeight)};
    }

    // An exception from the request is reported and treated as a failure. A failure or an empty
    // reply leaves definitionRead_ false and builds no inputs.
    void LoadDefinition(const std::string& appId) {
        std::string reply;
        int length = -1;
        try {
            if (farm_.getAutoLogin) length = farm_.getAutoLogin(appId, reply);
        } catch (...) {
            ReportCurrentException("fetching the automatic-logon definition");
            length = -1;
        }
        if (length <= 0 || reply.empty()) return;
        AutoLoginDefinition definition = ParseAutoLoginDefinition(reply, CurrentFixedValues().FieldKey);
        // An unreadable reply still reaches BuildControls, with no items.
        definitionRead_ = definition.readable;
        items_ = std::move(definition.items);
        BuildControls();
    }

    void BuildControls() {
        RECT client{};
        GetClientRect(hwnd_, &client);
        RECT page{};
        GetClientRect(nxTabSheet1_.Handle(), &page);
        RECT sheet{};
        GetWindowRect(nxTabSheet1_.Handle(), &sheet);
        AutoSetupMetrics metrics;
        // A client rectangle starts at 0, so right and bottom are the width and the height.
        metrics.dialogWidth = client.right;
        metrics.dialogHeight = client.bottom;
        metrics.pageWidth = page.right;
        // Taken from the window rectangle, border included, unlike the width.
        metrics.pageControlHeight = sheet.bottom - sheet.top;
        metrics.iconBottom = kIconTop + kIconSize;
        metrics.inputHeight = kInputHeight;
        // One text line plus 2, but never below 17.
        metrics.checkHeight = std::max(17, MeasureText("Ag").height + 2);
        // Captures this, so it is used only within this call.
        metrics.textSize = [this](std::string_view text) { return MeasureText(text); };
        const RECT work = WorkAreaOf(hwnd_);
        // The client height that still fits the work area: a work area 1040 high with a frame 8
        // thick gives 1032.
        metrics.maxDialogHeight = (work.bottom - work.top) - (WindowSizeFor(0, 0).cy);
        metrics.scrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
        const AutoSetupPlaces places = PlaceAutoSetupControls(items_, metrics);

        // Without a title item the header keeps its caption.
        if (const std::optional<std::string> title = AutoLoginTitle(items_)) nxHeaderPanel1_.SetCaption(*title);
        const HWND parent = nxTabSheet1_.Handle();
        // One entry per item, index-aligned with items_ and places.items.
        controls_.resize(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const TAutoLoginItem& item = items_[i];
            const AutoItemPlace& place = places.items[i];
            ItemControls& made = controls_[i];
            made.kind = AutoControlKindOf(item.FormType);
            if (!place.input) continue;
            // Inputs are 3000 + i and labels 4000 + i. MaxAutoLoginItems of 256 keeps the two
            // ranges apart.
            const int id = AutoSetupItemBaseId + static_cast<int>(i);
            if (place.label) {
                Label::CreateArgs la;
                SetPlace(la, parent, AutoSetupLabelBaseId + static_cast<int>(i), *place.label);
                la.text = item.FormName;
                la.extraStyle = SS_NOPREFIX | SS_ENDELLIPSIS;
                made.label = std::make_unique<Label>();
                made.label->Create(la);
            }
            made.input = MakeInput(item, made.kind, parent, id, *place.input);
            // The hint shows the field key the value is posted under.
            AddHint(made.input->Handle(), item.FormRect);
        }
        // Applied again so the new controls take the form's font.
        fonts_.ApplyToChildren(hwnd_);

        // Set before the resize, because SetWindowPos leads to OnSize and Arrange uses it. A
        // dialog of 385 with a page of 310 gives 385 - 338 = 47.
        pageBottomMargin_ = places.dialogHeight - (kPageY + places.pageControlHeight);
        // Also set before the resize, so Arrange keeps the icon and the name clear of the scroll
        // bar.
        scrollBar_ = places.scrolls ? metrics.scrollBarWidth : 0;
        if (places.dialogWidth != metrics.dialogWidth || places.dialogHeight != metrics.dialogHeight) {
            const SIZE size = WindowSizeFor(places.dialogWidth, places.dialogHeight);
            SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // The page's client area within its border holds the rows' band.
        const int border = 2 * GetSystemMetrics(SM_CYBORDER);
        // 0 when the rows fit and the page does not scroll.
        nxTabSheet1_.SetContentHeight(places.scrolls ? places.pageContentHeight - border : 0);
    }

    static void SetPlace(ControlArgs& args, HWND parent, int id, const FormRect& rect) {
        args.parent = parent;
        args.id = id;
        args.x = rect.left;
        args.y = rect.top;
        args.width = rect.width;
        args.height = rect.height;
    }

    std::unique_ptr<Wnd> MakeInput(const TAutoLoginItem& item, AutoControlKind kind, HWND parent, int id,
                                   const FormRect& rect) {
        switch (kind) {
        case AutoControlKind::Choice: {
            auto list = std::make_unique<ComboBox>();
            ComboBox::CreateArgs a;
            SetPlace(a, parent, id, rect);
            // Starts with nothing selected.
            a.items = ChoiceLines(item.ContextList);
            a.selection = -1;
            list->Create(a);
            return list;
        }
        case AutoControlKind::Check:
        case AutoControlKind::Radio: {
            auto box = std::make_unique<CheckBox>();
            CheckBox::CreateArgs a;
            SetPlace(a, parent, id, rect);
            a.text = item.FormName;
            a.radio = kind == AutoControlKind::Radio;
            // Tells the page when it takes the focus, to be scrolled into view.
            a.extraStyle = BS_NOTIFY;
            box->Create(a);
            return box;
        }
        case AutoControlKind::Date:
        case AutoControlKind::Time: {
            auto picker = std::make_unique<DateTimePicker>();
            DateTimePicker::CreateArgs a;
            SetPlace(a, parent, id, rect);
            a.time = kind == AutoControlKind::Time;
            picker->Create(a);
            return picker;
        }
        default: {
            auto edit = std::make_unique<Edit>();
            Edit::CreateArgs a;
            SetPlace(a, parent, id, rect);
            // Only Secret items hide what is typed. Text items and unknown types get a plain edit.
            a.password = kind == AutoControlKind::Secret;
            // Longer typed values would not fit the farm's field once encoded.
            a.maxLength = MaxTypedValueLength;
            edit->Create(a);
            return edit;
        }
        }
    }

    void AddHint(HWND control, const std::string& hint) {
        if (!tooltip_ || !control || hint.empty()) return;
        TOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        // The tool is identified by the control's handle, and TTF_SUBCLASS lets the tooltip watch
        // that control's mouse messages itself.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hwnd_;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = const_cast<char*>(hint.c_str());
        SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }

    // The value the item's control holds; nullopt for an item without one.
    std::optional<std::string> ValueOf(std::size_t i) const {
        const ItemControls& made = controls_[i];
        if (!made.input) return std::nullopt;
        switch (made.kind) {
        case AutoControlKind::Choice: {
            const auto& list = static_cast<const ComboBox&>(*made.input);
            return list.ItemText(list.Selection());
        }
        case AutoControlKind::Check:
        case AutoControlKind::Radio:
            // The posted value is the current language's text for checked or unchecked, not a
            // flag.
            return Text(static_cast<const CheckBox&>(*made.input).IsChecked() ? "InfoChecked" : "InfoUnChecked");
        case AutoControlKind::Date:
        case AutoControlKind::Time: return static_cast<const DateTimePicker&>(*made.input).Text();
        default: return made.input->GetText();
        }
    }

    void Box(const std::string& text, const char* captionKey, UINT icon) {
        ShowMessageBox(hwnd_, text, Text(captionKey), MB_OK | icon);
    }

    // In the middle of the work area, which a form as tall as it must not leave.
    void Centre() {
        RECT window{};
        GetWindowRect(hwnd_, &window);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        const RECT work = WorkAreaOf(hwnd_);
        SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                     std::max(static_cast<int>(work.top), static_cast<int>(work.top + (work.bottom - work.top - height) / 2)),
                     0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Only records the result. The form stays until ShowModal's loop sees closed_ and hides it.
    void Close(INT_PTR result) {
        result_ = result;
        closed_ = true;
    }

    AutoSetupFarmRequests farm_;
    LanguageFonts fonts_;
    HWND tooltip_ = nullptr;
    HeaderPanel nxHeaderPanel1_;  // with the close button sbtnClose
    PagePanel nxTabSheet1_;
    Label image1_, nxLabel2_, nxLabel3_;
    Edit editName_;
    Button btnOK_, btnCancel_;
    // 294 - 28 - 224 = 42, the buttons' strip, until BuildControls resets it.
    int pageBottomMargin_ = kClientHeight - kPageY - kPageHeight;
    int nameLeft_ = 0;
    int scrollBar_ = 0;  // the page's scroll bar, when its rows scroll

    std::string appId_;
    std::shared_ptr<const AppImage> icon_;
    bool definitionRead_ = false;
    std::vector<TAutoLoginItem> items_;
    std::vector<ItemControls> controls_;
    bool closed_ = false;
    // Stays IDCANCEL for every way of closing except a successful post.
    INT_PTR result_ = IDCANCEL;
};

TfrmAppAutoSetup::TfrmAppAutoSetup(HWND owner, AutoSetupFarmRequests farm)
    : form_(std::make_unique<Form>(owner, std::move(farm))) {}
TfrmAppAutoSetup::~TfrmAppAutoSetup() = default;

void TfrmAppAutoSetup::SetApplication(const TAppRecord& app) { form_->SetApplication(app); }
INT_PTR TfrmAppAutoSetup::ShowModal() { return form_->ShowModal(); }
HWND TfrmAppAutoSetup::Handle() const { return form_->Handle(); }
std::string TfrmAppAutoSetup::HeaderCaption() const { return form_->HeaderCaption(); }
bool TfrmAppAutoSetup::DefinitionRead() const { return form_->DefinitionRead(); }
const std::vector<TAutoLoginItem>& TfrmAppAutoSetup::Items() const { return form_->Items(); }
std::optional<std::string> TfrmAppAutoSetup::ReadPostData() { return form_->ReadPostData(); }
void TfrmAppAutoSetup::Ok() { form_->Ok(); }
bool TfrmAppAutoSetup::Closed() const { return form_->Closed(); }

void ShowAppAutoSetup(HWND owner, const TAppRecord& app) {
    AutoSetupFarmRequests farm;
    // Without a ProxyClient the fetch reports -1, so no definition is read. CurrentFarm is read at
    // the time of the call.
    farm.getAutoLogin = [](const std::string& appId, std::string& reply) {
        return ProxyClient ? ProxyClient->GetAutoLogin(CurrentFarm, appId, reply) : -1;
    };
    // Without a ProxyClient the post reports -1, which Ok treats as a failure.
    farm.postAutoLogin = [](const std::string& appId, const std::string& values) {
        return ProxyClient ? ProxyClient->PostAutoLogin(CurrentFarm, appId, values) : -1;
    };
    TfrmAppAutoSetup form(owner, std::move(farm));
    form.SetApplication(app);
    form.ShowModal();
}
