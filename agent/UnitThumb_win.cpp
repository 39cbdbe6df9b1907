// The strip on Win32: one window that draws every page picture itself, so
// that pointing and clicking never move the keyboard focus, whose loss
// closes the strip.
#include "UnitThumb.h"

#include "FlatButton.h"
#include "Wnd.h"

#include <utility>
#include <vector>

namespace {

// Filled behind the pictures; it is read on every paint, so a change of the system colours shows
// at the next repaint.
COLORREF PanelColour() { return GetSysColor(COLOR_BTNFACE); }

}  // namespace

// AddThumb and ClearThumbs change pictures_ and strip_ together, so index i of pictures_ is the
// picture the strip places at i, which Paint relies on.
class TfrmThumb::Form : public Wnd {
public:
    ~Form() override { ClearThumbs(); }

    // Creates the child window at the strip's current size, then the close button in its top-right
    // corner; if window creation fails, it returns false before any button exists.
    bool Build(HWND owner, HICON closeGlyph) {
        Wnd::CreateArgs args;
        args.parent = owner;
        args.title = "frmThumb";
        args.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        args.x = 0;
        args.y = 0;
        const ThumbRect size = strip_.Size();
        args.width = size.width;
        args.height = size.height;
        if (!Create(args)) return false;
        FlatButton::CreateArgs close;
        close.parent = hwnd_;
        close.x = size.width - ThumbCloseSize;
        close.y = 0;
        close.width = ThumbCloseSize;
        close.height = ThumbCloseSize;
        close.glyph = closeGlyph;
        close.hint = "sbtnClose";
        sbtnClose_.Create(close);
        // The button hides the strip by the same path as a focus loss or a picked page.
        sbtnClose_.onClick = [this] { Close(); };
        return true;
    }

    // Frees the copies made in AddThumb, then shrinks the window to the empty strip's size.
    void ClearThumbs() {
        for (HBITMAP bitmap : pictures_) DeleteObject(bitmap);
        pictures_.clear();
        strip_.Clear();
        Resize();
    }

    // A handle GetObjectA cannot describe, or a failed copy, changes nothing. The form draws from
    // its own copy (CopyImage with 0, 0 keeps the size), so the caller keeps the handle it passed.
    void AddThumb(HBITMAP bitmap) {
        BITMAP info{};
        if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return;
        HBITMAP copy = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
        if (!copy) return;
        pictures_.push_back(copy);
        strip_.Add(info.bmWidth, info.bmHeight);
        Resize();
    }

    // Moves the window under parent if needed, shows it above its siblings, and takes the focus;
    // from then on, a focus loss outside the strip closes it.
    void ShowAt(HWND parent, int x, int y) {
        if (GetParent(hwnd_) != parent) SetParent(hwnd_, parent);
        SetWindowPos(hwnd_, HWND_TOP, x, y, Width(), Height(), SWP_SHOWWINDOW);
        SetFocus(hwnd_);
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    // The scroll bar is synced here because strip_.ScrollIntoView does not go through ScrollTo
    // below.
    void Highlight(int page) {
        strip_.Highlight(page);
        strip_.ScrollIntoView(page);
        SyncScrollBar();
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    void SetViewWidth(int width) {
        strip_.SetViewWidth(width);
        Resize();
    }

    int Width() const { return strip_.ViewWidth(); }
    // A horizontal scroll bar takes height from the client area, so its height is added while the
    // strip scrolls, and the pictures keep their full height.
    int Height() const { return strip_.Size().height + (strip_.Scrolls() ? GetSystemMetrics(SM_CYHSCROLL) : 0); }

    ThumbStrip strip_;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { Paint(dc); }, result))
            return result;
        switch (msg) {
        case WM_MOUSEMOVE:
            // The coordinates go through short so that negative positions keep their sign; only a
            // change of the marked picture repaints.
            Mark([&] { strip_.PointAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))); });
            return 0;
        case WM_LBUTTONDOWN:
            // A press that PressAt reports as a pick hides the strip.
            if (strip_.PressAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)))) Close();
            return 0;
        case WM_HSCROLL:
            ScrollBy(LOWORD(wParam));
            return 0;
        // One notch is WHEEL_DELTA (120), so it moves the view by ThumbPitch: a notch forward from
        // an offset of three pitches gives two.
        case WM_MOUSEWHEEL:
            // A notch away from the user goes back to the earlier pages.
            ScrollTo(strip_.ScrollOffset() - GET_WHEEL_DELTA_WPARAM(wParam) * ThumbPitch / WHEEL_DELTA);
            return 0;
        // Tilting the wheel right moves towards later pages by ThumbPitch per notch.
        case WM_MOUSEHWHEEL:
            ScrollTo(strip_.ScrollOffset() + GET_WHEEL_DELTA_WPARAM(wParam) * ThumbPitch / WHEEL_DELTA);
            return 0;
        case WM_KILLFOCUS: {
            // The strip's own close button taking the focus closes it by its click.
            const HWND next = reinterpret_cast<HWND>(wParam);
            // wParam is the window that gets the focus and may be null; the strip stays open only
            // when that window is itself or one of its children.
            if (!next || (next != hwnd_ && !IsChild(hwnd_, next))) Close();
            return 0;
        }
        default:
            break;
        }
        return Wnd::WndProc(msg, wParam, lParam);
    }

