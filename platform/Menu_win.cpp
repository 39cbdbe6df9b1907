/*
 * Builds a system popup menu from the item list each time Popup runs and destroys it when the menu
 * closes. Leaf items get command ids by their place in a list shared across the whole sub-menu
 * tree. Owner-drawn items are also entered in OpenItems, so HandleOwnerDraw can check a message's
 * item pointer before using it. The chosen item's onClick runs only after the system menu is gone
 * and its items have left OpenItems.
 */
#include "Menu.h"

#include "Wnd.h"

#include <algorithm>
#include <map>

namespace {

// The items of the menu that is open now, so that the owner's messages are
// checked against live items before their data pointer is used.
std::map<const MenuItem*, const Menu*>& OpenItems() {
    // Function-local static, made on first use; every menu of the thread shares it.
    static std::map<const MenuItem*, const Menu*> items;
    return items;
}

HFONT MenuFont() {
    // Made once and kept for the process; the stock GUI font stands in when the system metrics
    // cannot be read.
    static HFONT font = [] {
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof(metrics);
        if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
            return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        return CreateFontIndirectA(&metrics.lfMenuFont);
    }();
    return font;
}

// Room for the check mark or the icon on the left, and for the sub-menu arrow.
constexpr int kLeftMargin = 24;
constexpr int kRightMargin = 20;

}  // namespace

// Clear drops the items from OpenItems before freeing them; a sub-menu's items go the same way
// when its own destructor runs.
Menu::~Menu() { Clear(); }

MenuItem& Menu::Add(std::string text, std::function<void()> onClick) {
    auto item = std::make_unique<MenuItem>();
    item->text = std::move(text);
    item->onClick = std::move(onClick);
    items_.push_back(std::move(item));
    return *items_.back();
}

MenuItem& Menu::AddSeparator() {
    MenuItem& item = Add({});
    item.separator = true;
    return item;
}

Menu& Menu::AddSubMenu(std::string text) {
    MenuItem& item = Add(std::move(text));
    item.subMenu = std::make_unique<Menu>();
    // The parent link lets DrawingMenu climb to an ancestor's drawing callback.
    item.subMenu->parent_ = this;
    return *item.subMenu;
}

void Menu::Clear() {
    for (const auto& item : items_) OpenItems().erase(item.get());
    items_.clear();
}

// The nearest menu up the parent chain with onDrawItem, this one first; a sub-sub-menu without one
// under a root with one resolves to the root, and null when no menu in the chain has one.
const Menu* Menu::DrawingMenu() const {
    for (const Menu* menu = this; menu; menu = menu->parent_)
        if (menu->onDrawItem) return menu;
    return nullptr;
}

HMENU Menu::Build(std::vector<MenuItem*>& byId, std::vector<const MenuItem*>& drawn) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    const bool ownerDrawn = DrawingMenu() != nullptr;
    for (const auto& holder : items_) {
        MenuItem& item = *holder;
        if (!item.visible) continue;
        MENUITEMINFOA info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING;
        if (item.separator) {
            // Separators get no id, no data and no owner-draw, so they never reach byId, OpenItems
            // or the callbacks.
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
            InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &info);
            continue;
        }
        info.fType = (ownerDrawn ? MFT_OWNERDRAW : MFT_STRING) | (item.radio ? MFT_RADIOCHECK : 0);
        info.fState = (item.enabled ? MFS_ENABLED : MFS_DISABLED) | (item.checked ? MFS_CHECKED : 0) |
                      (item.isDefault ? MFS_DEFAULT : 0);
        // The item's address rides in the menu item and is looked up in OpenItems when measure and
        // draw messages arrive.
        info.dwItemData = reinterpret_cast<ULONG_PTR>(&item);
        info.dwTypeData = item.text.data();
        if (item.subMenu) {
            info.fMask |= MIIM_SUBMENU;
            // The shared byId keeps ids unique across the whole tree, so one TrackPopupMenuEx
            // result finds any leaf.
            info.hSubMenu = item.subMenu->Build(byId, drawn);
        } else {
            byId.push_back(&item);
            // Ids start at 1: the first leaf gets 1 and sits at byId[0], leaving 0 for "nothing
            // chosen".
            info.wID = static_cast<UINT>(byId.size());
        }
        if (ownerDrawn) {
            // Mapped to the item's own menu, so the callback is looked up through DrawingMenu when
            // each message comes.
            OpenItems()[&item] = this;
            drawn.push_back(&item);
        }
        InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &info);
    }
    return menu;
}

