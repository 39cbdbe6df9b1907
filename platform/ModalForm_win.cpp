#include "ModalForm.h"

#include "ThreadModal.h"

#include <optional>

HWND ModalForm::CreateCentred(HWND owner, std::string_view title, int width, int height) {
    CreateArgs args;
    args.parent = owner;
    args.title = title;
    args.style = WS_POPUP | WS_CLIPCHILDREN;
    args.exStyle = WS_EX_CONTROLPARENT;
    args.x = 0;
    args.y = 0;
    args.width = width;
    args.height = height;
    if (!Create(args)) return nullptr;
    CentreOnScreen();
    return hwnd_;
}

INT_PTR ModalForm::ShowModal(HWND owner, HWND focus) {
    if (!hwnd_ || running_) return IDCANCEL;
    running_ = true;
    ended_ = false;
    result_ = IDCANCEL;
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    // Without this a form with no owner disables nothing, and the windows
    // beneath could open more forms over it.
    std::optional<ThreadWindowsDisabled> others(std::in_place, hwnd_);
    // Tab and Enter move between the form's controls as in a dialog.
    AddModelessDialog(hwnd_);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    if (focus) SetFocus(focus);
    const HWND self = hwnd_;
    while (!ended_ && IsWindow(self)) {
        if (!PumpMessages()) break;
        if (ended_ || !IsWindow(self)) break;
        WaitMessage();
    }
    RemoveModelessDialog(self);
    others.reset();
    // The owner comes back before the form hides, so that the system gives
    // it the activation and not some other program's window.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (IsWindow(self)) ShowWindow(self, SW_HIDE);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    running_ = false;
    return result_;
}

void ModalForm::EndModal(INT_PTR result) {
    result_ = result;
    ended_ = true;
    // Wakes the loop's wait when this runs outside a message.
    if (hwnd_) PostMessageA(hwnd_, WM_NULL, 0, 0);
}

void ModalForm::CentreOnScreen() {
    if (!hwnd_) return;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT box{};
    GetWindowRect(hwnd_, &box);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ModalForm::OnClose() {
    if (!running_) return false;
    EndModal(IDCANCEL);
    return true;
}

bool ModalForm::OnCommand(int id, int, HWND) {
    if (id == IDOK) {
        OnOk();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}
