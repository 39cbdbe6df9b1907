/*
 * Wraps the system's static, button, edit, combo box and list view controls, plus a timer that
 * needs no window. Every Create goes through CreateControl, which builds the child window,
 * attaches it to the Wnd object and gives it the stock GUI font. After that, the methods send the
 * control's own messages, and they return empty, zero or -1 while no window exists. Notifications
 * arrive through the OnReflected overrides, which turn the codes of interest into the public
 * callbacks and return false for the rest. Timers have no window, so a process-wide map from timer
 * id to object lets the one shared callback find the Timer that fired.
 */
#include "Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <map>

namespace {

// Returns null without creating anything when the object already holds a window, so each object
// wraps at most one control. The id travels in the menu-handle argument, which is how a child
// window gets its control id. If Attach fails, the new window is destroyed, so no window is left
// without its object.
HWND CreateControl(Wnd& control, const char* className, const ControlArgs& args, DWORD style,
                   const std::string& text, DWORD exStyle = 0) {
    if (control.Handle()) return nullptr;
    // extraStyle is OR-ed in, so it can add styles but never remove the ones the caller passed.
    style |= WS_CHILD | args.extraStyle | (args.visible ? WS_VISIBLE : 0);
    HWND hwnd = CreateWindowExA(exStyle, className, text.c_str(), style, args.x, args.y, args.width, args.height,
                                args.parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)),
                                GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) return nullptr;
    if (!control.Attach(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    control.SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    return hwnd;
}

// A function-local static, built on first use; a Timer is in it only between a successful Start
// and the next Stop.
std::map<UINT_PTR, Timer*>& RunningTimers() {
    static std::map<UINT_PTR, Timer*> timers;
    return timers;
}

}  // namespace

// --- Label ------------------------------------------------------------------
HWND Label::Create(const CreateArgs& args) { return CreateControl(*this, "STATIC", args, SS_LEFT, args.text); }

// --- Button -----------------------------------------------------------------
HWND Button::Create(const CreateArgs& args) {
    // isDefault picks BS_DEFPUSHBUTTON, the style with the default button's heavier frame.
    return CreateControl(*this, "BUTTON", args, WS_TABSTOP | (args.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                         args.text);
}

bool Button::OnReflectedCommand(int code) {
    // Only clicks are handled; any other code is reported as not handled.
    if (code != BN_CLICKED) return false;
    if (onClick) onClick();
    return true;
}

// --- CheckBox ---------------------------------------------------------------
HWND CheckBox::Create(const CreateArgs& args) {
    // Stored before the window exists because PaintDisabled reads it to choose a round or a square
    // box.
    radio_ = args.radio;
    // The auto styles let the system toggle the box, or clear the other radio buttons of its
    // group, before BN_CLICKED arrives, so onChanged sees the new state; WS_GROUP marks where a
    // group begins.
    HWND hwnd = CreateControl(*this, "BUTTON", args,
                              WS_TABSTOP | (args.radio ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX) |
                                  (args.firstOfGroup ? WS_GROUP : 0),
                              args.text);
    // The initial state can only be set once the window exists.
    if (hwnd) SetChecked(args.checked);
    return hwnd;
}

LRESULT CheckBox::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Enabling or disabling switches which painter draws the box, so the whole client area is
    // invalidated; the message then still falls through to the normal handling below.
    if (msg == WM_ENABLE) InvalidateRect(hwnd_, nullptr, TRUE);
    // Only the paint messages of a disabled box are taken over; every message of an enabled box,
    // and every other message, goes to the base procedure.
    if (!IsWindowEnabled(hwnd_)) {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            PaintDisabled(dc);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        // WM_PRINTCLIENT brings its device context in wParam, so the same painter serves it
        // without BeginPaint.
        if (msg == WM_PRINTCLIENT) {
            PaintDisabled(reinterpret_cast<HDC>(wParam));
            return 0;
        }
    }
    return Wnd::WndProc(msg, wParam, lParam);
}

