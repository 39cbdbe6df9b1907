// The traffic list on Win32: title strip with the pin button, the column
// titles, the rows drawn from TCltGrid, the row menu and the timers.
#include "ufmClt.h"

#include "IPC.h"  // IsOurProgramWindow, OwnProgramPath
#include "LanguageStyle.h"
#include "uShareMemCommon.h"

#include <commctrl.h>

#include <algorithm>

namespace {

constexpr int kListWidth = 583;
constexpr int kListHeight = 244;
constexpr int kTitleHeight = 24;
constexpr int kHeaderHeight = 20;
constexpr int kMenuMargin = 10;
// How often the pointer is looked at while the list shows, to tell when it
// comes in and goes out over any of the list's parts.
constexpr UINT kPointerWatchMs = 100;
// The window and key columns stay in the model only.
constexpr int kVisibleColumns = ColClientWindow;
constexpr COLORREF kProgressLow = RGB(255, 255, 255);
constexpr COLORREF kProgressHigh = RGB(0, 128, 0);

std::string Text(std::string_view key) { return CurrentLanguage ? CurrentLanguage->GetText(key) : std::string(); }

COLORREF Blend(COLORREF from, COLORREF to, double t) {
    auto mix = [t](int a, int b) { return static_cast<BYTE>(a + (b - a) * t + 0.5); };
    return RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
               mix(GetBValue(from), GetBValue(to)));
}

void FillColor(HDC dc, const RECT& rect, COLORREF color) {
    SetBkColor(dc, color);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// A progress cell: the filled part runs from white to green over the cell.
void DrawProgress(HDC dc, RECT cell, double fraction) {
    InflateRect(&cell, -2, -2);
    FillColor(dc, cell, kProgressLow);
    const int width = cell.right - cell.left;
    const int filled = static_cast<int>(width * fraction + 0.5);
    for (int x = 0; x < filled; ++x) {
        const RECT line{cell.left + x, cell.top, cell.left + x + 1, cell.bottom};
        FillColor(dc, line, Blend(kProgressLow, kProgressHigh, width > 1 ? static_cast<double>(x) / (width - 1) : 1.0));
    }
}

}  // namespace

// The grid: a report list whose rows the list draws itself from the model,
// so that the progress cells and the centred first column look as meant.
class TfmClt::GridView : public ListView {
public:
    explicit GridView(const TCltGrid& grid) : grid_(grid) {}

protected:
    bool OnReflectedNotify(NMHDR* header, LRESULT& result) override {
        if (header->code != NM_CUSTOMDRAW) return ListView::OnReflectedNotify(header, result);
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            result = CDRF_NOTIFYITEMDRAW;
            return true;
        case CDDS_ITEMPREPAINT:
            DrawRow(draw->nmcd.hdc, static_cast<int>(draw->nmcd.dwItemSpec));
            result = CDRF_SKIPDEFAULT;
            return true;
        default:
            result = CDRF_DODEFAULT;
            return true;
        }
    }

