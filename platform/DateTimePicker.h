// The system's date and time picker as a Wnd: a date shown in the short date
// format, or a time in the time format, as the user's locale writes them.
// Win32 only.
#pragma once

#include "Controls.h"

#include <string>

class DateTimePicker : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        bool time = false;  // a time instead of a date
    };
    // Starts at the current local date and time.
    HWND Create(const CreateArgs& args);
    SYSTEMTIME Value() const;
    void SetValue(const SYSTEMTIME& value);
    // The value as the control shows it: the locale's short date, or its time.
    std::string Text() const;

private:
    bool time_ = false;
};

// A moment in the user's locale's short date format and time format.
std::string ShortDateText(const SYSTEMTIME& value);
std::string TimeText(const SYSTEMTIME& value);
