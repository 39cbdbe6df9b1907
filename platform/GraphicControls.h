// Controls that paint themselves: a picture and a text label, each able to
// look transparent over whatever its parent paints beneath it (a wallpaper,
// a frame picture). Win32 only.
//
// Transparency: a transparent control first has its parent paint the area
// it covers. It sends the parent WM_PRINTCLIENT (PRF_CLIENT |
// PRF_ERASEBKGND) into its own drawing surface with the viewport origin
// shifted by the control's position, so a parent that answers
// WM_PRINTCLIENT by painting its background layers shows through; a parent
// that does not gets its class background. A parent whose background
// changes redraws its children too (RedrawWindow with RDW_ALLCHILDREN):
// they hold a copy of it.
//
// Mouse callbacks get the button and the point in the control's client
// coordinates. A press captures the mouse until its release, so the
// control sees the moves and the release even outside itself. Callbacks run
// inside the control's window procedure, behind the layer's exception
// boundary.
#pragma once

#include "Controls.h"
#include "TrayIcon.h"  // MouseButton

#include <functional>
#include <string>
#include <string_view>


// A colour field with this value takes the system's colour for it.
inline constexpr COLORREF SystemColor = 0xFF000000;

// What PictureBox and TextLabel share: painting with an optional
// transparent background, the cursor, the hint and the mouse callbacks.
class GraphicControl : public Wnd {
public:
    ~GraphicControl() override;
    using MouseFn = std::function<void(MouseButton button, POINT point)>;
    // `keys` are the MK_ flags of the move (the buttons held).
    using MouseMoveFn = std::function<void(UINT keys, POINT point)>;
    MouseFn onMouseDown;
    MouseMoveFn onMouseMove;
    MouseFn onMouseUp;

    bool IsTransparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    // Null: the arrow. The cursor is not owned.
    void SetCursor(HCURSOR cursor);
    // A tooltip with the text while the pointer rests on the control; empty: none.
    // HintWindow() is null until the pointer first comes over the control.
    void SetHint(std::string_view hint);
    const std::string& Hint() const { return hint_; }
    HWND HintWindow() const { return tooltip_; }
    // Above its siblings.
    void BringToFront();
    // Draws the control as it looks on screen, background included, into
    // `dc` at its origin; also the answer to WM_PRINTCLIENT.
    void PaintTo(HDC dc);

protected:
    // What every CreateArgs of these controls has beyond ControlArgs.
    struct CommonArgs {
        bool transparent = false;
        HCURSOR cursor = nullptr;
        std::string hint;
    };
    HWND CreateGraphic(const ControlArgs& place, const CommonArgs& common, std::string_view text);
    // The control's own drawing over its background.
    virtual void PaintContent(HDC dc, const RECT& client) = 0;
    // The opaque background colour.
    virtual COLORREF BackgroundColor() const;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;
    void Repaint();

private:
    void PaintParentBackground(HDC dc, const RECT& client);
    bool EnsureHintWindow();
    void RelayToHint(UINT msg, WPARAM wParam, LPARAM lParam);

    bool transparent_ = false;
    HCURSOR cursor_ = nullptr;
    std::string hint_;
    HWND tooltip_ = nullptr;
};

// Shows an icon or a bitmap (not owned; the caller keeps it alive while
// shown), at its own size from the top left or stretched to the control.
class PictureBox : public GraphicControl {
public:
    struct CreateArgs : ControlArgs {
        HICON icon = nullptr;
        HBITMAP bitmap = nullptr;  // used when there is no icon
        bool stretch = false;
        bool transparent = false;
        HCURSOR cursor = nullptr;
        std::string hint;
        COLORREF background = SystemColor;  // opaque: the system's button face
    };
    HWND Create(const CreateArgs& args);

    void SetIcon(HICON icon);
    void SetBitmap(HBITMAP bitmap);
    void SetStretch(bool stretch);
    HICON Icon() const { return icon_; }

protected:
    void PaintContent(HDC dc, const RECT& client) override;
    COLORREF BackgroundColor() const override;

private:
    HICON icon_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    bool stretch_ = false;
    COLORREF background_ = SystemColor;
};

// A text, word-wrapped or on one line, centred or from the left, in the
// font given (WM_SETFONT; not owned) or the system's GUI font.
class TextLabel : public GraphicControl {
public:
    struct CreateArgs : ControlArgs {
        std::string text;
        bool centred = false;
        bool wordWrap = true;
        bool transparent = false;
        bool underline = false;
        HCURSOR cursor = nullptr;
        std::string hint;
        COLORREF textColor = SystemColor;   // the system's window text colour
        COLORREF background = SystemColor;  // opaque: the system's button face
    };
    ~TextLabel() override;
    HWND Create(const CreateArgs& args);

    // SystemColor gives the system colours back.
    void SetColors(COLORREF textColor, COLORREF background);
    void SetUnderline(bool underline);
    bool IsUnderlined() const { return underline_; }
    // Keeps the left and top and takes `width`, or more where a word is
    // longer; the height grows or shrinks to the wrapped text (at least one
    // line).
    void AutoSize(int width);
    // The size the text needs when wrapped at `width`: at least that wide.
    SIZE MeasureText(int width);

protected:
    void PaintContent(HDC dc, const RECT& client) override;
    COLORREF BackgroundColor() const override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    HFONT DrawingFont();
    void DropUnderlinedFont();

    bool centred_ = false;
    bool wordWrap_ = true;
    bool underline_ = false;
    COLORREF textColor_ = SystemColor;
    COLORREF background_ = SystemColor;
    HFONT font_ = nullptr;            // given, not owned
    HFONT underlinedFont_ = nullptr;  // made from font_, owned
};

// The drawing the two controls use, for code that draws the same look
// without a window (page pictures): an icon or bitmap into `box`, and a
// text into `box` with the label's formatting.
void DrawPicture(HDC dc, const RECT& box, HICON icon, HBITMAP bitmap, bool stretch);
void DrawLabelText(HDC dc, const RECT& box, std::string_view text, HFONT font, COLORREF color, bool centred,
                   bool wordWrap);