bool Menu::Popup(HWND owner, int x, int y, UINT flags) {
    std::vector<MenuItem*> byId;
    std::vector<const MenuItem*> drawn;
    HMENU menu = Build(byId, drawn);
    if (!menu) return false;
    // A menu of a window that is not in the foreground does not close when
    // the user clicks elsewhere.
    SetForegroundWindow(owner);
    // TPM_RETURNCMD hands back the chosen id instead of posting WM_COMMAND; TPM_NONOTIFY keeps the
    // menu from sending the owner notifications while it tracks.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, flags | TPM_RETURNCMD | TPM_NONOTIFY, x, y, owner, nullptr));
    // An empty message, so the owner's thread runs one more message after the menu has returned.
    PostMessageA(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    // The items leave OpenItems before onClick runs, since the handler may clear or free this
    // menu.
    for (const MenuItem* item : drawn) OpenItems().erase(item);
    // Zero means the menu was dismissed; a larger id than byId holds cannot be ours.
    if (chosen == 0 || chosen > byId.size()) return false;
    // Last use of this object: the handler may ask for the menu to be freed.
    Guarded("menu command", byId[chosen - 1]->onClick);
    return true;
}

bool Menu::HandleOwnerDraw(UINT msg, LPARAM lParam, LRESULT& result) {
    if (msg == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Messages for controls are left to the owner's other handlers.
        if (!measure || measure->CtlType != ODT_MENU) return false;
        auto found = OpenItems().find(reinterpret_cast<const MenuItem*>(measure->itemData));
        // A pointer that is not a live item of an open menu is not dereferenced.
        if (found == OpenItems().end()) return false;
        const MenuItem& item = *found->first;
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, MenuFont());
        SIZE size{};
        GetTextExtentPoint32A(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // Text 60 pixels wide gives 60 + 24 + 20 = 104.
        measure->itemWidth = static_cast<UINT>(size.cx + kLeftMargin + kRightMargin);
        // At least the system menu height: with SM_CYMENU 19 and text 16 high, 20 wins.
        measure->itemHeight = static_cast<UINT>(std::max<int>(GetSystemMetrics(SM_CYMENU), size.cy + 4));
        if (const Menu* drawing = found->second->DrawingMenu(); drawing && drawing->onMeasureItem)
            drawing->onMeasureItem(item, *measure);
        result = TRUE;
        return true;
    }
    if (msg == WM_DRAWITEM) {
        auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (!draw || draw->CtlType != ODT_MENU) return false;
        auto found = OpenItems().find(reinterpret_cast<const MenuItem*>(draw->itemData));
        if (found == OpenItems().end()) return false;
        // The drawing callback may be gone; the message still counts as handled.
        if (const Menu* drawing = found->second->DrawingMenu()) drawing->onDrawItem(*found->first, *draw);
        result = TRUE;
        return true;
    }
    return false;
}

void Menu::DrawItemDefault(const MenuItem& item, const DRAWITEMSTRUCT& draw) {
    HDC dc = draw.hDC;
    RECT rc = draw.rcItem;
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    const bool grayed = (draw.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    FillRect(dc, &rc, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    const int iconSize = GetSystemMetrics(SM_CXSMICON);
    if (HICON icon = item.Icon()) {
        // Centred in the left margin: a 16-pixel icon starts 4 pixels in.
        DrawIconEx(dc, rc.left + (kLeftMargin - iconSize) / 2, rc.top + (rc.bottom - rc.top - iconSize) / 2, icon,
                   iconSize, iconSize, 0, nullptr, DI_NORMAL);
    } else if (item.checked) {
        RECT mark{rc.left + 4, rc.top + (rc.bottom - rc.top - iconSize) / 2, rc.left + 4 + iconSize,
                  rc.top + (rc.bottom - rc.top + iconSize) / 2};
        DrawFrameControl(dc, &mark, DFC_MENU, item.radio ? DFCS_MENUBULLET : DFCS_MENUCHECK);
    }
    // The system's DC is left with its own font, mode and colour once the text is drawn.
    HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(
        dc, GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    RECT text = rc;
    text.left += kLeftMargin;
    text.right -= kRightMargin;
    DrawTextA(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}
