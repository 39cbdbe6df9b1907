/*
 * Implements CheckGrid on ListView. Cells in the configured check columns store "1" or "0" as
 * text. Custom draw paints those cells as check boxes, and a click on one, or space on the
 * selected row, toggles it and reports the change through onCheckChanged. Other notifications go
 * to ListView.
 */
#include "CheckGrid.h"

#include <commctrl.h>

#include <algorithm>

HWND CheckGrid::Create(const CreateArgs& args) {
    // The check column list is copied before the window is created and stays fixed afterwards.
    checkColumns_ = args.checkColumns;
    HWND hwnd = ListView::Create(args);
    if (hwnd && args.gridLines) SendMessageA(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
    return hwnd;
}

bool CheckGrid::IsCheckColumn(int column) const {
    return std::find(checkColumns_.begin(), checkColumns_.end(), column) != checkColumns_.end();
}

// Any text other than exactly "1", an empty cell included, counts as unticked.
bool CheckGrid::IsChecked(int row, int column) const { return Cell(row, column) == "1"; }

void CheckGrid::SetChecked(int row, int column, bool checked) { SetCell(row, column, checked ? "1" : "0"); }

void CheckGrid::SetColumnTitle(int column, const std::string& title) {
    if (!hwnd_) return;
    // Copied because LVCOLUMNA wants a non-const text pointer.
    std::string text = title;
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT;
    col.pszText = text.data();
    SendMessageA(hwnd_, LVM_SETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

void CheckGrid::Toggle(int row, int column) {
    // Negative or out-of-range rows and ordinary columns are ignored. The callback fires only
    // after the cell text has changed.
    if (row < 0 || row >= RowCount() || !IsCheckColumn(column)) return;
    const bool checked = !IsChecked(row, column);
    SetChecked(row, column, checked);
    if (onCheckChanged) onCheckChanged(row, column, checked);
}

void CheckGrid::DrawCheck(HDC dc, int row, int column) {
    RECT cell{};
    // LVM_GETSUBITEMRECT reads the subitem index from top and the rectangle kind from left, and
    // returns the rectangle in the same struct.
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    if (!SendMessageA(hwnd_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) return;
    const bool selected = (SendMessageA(hwnd_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
                           LVIS_SELECTED) != 0;
    // Paints the highlight background on selected rows, since default drawing is skipped for these
    // cells.
    FillRect(dc, &cell, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // The box side is the cell height minus 2, limited to between 1 and 13, and the box is centred
    // in the cell. A 17-pixel row gives 13 and a 10-pixel row gives 8.
    const int side = std::min<int>(13, std::max<int>(cell.bottom - cell.top - 2, 1));
    const int x = cell.left + (cell.right - cell.left - side) / 2;
    const int y = cell.top + (cell.bottom - cell.top - side) / 2;
    RECT box{x, y, x + side, y + side};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (IsChecked(row, column) ? DFCS_CHECKED : 0));
}

bool CheckGrid::OnReflectedNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            // Requesting item and then subitem notifications lets each cell be drawn on its own.
            // Check cells skip default drawing, so their "1" or "0" text never shows.
            result = CDRF_NOTIFYITEMDRAW;
            return true;
        case CDDS_ITEMPREPAINT:
            result = CDRF_NOTIFYSUBITEMDRAW;
            return true;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            if (!IsCheckColumn(draw->iSubItem)) {
                result = CDRF_DODEFAULT;
                return true;
            }
            DrawCheck(draw->nmcd.hdc, static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem);
            result = CDRF_SKIPDEFAULT;
            return true;
        default:
            result = CDRF_DODEFAULT;
            return true;
        }
    }
    case NM_CLICK: {
        auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
        LVHITTESTINFO hit{};
        hit.pt = activate->ptAction;
        // The hit test yields the row and column under the click. A click on blank space gives a
        // negative row and does nothing.
        if (SendMessageA(hwnd_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) >= 0 && hit.iItem >= 0)
            Toggle(hit.iItem, hit.iSubItem);
        return true;
    }
    case LVN_KEYDOWN: {
        auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
        // Space toggles only the first check column, on the selected row.
        if (key->wVKey == VK_SPACE && !checkColumns_.empty()) Toggle(SelectedRow(), checkColumns_.front());
        return true;
    }
    default:
        return ListView::OnReflectedNotify(header, result);
    }
}
