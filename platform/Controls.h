// The standard controls the forms use, each a Wnd over the system's control
// with its notifications turned into callbacks. Callbacks run inside the
// parent's window procedure, behind its exception boundary. Win32 only.
#pragma once

#include "Wnd.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Where a control goes; every control's CreateArgs starts with this.
struct ControlArgs {
    HWND parent = nullptr;
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    DWORD extraStyle = 0;
};

class Label : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::string text;
    };
    HWND Create(const CreateArgs& args);
};

class Button : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::string text;
        bool isDefault = false;
    };
    HWND Create(const CreateArgs& args);
    std::function<void()> onClick;

protected:
    bool OnReflectedCommand(int code) override;
};

class CheckBox : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::string text;
        bool checked = false;
        bool radio = false;  // a radio button: setting it clears the group's others
        bool firstOfGroup = false;  // starts a new group of radio buttons
    };
    HWND Create(const CreateArgs& args);
    bool IsChecked() const;
    void SetChecked(bool checked);
    // After the user changed the state.
    std::function<void(bool checked)> onChanged;

protected:
    // A disabled box draws itself: the system's own disabled caption is
    // drawn in a bitmap measured for the shown font, which cuts off the
    // last letter under Wine.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnReflectedCommand(int code) override;

private:
    void PaintDisabled(HDC dc);
    bool radio_ = false;
};

// A radio button whose owner decides which button of its group is on: a
// click only reports itself, so the owner can finish with the button that
// was on before turning the clicked one on.
class OwnerRadioButton : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::string text;
        bool checked = false;
    };
    HWND Create(const CreateArgs& args);
    bool IsChecked() const;
    void SetChecked(bool checked);
    // The user clicked it (or pressed Space on it), on or off.
    std::function<void()> onClick;

protected:
    bool OnReflectedCommand(int code) override;
};

class Edit : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::string text;
        bool password = false;
        bool readOnly = false;
        bool multiLine = false;
        int maxLength = 0;  // 0: the system's limit
        // Tab, Enter and Escape go to the form around it, as in a one-line
        // edit: for a read-only memo, where they have nothing to do.
        bool leavesDialogKeys = false;
    };
    HWND Create(const CreateArgs& args);
    void SetReadOnly(bool readOnly);
    void SelectAll();
    std::function<void()> onTextChanged;
    // After the edit took the focus, by the keyboard or the mouse.
    std::function<void()> onFocused;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnReflectedCommand(int code) override;

private:
    bool leavesDialogKeys_ = false;
};

// A drop-down list: the user picks one of the items, never types.
class ComboBox : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::vector<std::string> items;
        int selection = -1;
        int dropHeight = 200;
    };
    HWND Create(const CreateArgs& args);
    void SetItems(const std::vector<std::string>& items);
    int AddItem(std::string_view text);
    int Count() const;
    std::string ItemText(int index) const;
    // -1: nothing selected.
    int Selection() const;
    void SetSelection(int index);
    // The widest item's width in the control's font, in pixels.
    int WidestItemWidth() const;
    // The open list as wide as its widest item needs, and never narrower
    // than the box: a long choice is not cut.
    void FitDropDownToItems();
    // After the user picked an item.
    std::function<void(int index)> onSelectionChanged;

protected:
    bool OnReflectedCommand(int code) override;
};

// A report-style list with columns; rows are addressed by index.
class ListView : public Wnd {
public:
    struct Column {
        std::string title;
        int width = 100;
    };
    struct CreateArgs : ControlArgs {
        std::vector<Column> columns;
        bool fullRowSelect = true;
        bool singleSelect = true;
    };
    HWND Create(const CreateArgs& args);
    void AddColumn(const Column& column);
    int RowCount() const;
    // Appends a row; returns its index or -1.
    int AddRow(const std::vector<std::string>& cells);
    void SetCell(int row, int column, std::string_view text);
    std::string Cell(int row, int column) const;
    bool DeleteRow(int row);
    void Clear();
    // The first row whose first cell is exactly `text`, -1 when none.
    int FindRow(std::string_view text) const;
    // -1: nothing selected.
    int SelectedRow() const;
    void SelectRow(int row);

    std::function<void(int row)> onSelectionChanged;
    std::function<void(int row)> onDoubleClick;
    // `screen` is where the pointer was; row -1 when it was on no row.
    std::function<void(int row, POINT screen)> onRightClick;

protected:
    bool OnReflectedNotify(NMHDR* header, LRESULT& result) override;
};

// A message-loop timer that needs no window. Repeats until stopped.
class Timer {
public:
    Timer() = default;
    explicit Timer(UINT intervalMs, std::function<void()> onTick = {});
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetInterval(UINT intervalMs);  // restarts a running timer
    UINT Interval() const { return interval_; }
    bool Start();
    void Stop();
    bool IsRunning() const { return id_ != 0; }

    std::function<void()> onTick;

private:
    static void CALLBACK Proc(HWND, UINT, UINT_PTR id, DWORD);
    UINT interval_ = 1000;
    UINT_PTR id_ = 0;
};
