// Dialogs laid out by a dialog template in the resources, modal or modeless,
// and the message box. Win32 only.
#pragma once

#include "Wnd.h"

#include <string>
#include <string_view>

class Dialog : public Wnd {
public:
    struct CreateArgs {
        HINSTANCE module = nullptr;  // null: the program itself
        int resourceId = 0;
        HWND parent = nullptr;
    };

    ~Dialog() override;

    // Runs the dialog until EndModal and returns its result; -1 when the
    // template cannot be loaded.
    INT_PTR RunModal(const CreateArgs& args);
    // Creates the dialog and returns at once; it lives until destroyed.
    bool CreateModeless(const CreateArgs& args);

    HWND Item(int id) const { return hwnd_ ? GetDlgItem(hwnd_, id) : nullptr; }
    bool IsModal() const { return modal_; }
    // Ends a modal dialog with `result`; a modeless one is destroyed after
    // its handlers have returned.
    void EndModal(INT_PTR result);

protected:
    // Controls are attached here. True lets the system set the focus.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOk() { EndModal(IDOK); }
    virtual void OnCancel() { EndModal(IDCANCEL); }
    // Every message; false passes it to the system's dialog handling. The
    // default routes children's notifications, OnCommand, OK and Cancel.
    virtual bool DialogProc(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool modal_ = false;
};

// MessageBoxA with the layer's text types; returns the button pressed.
int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT flags);
// The same with a UTF-16 text, for text in a code page other than the
// system's; the caption is in the system's code page.
int ShowMessageBox(HWND owner, std::u16string_view text, std::string_view caption, UINT flags);