void CheckBox::PaintDisabled(HDC dc) {
    RECT client;
    GetClientRect(hwnd_, &client);
    // The parent's background, as the control itself asks for it.
    auto back = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(hwnd_), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
    // A parent that answers with no brush gets the button-face colour instead.
    FillRect(dc, &client, back ? back : GetSysColorBrush(COLOR_BTNFACE));
    auto font = reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    // The box and the gap before the caption as the system's check box has them.
    const int box = MulDiv(12, GetDeviceCaps(dc, LOGPIXELSX), 96) + 1;
    INT digit = 0;
    GetCharWidth32W(dc, L'0', L'0', &digit);
    // Vertically centred with integer division: a 20-pixel client and a 13-pixel box put the top
    // at 3.
    RECT boxRect{0, (client.bottom - box) / 2, box, (client.bottom - box) / 2 + box};
    const UINT kind = radio_ ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    // DFCS_INACTIVE draws the greyed box, while the check mark still follows the real state.
    DrawFrameControl(dc, &boxRect, DFC_BUTTON, kind | DFCS_INACTIVE | (IsChecked() ? DFCS_CHECKED : 0));
    // The window's own wide text: a caption of another code page stays as it is.
    wchar_t text[512] = {};
    InternalGetWindowText(hwnd_, text, static_cast<int>(std::size(text)));
    // The caption starts half a zero's width after the box; if GetCharWidth32W fails, digit stays
    // 0 and no gap is left.
    RECT caption{box + digit / 2, 0, client.right, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text, -1, &caption, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    // The previous font goes back into the DC before EndPaint, or before the WM_PRINTCLIENT sender
    // gets it back.
    SelectObject(dc, oldFont);
}

bool CheckBox::IsChecked() const {
    // BST_INDETERMINATE counts as unchecked, as does a missing window.
    return hwnd_ && SendMessageA(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::SetChecked(bool checked) {
    if (hwnd_) SendMessageA(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::OnReflectedCommand(int code) {
    if (code != BN_CLICKED) return false;
    // The state is read after the click, which the auto style has already applied.
    if (onChanged) onChanged(IsChecked());
    return true;
}

// --- OwnerRadioButton ------------------------------------------------------------
HWND OwnerRadioButton::Create(const CreateArgs& args) {
    // BS_RADIOBUTTON, unlike the auto style, changes neither its own state nor its group's on a
    // click; only SetChecked does.
    HWND hwnd = CreateControl(*this, "BUTTON", args, WS_TABSTOP | BS_RADIOBUTTON, args.text);
    if (hwnd) SetChecked(args.checked);
    return hwnd;
}

bool OwnerRadioButton::IsChecked() const { return hwnd_ && SendMessageA(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void OwnerRadioButton::SetChecked(bool checked) {
    if (hwnd_) SendMessageA(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool OwnerRadioButton::OnReflectedCommand(int code) {
    if (code != BN_CLICKED) return false;
    // Reports the click while the state is still as before, whether on or off, for the owner to
    // change.
    if (onClick) onClick();
    return true;
}

// --- Edit -------------------------------------------------------------------
HWND Edit::Create(const CreateArgs& args) {
    DWORD style = WS_TABSTOP | ES_LEFT;
    if (args.password) style |= ES_PASSWORD;
    if (args.readOnly) style |= ES_READONLY;
    // A multi-line edit scrolls vertically and keeps Enter as a new line; a one-line edit scrolls
    // sideways instead, so text longer than the box can be typed.
    style |= args.multiLine ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL : ES_AUTOHSCROLL;
    HWND hwnd = CreateControl(*this, "EDIT", args, style, args.text, WS_EX_CLIENTEDGE);
    if (!hwnd) return nullptr;
    // The password character is set to an asterisk explicitly after creation.
    if (args.password) SendMessageA(hwnd, EM_SETPASSWORDCHAR, '*', 0);
    // Zero or a negative length keeps the system's limit.
    if (args.maxLength > 0) SendMessageA(hwnd, EM_LIMITTEXT, static_cast<WPARAM>(args.maxLength), 0);
    // Read by WndProc on each WM_GETDLGCODE.
    leavesDialogKeys_ = args.leavesDialogKeys;
    return hwnd;
}

LRESULT Edit::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Every other message, and this one while the flag is off, goes unchanged to the base
    // procedure.
    if (msg != WM_GETDLGCODE || !leavesDialogKeys_) return Wnd::WndProc(msg, wParam, lParam);
    // A multi-line edit asks for every key; in a form that is no dialog its
    // Tab goes nowhere and its Escape closes its parent window.
    return DefaultProc(msg, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
}

void Edit::SetReadOnly(bool readOnly) {
    if (hwnd_) SendMessageA(hwnd_, EM_SETREADONLY, readOnly, 0);
}

void Edit::SelectAll() {
    if (hwnd_) SendMessageA(hwnd_, EM_SETSEL, 0, -1);
}

bool Edit::OnReflectedCommand(int code) {
    if (code == EN_SETFOCUS) {
        if (onFocused) onFocused();
        // The focus notice reaches onFocused but is still reported as not handled.
        return false;
    }
    // Only text changes count as handled.
    if (code != EN_CHANGE) return false;
    if (onTextChanged) onTextChanged();
    return true;
}

// --- ComboBox ---------------------------------------------------------------
HWND ComboBox::Create(const CreateArgs& args) {
    // The height of a combo box's window is that of its open list.
    ControlArgs place = args;
    // For a 24-pixel box and the default dropHeight of 200, the window is made 224 pixels tall.
    place.height = args.height + args.dropHeight;
    // CBS_DROPDOWNLIST gives a list the user cannot type into, so the window text stays empty; the
    // items carry the text.
    HWND hwnd = CreateControl(*this, "COMBOBOX", place, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, {});
    if (!hwnd) return nullptr;
    // Items go in before the selection because an index is valid only once its item exists; the
    // default -1 leaves nothing selected.
    SetItems(args.items);
    SetSelection(args.selection);
    return hwnd;
}

void ComboBox::SetItems(const std::vector<std::string>& items) {
    if (!hwnd_) return;
    // Resets before adding, so the call replaces the whole list; an item AddItem fails on is left
    // out.
    SendMessageA(hwnd_, CB_RESETCONTENT, 0, 0);
    for (const auto& item : items) AddItem(item);
}

int ComboBox::AddItem(std::string_view text) {
    if (!hwnd_) return -1;
    // A string_view need not end in a terminator, so the text is copied into a string first.
    const std::string item(text);
    const LRESULT index = SendMessageA(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    // CB_ERR and CB_ERRSPACE are both negative and become -1.
    return index < 0 ? -1 : static_cast<int>(index);
}

int ComboBox::Count() const { return hwnd_ ? static_cast<int>(SendMessageA(hwnd_, CB_GETCOUNT, 0, 0)) : 0; }

std::string ComboBox::ItemText(int index) const {
    // Out-of-range indexes and empty items both give an empty string.
    if (!hwnd_ || index < 0 || index >= Count()) return {};
    const LRESULT length = SendMessageA(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length <= 0) return {};
    // One byte more than the length holds the terminator the control writes; the resize then keeps
    // only the count it reports.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const LRESULT got =
        SendMessageA(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

int ComboBox::Selection() const {
    if (!hwnd_) return -1;
    const LRESULT index = SendMessageA(hwnd_, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void ComboBox::SetSelection(int index) {
    // -1 clears the selection.
    if (hwnd_) SendMessageA(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ComboBox::WidestItemWidth() const {
    if (!hwnd_) return 0;
    HDC dc = GetDC(hwnd_);
    // The control's own font is selected into its DC, so the widths match what the list shows.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd_, WM_GETFONT, 0, 0)));
    int widest = 0;
    // Count() is asked again on every pass, and every item is measured at its full length.
    for (int i = 0; i < Count(); ++i) {
        const std::string text = ItemText(i);
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    return widest;
}

void ComboBox::FitDropDownToItems() {
    if (!hwnd_) return;
    RECT box{};
    GetWindowRect(hwnd_, &box);
    // The list's frame, the items' margins and a scroll bar it may need.
    const int chrome = 4 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
    // A 150-pixel box whose widest item measures 200 gets a 225-pixel list; items narrower than
    // the box leave the list at the box's width.
    const int width = std::max(static_cast<int>(box.right - box.left), WidestItemWidth() + chrome);
    SendMessageA(hwnd_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

bool ComboBox::OnReflectedCommand(int code) {
    if (code != CBN_SELCHANGE) return false;
    // The selection is read back from the control and may be -1.
    if (onSelectionChanged) onSelectionChanged(Selection());
    return true;
}

// --- ListView ---------------------------------------------------------------
HWND ListView::Create(const CreateArgs& args) {
    // The list view classes are registered once per process, on the first Create; a failure is
    // remembered, and every later Create returns null too.
    static const bool initialised = [] {
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_LISTVIEW_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
    }();
    if (!initialised) return nullptr;
    DWORD style = WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | (args.singleSelect ? LVS_SINGLESEL : 0);
    HWND hwnd = CreateControl(*this, WC_LISTVIEWA, args, style, {}, WS_EX_CLIENTEDGE);
    if (!hwnd) return nullptr;
    // The mask limits the change to the full-row-select bit and leaves the other extended styles
    // as they are.
    if (args.fullRowSelect) SendMessageA(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (const auto& column : args.columns) AddColumn(column);
    return hwnd;
}

void ListView::AddColumn(const Column& column) {
    if (!hwnd_) return;
    HWND header = reinterpret_cast<HWND>(SendMessageA(hwnd_, LVM_GETHEADER, 0, 0));
    // The header's item count is the number of columns, so a new column goes at the end; without a
    // header it goes first.
    const int index = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    // LVCOLUMNA takes a non-const pointer, so the title is copied.
    std::string title = column.title;
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = title.data();
    col.cx = column.width;
    // The sub-item index equals the position, so column n shows cell n of each row.
    col.iSubItem = index;
    SendMessageA(hwnd_, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&col));
}

int ListView::RowCount() const {
    return hwnd_ ? static_cast<int>(SendMessageA(hwnd_, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

int ListView::AddRow(const std::vector<std::string>& cells) {
    if (!hwnd_) return -1;
    std::string first = cells.empty() ? std::string() : cells[0];
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    // Inserting at the current count appends, and the control returns the index it actually used,
    // or -1.
    item.iItem = RowCount();
    item.pszText = first.data();
    const int row = static_cast<int>(SendMessageA(hwnd_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0) return -1;
    // The first cell went in with the item; each later cell is set as a sub-item of the returned
    // row.
    for (size_t column = 1; column < cells.size(); ++column) SetCell(row, static_cast<int>(column), cells[column]);
    return row;
}

void ListView::SetCell(int row, int column, std::string_view text) {
    if (!hwnd_) return;
    std::string value(text);
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = value.data();
    // LVM_SETITEMTEXTA takes the row in wParam and only iSubItem and pszText from the item.
    SendMessageA(hwnd_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string ListView::Cell(int row, int column) const {
    if (!hwnd_ || row < 0 || row >= RowCount()) return {};
    // The control copies at most the buffer size and says how much it copied,
    // so grow until the text fits.
    for (size_t size = 256;; size *= 2) {
        std::string text(size, '\0');
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(size);
        const LRESULT got =
            SendMessageA(hwnd_, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        if (got < 0) return {};
        // A count below size - 1 means the text fitted. A full buffer may mean it was cut, so the
        // size doubles through 256, 512 and up to 1 MiB, where whatever came back is returned.
        if (static_cast<size_t>(got) < size - 1 || size >= (1u << 20)) {
            text.resize(static_cast<size_t>(got));
            return text;
        }
    }
}

bool ListView::DeleteRow(int row) {
    // A negative row is refused before the control is asked.
    return hwnd_ && row >= 0 && SendMessageA(hwnd_, LVM_DELETEITEM, static_cast<WPARAM>(row), 0) != FALSE;
}

void ListView::Clear() {
    if (hwnd_) SendMessageA(hwnd_, LVM_DELETEALLITEMS, 0, 0);
}

int ListView::FindRow(std::string_view text) const {
    if (!hwnd_) return -1;
    // LVM_FINDITEM ignores case; the rows' keys do not.
    for (int row = 0, count = RowCount(); row < count; ++row)
        if (Cell(row, 0) == text) return row;
    return -1;
}

int ListView::SelectedRow() const {
    if (!hwnd_) return -1;
    // Searching from -1 finds the first selected row; the control answers -1 when there is none.
    return static_cast<int>(SendMessageA(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ListView::SelectRow(int row) {
    if (!hwnd_) return;
    LVITEMA item{};
    // State and mask both name selected and focused, so the row gains both and no other bit
    // changes.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool ListView::OnReflectedNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // Only a change from unselected to selected counts, so a cleared selection or a focus-only
        // change does not fire the callback.
        const bool nowSelected = (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED);
        if ((change->uChanged & LVIF_STATE) && nowSelected && onSelectionChanged) onSelectionChanged(change->iItem);
        // Every LVN_ITEMCHANGED is reported as handled, with or without a callback.
        return true;
    }
    case NM_DBLCLK:
        // iItem is -1 when the double click was on no row.
        if (onDoubleClick) onDoubleClick(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
        return true;
    case NM_RCLICK:
        if (onRightClick) {
            auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
            // ptAction is in the list's client coordinates; the callback gets screen coordinates.
            POINT screen = activate->ptAction;
            ClientToScreen(hwnd_, &screen);
            onRightClick(activate->iItem, screen);
        }
        return true;
    default:
        return false;
    }
}

// --- Timer ------------------------------------------------------------------
Timer::Timer(UINT intervalMs, std::function<void()> tick) : onTick(std::move(tick)), interval_(intervalMs) {}

// Stopping here takes the object out of the map, so no later tick can reach it after it is
// destroyed.
Timer::~Timer() { Stop(); }

void Timer::SetInterval(UINT intervalMs) {
    interval_ = intervalMs;
    // A running timer restarts at the new interval; a stopped one just keeps the value for the
    // next Start.
    if (IsRunning()) {
        Stop();
        Start();
    }
}

bool Timer::Start() {
    // Stopping first means that calling Start twice still leaves one system timer and one map
    // entry.
    Stop();
    // With no window, SetTimer picks the id itself and returns it, or 0 on failure.
    id_ = SetTimer(nullptr, 0, interval_, &Timer::Proc);
    if (id_) RunningTimers()[id_] = this;
    return id_ != 0;
}

void Timer::Stop() {
    if (!id_) return;
    KillTimer(nullptr, id_);
    RunningTimers().erase(id_);
    id_ = 0;
}

void CALLBACK Timer::Proc(HWND, UINT, UINT_PTR id, DWORD) {
    // A tick whose id is no longer in the map is dropped.
    auto found = RunningTimers().find(id);
    if (found == RunningTimers().end()) return;
    Timer* timer = found->second;
    Guarded("timer", timer->onTick);
}
