// Small buttons that show a glyph. A real push button each, so keyboard and
// BM_CLICK work as on any button. Win32 only.
#pragma once

#include "Controls.h"

#include <string>
#include <string_view>

// A flat button that shows only its glyph (the window's minimise, maximise and
// close buttons, the task panel's tools), with a tooltip for what it does.
class FlatButton : public Button {
public:
    static constexpr int DefaultSize = 19;

    struct CreateArgs : ControlArgs {
        HICON glyph = nullptr;  // the owner keeps it alive
        std::string hint;       // the accessible name
    };
    ~FlatButton() override;
    HWND Create(const CreateArgs& args);
    void SetGlyph(HICON glyph);
    // The tooltip's text; an empty text keeps the tooltip, silent.
    void SetTip(std::string_view text);
    HWND TooltipHandle() const { return tooltip_; }

private:
    HWND tooltip_ = nullptr;
    std::string tip_;
};

// A push button that draws a 16-pixel glyph left of its caption, pushed in
// while pressed and with a focus rectangle while focused.
class GlyphButton : public Button {
public:
    static constexpr int GlyphSize = 16;

    struct CreateArgs : Button::CreateArgs {
        HICON glyph = nullptr;  // the owner keeps it alive
    };
    HWND Create(const CreateArgs& args);
    void SetGlyph(HICON glyph);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    HICON glyph_ = nullptr;
};
