// Popup menus (start menu, context menus, the tray menu) described as items
// and built into a system menu each time they open, so that hiding, checking
// and disabling an item is a field change. Owner-drawn when the menu has a
// drawing callback. Win32 only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Menu;

struct MenuItem {
    std::string text;
    std::function<void()> onClick;
    HICON icon = nullptr;  // for the drawing callback; the menu does not own it
    // Asked each time an item without `icon` is drawn: a picture that is made
    // only when a menu first shows it.
    std::function<HICON()> iconSource;
    HICON Icon() const { return icon ? icon : iconSource ? iconSource() : nullptr; }
    bool enabled = true;
    bool checked = false;
    bool radio = false;
    bool visible = true;
    bool isDefault = false;
    bool separator = false;
    std::unique_ptr<Menu> subMenu;
};

class Menu {
public:
    // Given the default size of an item, may change it.
    using MeasureFn = std::function<void(const MenuItem& item, MEASUREITEMSTRUCT& measure)>;
    using DrawFn = std::function<void(const MenuItem& item, const DRAWITEMSTRUCT& draw)>;

    Menu() = default;
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    MenuItem& Add(std::string text, std::function<void()> onClick = {});
    MenuItem& AddSeparator();
    Menu& AddSubMenu(std::string text);
    void Clear();
    size_t Count() const { return items_.size(); }
    MenuItem& Item(size_t index) { return *items_.at(index); }

    // A drawing callback makes the items owner-drawn; sub-menus without one
    // of their own use their parent's.
    DrawFn onDrawItem;
    MeasureFn onMeasureItem;

    // Draws an item the way the system draws a plain one, for drawing
    // callbacks that only add to it.
    static void DrawItemDefault(const MenuItem& item, const DRAWITEMSTRUCT& draw);

    // Shows the menu at the screen point and waits for the choice; runs the
    // chosen item's onClick after the menu has closed. The owner must be a
    // window of this layer (Wnd or Dialog) for owner-drawn items. True when
    // an item was chosen.
    bool Popup(HWND owner, int x, int y, UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN);

    // The owner window's share of WM_MEASUREITEM / WM_DRAWITEM for menus.
    static bool HandleOwnerDraw(UINT msg, LPARAM lParam, LRESULT& result);

private:
    HMENU Build(std::vector<MenuItem*>& byId, std::vector<const MenuItem*>& drawn);
    const Menu* DrawingMenu() const;

    std::vector<std::unique_ptr<MenuItem>> items_;
    Menu* parent_ = nullptr;
};
