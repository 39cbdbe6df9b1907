// A form of this layer shown modally, as the class library's modal forms
// are: the thread's other windows, its owner among them, take no input until
// the form ends. Win32 only.
#pragma once

#include "Wnd.h"

#include <functional>
#include <string_view>

class ModalForm : public Wnd {
public:
    // The borderless form, owned by owner and centred on the screen, whose
    // controls walk with Tab. Null on failure.
    HWND CreateCentred(HWND owner, std::string_view title, int width, int height);

    // Shows the form (created already) over `owner`, gives `focus` the focus
    // and runs the message loop until EndModal or the window goes; returns
    // EndModal's result, or IDCANCEL when the window was closed or destroyed
    // otherwise.
    INT_PTR ShowModal(HWND owner, HWND focus = nullptr);
    void EndModal(INT_PTR result);
    bool IsModalRunning() const { return running_; }

    // Places the window in the middle of the screen's work area.
    void CentreOnScreen();

protected:
    // The close button of the frame ends the modal loop instead of
    // destroying the window under it.
    bool OnClose() override;
    // Enter (IDOK) and Escape (IDCANCEL), from whichever control has the
    // focus, reach OnOk and OnCancel, which do nothing unless overridden.
    bool OnCommand(int id, int code, HWND control) override;
    virtual void OnOk() {}
    virtual void OnCancel() {}

private:
    bool running_ = false;
    bool ended_ = false;
    INT_PTR result_ = IDCANCEL;
};
