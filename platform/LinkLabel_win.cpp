#include "LinkLabel.h"

HWND LinkLabel::Create(const CreateArgs& args) {
    // A static control tells its parent of clicks only with this style.
    CreateArgs withNotify = args;
    withNotify.extraStyle |= SS_NOTIFY;
    return Label::Create(withNotify);
}

LRESULT LinkLabel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return Label::WndProc(msg, wParam, lParam);
}

bool LinkLabel::OnReflectedCommand(int code) {
    if (code != STN_CLICKED) return false;
    if (onClick) onClick();
    return true;
}
