// A plain panel that groups controls, optionally with a caption strip across
// its top (the logon panel, the information popup) by which the whole
// top-level window can be dragged. Win32 only.
#pragma once

#include "Controls.h"

#include <functional>
#include <string>
#include <string_view>

class Panel : public Wnd {
public:
    struct CreateArgs : ControlArgs {
        std::string caption;
        int headerHeight = 0;  // 0: no caption strip
        COLORREF background = GetSysColor(COLOR_BTNFACE);
        COLORREF headerColor = RGB(0, 64, 128);
        COLORREF headerText = RGB(255, 255, 255);
    };

    ~Panel() override;
    HWND Create(const CreateArgs& args);
    void SetCaption(std::string_view caption);
    // A caption in UTF-16, for text of a code page other than the system's.
    void SetCaption(std::u16string_view caption);
    const std::wstring& Caption() const { return caption_; }
    int HeaderHeight() const { return headerHeight_; }
    // The colour scheme of the caption strip; repaints.
    void SetHeaderColors(COLORREF background, COLORREF text);
    // The caption's font; the owner keeps it alive.
    void SetHeaderFont(HFONT font);

    // After the panel's size changed, for controls anchored to its right edge.
    std::function<void(int width, int height)> onResize;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    void InvalidateHeader();
    // Kept wide, so that a caption of another code page draws as it is.
    std::wstring caption_;
    int headerHeight_ = 0;
    COLORREF headerColor_ = 0;
    COLORREF headerText_ = 0;
    HBRUSH background_ = nullptr;
    HFONT headerFont_ = nullptr;
};