private:
    // Runs fn and repaints only when it changed the marked picture, so moving within one picture
    // draws nothing.
    template <typename Fn>
    void Mark(Fn&& fn) {
        const auto before = strip_.Marked();
        fn();
        if (strip_.Marked() != before) InvalidateRect(hwnd_, nullptr, FALSE);
    }

    void Close() {
        if (closing_ || !IsWindowVisible(hwnd_)) return;
        // closing_ stops the nested Close that the SetFocus below triggers through WM_KILLFOCUS; a
        // strip that is already hidden is not closed again.
        closing_ = true;
        strip_.Closing();
        // The focus goes back before the strip hides, or its loss would close it twice.
        if (HWND parent = GetParent(hwnd_); parent && (GetFocus() == hwnd_ || IsChild(hwnd_, GetFocus())))
            SetFocus(parent);
        ShowWindow(hwnd_, SW_HIDE);
        closing_ = false;
    }

    // The drag position comes from the 32-bit nTrackPos, not the 16-bit position in wParam. Line
    // steps move one pitch, and page steps move one view width.
    void ScrollBy(WORD code) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(hwnd_, SB_HORZ, &info);
        const int offset = strip_.ScrollOffset();
        switch (code) {
        case SB_LINELEFT: ScrollTo(offset - ThumbPitch); break;
        case SB_LINERIGHT: ScrollTo(offset + ThumbPitch); break;
        case SB_PAGELEFT: ScrollTo(offset - strip_.ViewWidth()); break;
        case SB_PAGERIGHT: ScrollTo(offset + strip_.ViewWidth()); break;
        case SB_LEFT: ScrollTo(0); break;
        case SB_RIGHT: ScrollTo(strip_.MaxScroll()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
        default: break;
        }
    }

    // The strip may keep the offset where it was; only a real change updates the bar and repaints.
    void ScrollTo(int offset) {
        const int before = strip_.ScrollOffset();
        strip_.ScrollTo(offset);
        if (strip_.ScrollOffset() == before) return;
        SyncScrollBar();
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    // The range is inclusive, hence width - 1: with 500 pixels of pictures and a 200-pixel view,
    // the position runs from 0 to 300.
    void SyncScrollBar() {
        if (!hwnd_) return;
        ShowScrollBar(hwnd_, SB_HORZ, strip_.Scrolls());
        if (!strip_.Scrolls()) return;
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = strip_.Size().width - 1;
        info.nPage = static_cast<UINT>(strip_.ViewWidth());
        info.nPos = strip_.ScrollOffset();
        SetScrollInfo(hwnd_, SB_HORZ, &info, TRUE);
    }

    void Resize() {
        if (!hwnd_) return;
        // Passing the current offset back through the strip lets any limit it applies for the new
        // size take effect before the bar is synced.
        strip_.ScrollTo(strip_.ScrollOffset());
        SyncScrollBar();
        // Only the size changes; the position set by ShowAt stays, and the window is not
        // activated.
        SetWindowPos(hwnd_, nullptr, 0, 0, Width(), Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The close button stays at the top right, over pictures that scroll.
        sbtnClose_.SetBounds(Width() - ThumbCloseSize, 0, ThumbCloseSize, ThumbCloseSize);
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    void Paint(HDC dc) {
        RECT client;
        GetClientRect(hwnd_, &client);
        HBRUSH panel = CreateSolidBrush(PanelColour());
        FillRect(dc, &client, panel);
        DeleteObject(panel);
        HDC memory = CreateCompatibleDC(dc);
        // HALFTONE stretching needs the brush origin set right after the mode is chosen.
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        for (int i = 0; i < strip_.Count(); ++i) {
            const ThumbRect& place = strip_.Picture(i);
            // Pictures are placed in strip coordinates: a picture at 300 with the view scrolled by
            // 120 is drawn at 180.
            const int left = place.left - strip_.ScrollOffset();
            const RECT frame{left, place.top, left + place.width, place.top + place.height};
            // The marked frame is filled first, and the picture is then drawn ThumbMargin inside
            // it, so the fill shows as a border.
            if (strip_.Marked() == i) FillRect(dc, &frame, GetSysColorBrush(COLOR_ACTIVECAPTION));
            BITMAP info{};
            HBITMAP picture = pictures_[static_cast<std::size_t>(i)];
            // The whole bitmap, at its own size, is stretched into the frame less its margins.
            GetObjectA(picture, sizeof info, &info);
            HGDIOBJ old = SelectObject(memory, picture);
            StretchBlt(dc, frame.left + ThumbMargin, frame.top + ThumbMargin, place.width - 2 * ThumbMargin,
                       place.height - 2 * ThumbMargin, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            SelectObject(memory, old);
        }
        DeleteDC(memory);
    }

    FlatButton sbtnClose_;
    std::vector<HBITMAP> pictures_;
    bool closing_ = false;
};

// The window exists only after Create; until then Resize and SyncScrollBar return at their hwnd_
// check, so calls made earlier update the strip without touching a window.
TfrmThumb::TfrmThumb() : form_(std::make_unique<Form>()) {}
TfrmThumb::~TfrmThumb() = default;

bool TfrmThumb::Create(HWND owner, HICON closeGlyph) { return form_->Build(owner, closeGlyph); }
HWND TfrmThumb::Handle() const { return form_->Handle(); }
void TfrmThumb::ClearThumbs() { form_->ClearThumbs(); }
void TfrmThumb::AddThumb(HBITMAP bitmap) { form_->AddThumb(bitmap); }
void TfrmThumb::SetOnSelect(std::function<void(int page)> callback) { form_->strip_.onSelect = std::move(callback); }
void TfrmThumb::ShowAt(HWND parent, int x, int y) { form_->ShowAt(parent, x, y); }
void TfrmThumb::Highlight(int page) { form_->Highlight(page); }
void TfrmThumb::SetViewWidth(int width) { form_->SetViewWidth(width); }
int TfrmThumb::Width() const { return form_->Width(); }
int TfrmThumb::Height() const { return form_->Height(); }
const ThumbStrip& TfrmThumb::Strip() const { return form_->strip_; }
