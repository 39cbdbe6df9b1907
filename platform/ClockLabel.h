// A label that shows the local time (hours and minutes) and keeps it current.
// Win32 only.
#pragma once

#include "Controls.h"

class ClockLabel : public Label {
public:
    HWND Create(const CreateArgs& args);

private:
    void Refresh();
    Timer timer_;
};
