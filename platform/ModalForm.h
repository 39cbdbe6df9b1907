// A form of this layer shown modally: its owner (and the owner's other
// windows) take no input until the form ends. Win32 only.
#pragma once

#include "Wnd.h"

#include <functional>

class ModalForm : public Wnd {
public:
    // Shows the form (created already) over `owner` and runs the message loop
    // until EndModal or the window goes; returns EndModal's result, or
    // IDCANCEL when the window was closed or destroyed otherwise.
    INT_PTR ShowModal(HWND owner);
    void EndModal(INT_PTR result);
    bool IsModalRunning() const { return running_; }

    // Places the window in the middle of the screen's work area.
    void CentreOnScreen();

protected:
    // The close button of the frame ends the modal loop instead of
    // destroying the window under it.
    bool OnClose() override;

private:
    bool running_ = false;
    bool ended_ = false;
    INT_PTR result_ = IDCANCEL;
};
