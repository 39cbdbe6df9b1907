// A panel whose controls lie on a band taller than the panel: a vertical
// scroll bar and the mouse wheel move the band, and a control that takes the
// focus is scrolled into view. Win32 only.
#pragma once

#include "Panel.h"

class ScrollPanel : public Panel {
public:
    // The band's height; the scroll bar shows only while the band is taller
    // than the panel.
    void SetContentHeight(int height);
    int ContentHeight() const { return content_; }
    // Where the band's top lies in the panel: minus what is scrolled away.
    // Controls made later go at their band place plus this.
    int Offset() const { return -position_; }
    // Before the controls are made again from the band's top.
    void Rewind() { position_ = 0; }
    // Scrolls just enough for the band's rows [top, bottom) to show.
    void ShowBand(int top, int bottom);
    void ScrollTo(int position);
    // One line of the scroll bar's arrows and of a wheel notch.
    int lineStep = 20;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int PageHeight() const;
    void Scrolled(WORD request);
    void ShowControl(HWND control);

    int position_ = 0;
    int content_ = 0;
};
