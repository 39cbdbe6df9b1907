// A small flat button that shows only its glyph (the window's minimise,
// maximise and close buttons, the task panel's tools). A real push button, so
// keyboard and BM_CLICK work as on any button. Win32 only.
#pragma once

#include "Controls.h"

class FlatButton : public Button {
public:
    static constexpr int DefaultSize = 19;

    struct CreateArgs : ControlArgs {
        HICON glyph = nullptr;  // the owner keeps it alive
        std::string hint;       // the accessible name
    };
    HWND Create(const CreateArgs& args);
    void SetGlyph(HICON glyph);
};