private:
    void DrawRow(HDC dc, int row) {
        if (row < 0 || row >= grid_.RowCount()) return;
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        if (!SendMessageA(hwnd_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds)))
            return;
        const bool selected =
            (SendMessageA(hwnd_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
        FillColor(dc, bounds, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const TCltRow& cells = grid_.Row(row);
        int x = bounds.left;
        for (int column = 0; column < CltColumnCount; ++column) {
            const CltColumnLook& look = CltColumns()[static_cast<std::size_t>(column)];
            if (look.width <= 0) continue;
            RECT cell{x, bounds.top, x + look.width, bounds.bottom};
            x += look.width;
            if (look.progress) {
                DrawProgress(dc, cell, CltProgressFraction(cells[static_cast<std::size_t>(column)]));
                continue;
            }
            // The narrow columns hold "0.488KB/s" only with the smallest inset.
            InflateRect(&cell, -1, 0);
            const std::string& text = cells[static_cast<std::size_t>(column)];
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                      (look.centred ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS |
                          DT_NOPREFIX);
        }
    }

    const TCltGrid& grid_;
};

TfmClt::TfmClt() : view_(std::make_unique<GridView>(grid_)) {}

TfmClt::~TfmClt() {
    sweep_.Stop();
    pointerWatch_.Stop();
    grid_.onChanged = nullptr;
    // The controls go with the window, before the font and icons they use.
    if (hwnd_) {
        HWND hwnd = hwnd_;
        Unbind();
        DestroyWindow(hwnd);
    }
    for (HICON icon : pinIcons_)
        if (icon) DestroyIcon(icon);
    if (font_) DeleteObject(font_);
}

bool TfmClt::Create(const CreateArgs& args) {
    ownProgram_ = args.ownProgram.empty() ? OwnProgramPath() : args.ownProgram;
    Wnd::CreateArgs wa;
    wa.title = "fmClt";
    wa.style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER;
    wa.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    RECT frame{0, 0, kListWidth, kListHeight};
    AdjustWindowRectEx(&frame, wa.style, FALSE, wa.exStyle);
    wa.x = 0;
    wa.y = 0;
    wa.width = frame.right - frame.left;
    wa.height = frame.bottom - frame.top;
    if (!Wnd::Create(wa)) return false;

    HMODULE instance = args.resources ? args.resources : GetModuleHandleA(nullptr);
    pinIcons_[0] = static_cast<HICON>(LoadImageA(instance, "PINOFF", IMAGE_ICON, 16, 16, 0));
    pinIcons_[1] = static_cast<HICON>(LoadImageA(instance, "PINON", IMAGE_ICON, 16, 16, 0));
    // Small enough that "0.488KB/s" fits the 60-pixel rate columns.
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");

    Panel::CreateArgs pa;
    pa.parent = hwnd_;
    pa.width = kListWidth;
    pa.height = kTitleHeight;
    pa.headerHeight = kTitleHeight;
    title_.Create(pa);
    title_.SetHeaderFont(font_);

    FlatButton::CreateArgs ba;
    ba.parent = title_.Handle();
    ba.x = kListWidth - FlatButton::DefaultSize - 3;
    ba.y = (kTitleHeight - FlatButton::DefaultSize) / 2;
    ba.width = FlatButton::DefaultSize;
    ba.height = FlatButton::DefaultSize;
    ba.glyph = pinIcons_[0];
    ba.hint = "pin";
    pin_.Create(ba);
    pin_.onClick = [this] { TogglePin(); };

    // Titles over the visible columns; a rate's title spans its bar and its figure.
    const int spans[] = {1, 1, 1, 2, 2, 1, 1};
    int column = 0;
    int x = 0;
    for (int span : spans) {
        int width = 0;
        for (int i = 0; i < span; ++i) width += CltColumns()[static_cast<std::size_t>(column++)].width;
        auto label = std::make_unique<Label>();
        Label::CreateArgs la;
        la.parent = hwnd_;
        la.x = x;
        la.y = kTitleHeight;
        la.width = width;
        la.height = kHeaderHeight;
        la.extraStyle = SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN;
        label->Create(la);
        label->SetFont(font_);
        headers_.push_back(std::move(label));
        x += width;
    }

    ListView::CreateArgs ga;
    ga.parent = hwnd_;
    ga.y = kTitleHeight + kHeaderHeight;
    ga.width = kListWidth;
    ga.height = kListHeight - ga.y;
    // The title row above carries the column titles.
    ga.extraStyle = LVS_NOCOLUMNHEADER;
    for (const CltColumnLook& look : CltColumns())
        if (look.width > 0) ga.columns.push_back({"", look.width});
    view_->Create(ga);
    // The columns fill the width exactly; an edge would push them under a scroll bar.
    SetWindowLongPtrA(view_->Handle(), GWL_EXSTYLE, GetWindowLongPtrA(view_->Handle(), GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    SetWindowPos(view_->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    SendMessageA(view_->Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_DOUBLEBUFFER, LVS_EX_DOUBLEBUFFER);
    view_->SetFont(font_);
    view_->onRightClick = [this](int, POINT screen) { PopupMenu(screen); };

    for (CltCommand command : {CltCommand::Show, CltCommand::Disconnect, CltCommand::Logoff, CltCommand::Close})
        pm1_.Add("", [this, command] { RunCommand(command); });
    pm1_.onDrawItem = [](const MenuItem& item, const DRAWITEMSTRUCT& draw) {
        RECT margin = draw.rcItem;
        margin.right = margin.left + kMenuMargin;
        FillColor(draw.hDC, margin, GetSysColor(COLOR_MENU));
        DRAWITEMSTRUCT shifted = draw;
        shifted.rcItem.left += kMenuMargin;
        Menu::DrawItemDefault(item, shifted);
    };
    pm1_.onMeasureItem = [](const MenuItem&, MEASUREITEMSTRUCT& measure) { measure.itemWidth += kMenuMargin; };

    grid_.onChanged = [this] { ShowRows(); };
    sweep_.SetInterval(CltSweepMs);
    sweep_.onTick = [this] { Sweep(); };
    sweep_.Start();
    pointerWatch_.SetInterval(kPointerWatchMs);
    pointerWatch_.onTick = [this] { WatchPointer(); };
    ApplyLanguage();
    return true;
}

void TfmClt::ApplyLanguage() {
    std::string title = Text("CltInfo_Yyll");
    // The title's own default, in the system's Chinese code page like the language files.
    if (title.empty()) title = "\xD3\xA6\xD3\xC3\xC1\xF7\xC1\xBF\xCD\xB3\xBC\xC6";
    title_.SetCaption(title);
    const char* keys[] = {"CltInfo_xh",       "CltInfo_Sesssion",  "CltInfo_SvrName",  "CltInfo_SendRate",
                          "CltInfo_RecvRate", "CltInfo_TotalSend", "CltInfo_TotalRecv"};
    for (std::size_t i = 0; i < headers_.size() && i < std::size(keys); ++i) headers_[i]->SetText(Text(keys[i]));
    const char* items[] = {"ClientShow", "VulDisConn", "VulLogoff", "VULExit"};
    for (std::size_t i = 0; i < pm1_.Count(); ++i) pm1_.Item(i).text = Text(items[i]);
}

void TfmClt::FormShow() {
    // The widths are put back each time: a user may have dragged them.
    int visible = 0;
    for (const CltColumnLook& look : CltColumns())
        if (look.width > 0) SendMessageA(view_->Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(visible++), look.width);
    pointerInside_ = false;
    pointerWatch_.Start();
}

// The view follows the model: the same sessions in the same order get their
// changed cells only; otherwise it is refilled, keeping the selected session
// selected.
void TfmClt::ShowRows() {
    HWND list = view_->Handle();
    if (!list) return;
    std::vector<std::string> keys;
    for (int row = 0; row < grid_.RowCount(); ++row) keys.push_back(grid_.Row(row)[ColKey]);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    if (keys != shownKeys_) {
        const int selected = view_->SelectedRow();
        const std::string selectedKey = selected >= 0 && selected < static_cast<int>(shownKeys_.size())
                                            ? shownKeys_[static_cast<std::size_t>(selected)]
                                            : std::string();
        view_->Clear();
        for (int row = 0; row < grid_.RowCount(); ++row) {
            const TCltRow& cells = grid_.Row(row);
            view_->AddRow({cells.begin(), cells.begin() + kVisibleColumns});
        }
        shownKeys_ = std::move(keys);
        const int again = selectedKey.empty() ? -1 : grid_.FindSessionRow(selectedKey);
        if (again >= 0) view_->SelectRow(again);
    } else {
        for (int row = 0; row < grid_.RowCount(); ++row)
            for (int column = 0; column < kVisibleColumns; ++column) {
                const std::string& text = grid_.Row(row)[static_cast<std::size_t>(column)];
                if (view_->Cell(row, column) != text) view_->SetCell(row, column, text);
            }
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, FALSE);
}

bool TfmClt::GetSelectedClientWindow(HWND& window) const {
    window = nullptr;
    const int row = view_->SelectedRow();
    if (row < 0) return false;
    window = TShareMem::FromBlock(grid_.ClientWindowOf(row));
    return window != nullptr;
}

void TfmClt::SelectRow(int row) { view_->SelectRow(row); }

void TfmClt::UpdateSession(const TSessionTraffic& record) {
    grid_.UpdateSession(record, [this](std::uint32_t window) {
        if (IsOurSessionClient(TShareMem::FromBlock(window))) return true;
        OutputDebugStringA("KelAgent: a traffic record's window is not a session client; no row\n");
        return false;
    });
}

bool TfmClt::RunCommand(CltCommand command) {
    HWND window = nullptr;
    if (!GetSelectedClientWindow(window)) return false;
    // A row's handle came from another process's record: it may be stale
    // (reused by another program) or forged.
    if (!IsOurSessionClient(window)) {
        OutputDebugStringA("KelAgent: a traffic row's window is not a session client; command not sent\n");
        return false;
    }
    const CltCommandMessage message = CommandMessage(command);
    if (message.bringToTop) BringWindowToTop(window);
    return PostMessageA(window, message.message, 0, 0) != FALSE;
}

void TfmClt::Sweep() {
    grid_.Sweep([this](std::uint32_t window) { return IsOurSessionClient(TShareMem::FromBlock(window)); });
}

bool TfmClt::IsOurSessionClient(HWND window) const {
    return IsOurProgramWindow(window, Wnd::ClassName(), "KelClient.exe", ownProgram_);
}

void TfmClt::TogglePin() {
    pinned_ = !pinned_;
    keepOpen_ = pinned_;
    pin_.SetGlyph(pinIcons_[pinned_ ? 1 : 0]);
    if (setAutoHide) setAutoHide(!pinned_);
}

void TfmClt::MouseEnter() {
    if (setAutoHide) setAutoHide(false);
    keepOpen_ = true;
}

void TfmClt::MouseLeave() {
    if (pinned_) return;
    if (setAutoHide) setAutoHide(true);
    keepOpen_ = false;
}

void TfmClt::WatchPointer() {
    if (!IsWindowVisible(hwnd_)) {
        pointerWatch_.Stop();
        return;
    }
    // A row menu belongs to the list even though the pointer is on it.
    if (menuOpen_) return;
    POINT pointer{};
    if (!GetCursorPos(&pointer)) return;
    HWND under = WindowFromPoint(pointer);
    const bool inside = under && (under == hwnd_ || IsChild(hwnd_, under));
    if (inside == pointerInside_) return;
    pointerInside_ = inside;
    if (inside)
        MouseEnter();
    else
        MouseLeave();
}

void TfmClt::PopupMenu(POINT screen) {
    const bool enabled = CltCommandsEnabled(view_->RowCount(), view_->SelectedRow());
    for (std::size_t i = 0; i < pm1_.Count(); ++i) pm1_.Item(i).enabled = enabled;
    menuOpen_ = true;
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{menuOpen_};
    pm1_.Popup(hwnd_, screen.x, screen.y);
}

LRESULT TfmClt::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SHOWWINDOW:
        if (wParam) Guarded("TfmClt.FormShow", [this] { FormShow(); });
        break;
    case WM_CLOSE:
        // Hidden, never destroyed: the bar owns the list for its whole life.
        ShowWindow(hwnd_, SW_HIDE);
        return 0;
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}
