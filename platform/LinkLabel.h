// A text that acts on a click, with the hand pointer over it. Win32 only.
#pragma once

#include <windows.h>

#include <functional>

#include "Controls.h"

class LinkLabel : public Label {
public:
    HWND Create(const CreateArgs& args);
    std::function<void()> onClick;

protected:
    bool OnReflectedCommand(int code) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
