// The frame of the borderless forms: a panel whose caption strip drags the
// form and ends in a 16-pixel close button that stays at the strip's right
// end when the panel is resized.
#pragma once

#include "FlatButton.h"
#include "Panel.h"

#include <functional>
#include <string>

class HeaderPanel : public Panel {
public:
    static constexpr int CloseSize = 16;

    struct CreateArgs : Panel::CreateArgs {
        // Borrowed; none: the program's own icon resource "CLOSE".
        HICON closeGlyph = nullptr;
        int closeId = 0;
        std::string closeHint = "Close";
        int closeMargin = 4;  // between the button and the strip's right end
    };

    ~HeaderPanel() override;
    HWND Create(const CreateArgs& args);
    FlatButton& CloseButton() { return close_; }

    std::function<void()> onClose;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void PlaceClose(int width);

    FlatButton close_;
    HICON ownGlyph_ = nullptr;
    int closeMargin_ = 4;
};
