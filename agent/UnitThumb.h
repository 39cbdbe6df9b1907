// The strip of page pictures that opens at the main window's task panel:
// pointing at a picture shows that page on the desktop, a click keeps it, and
// closing the strip any other way goes back to the page it opened on.
//
// The strip's geometry and its page choices are plain code (ThumbStrip) so
// that they run without a screen; TfrmThumb draws them in a child window of
// the main window.
#pragma once

#include <functional>
#include <optional>
#include <vector>

inline constexpr int ThumbWidth = 100;
inline constexpr int ThumbPitch = 110;
inline constexpr int ThumbInset = 10;
inline constexpr int ThumbMargin = 1;
inline constexpr int ThumbCloseSize = 16;

struct ThumbRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool Contains(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
    bool operator==(const ThumbRect&) const = default;
};

// The picture of a page of pageWidth x pageHeight pixels at position index:
// 100 wide and as high as the page's proportions give; a page without width
// gives no height rather than a division by zero.
ThumbRect ThumbPictureRect(int index, int pageWidth, int pageHeight);
// The strip's size with `count` pictures, the last one `lastHeight` high.
ThumbRect ThumbStripSize(int count, int lastHeight);

enum class StripPlace { AboveTaskPanel, BelowTaskPanel };
// Where the strip opens in the main window: its bottom edge on the task
// panel's top edge, or, when maximised (the panel at the top of the
// screen), its top edge on the panel's bottom edge.
int ThumbStripTop(StripPlace place, int taskTop, int taskHeight, int stripHeight);

// The pictures' places and the page choices of pointing and clicking.
// onSelect shows a page on the desktop.
class ThumbStrip {
public:
    std::function<void(int page)> onSelect;

    void Clear();
    // Appends the picture of the next page.
    void Add(int pageWidth, int pageHeight);
    int Count() const { return static_cast<int>(pictures_.size()); }
    // In the strip's own coordinates, before any scrolling.
    const ThumbRect& Picture(int index) const { return pictures_.at(static_cast<std::size_t>(index)); }
    // All pictures and the close button side by side.
    ThumbRect Size() const;

    // The strip is at most `width` wide where it opens (0: as wide as its
    // pictures); narrower than its pictures, it scrolls them sideways under
    // a close button that stays at its top right.
    void SetViewWidth(int width);
    int ViewWidth() const;
    bool Scrolls() const { return MaxScroll() > 0; }
    int ScrollOffset() const { return offset_; }
    int MaxScroll() const;
    // Clamped to 0..MaxScroll().
    void ScrollTo(int offset);
    // Scrolls as little as shows the whole picture of the page.
    void ScrollIntoView(int page);

    // The picture drawn in the highlight colour.
    std::optional<int> Marked() const { return marked_; }
    int RememberedPage() const { return remembered_; }

    // Remembers the page, marks its picture and shows it.
    void Highlight(int page);
    // The pointer at x, y of the strip as it shows (scrolled): over a
    // picture shows that page for as long as it is pointed at; between
    // pictures, the remembered page.
    void PointAt(int x, int y);
    // A press: true when it was on a picture, whose page was then shown and
    // the strip is to close.
    bool PressAt(int x, int y);
    // Closing by any other way shows the remembered page again.
    void Closing() { Highlight(remembered_); }

private:
    std::optional<int> PictureAt(int x, int y) const;
    void Show(int page);

    std::vector<ThumbRect> pictures_;
    std::optional<int> marked_;
    int remembered_ = 0;
    int viewWidth_ = 0;
    int offset_ = 0;
};

#ifdef _WIN32
#include <windows.h>

#include <memory>

class TfrmThumb {
public:
    TfrmThumb();
    ~TfrmThumb();
    TfrmThumb(const TfrmThumb&) = delete;
    TfrmThumb& operator=(const TfrmThumb&) = delete;

    // Made hidden in `owner`; false when the window cannot be made.
    bool Create(HWND owner, HICON closeGlyph);
    HWND Handle() const;

    void ClearThumbs();
    // Copies the bitmap; a null bitmap adds nothing.
    void AddThumb(HBITMAP bitmap);
    void SetOnSelect(std::function<void(int page)> callback);
    // Becomes a child window of parent at x, y, shown above its siblings
    // and with the keyboard focus, whose loss closes it.
    void ShowAt(HWND parent, int x, int y);
    // Also scrolls the page's picture into view.
    void Highlight(int page);
    // At most this wide from now on; Width() and Height() follow.
    void SetViewWidth(int width);
    // The window's size: the view's width; the pictures' height and, when
    // they scroll, a scroll bar's.
    int Width() const;
    int Height() const;
    const ThumbStrip& Strip() const;

private:
    class Form;
    std::unique_ptr<Form> form_;
};
#endif
