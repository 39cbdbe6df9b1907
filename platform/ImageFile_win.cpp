/*
 * Loads picture files through the GDI+ flat API into GDI bitmaps, one per frame for animated GIFs,
 * and plays them in a child window on a timer. GdiBitmap holds a GDI+ bitmap only for the span of
 * one load. LoadPictureFrames walks the time dimension and pairs each frame with a delay from
 * FrameDelays. AnimatedPicture owns a PictureFrames: Load swaps in new frames only when loading
 * succeeds, Play restarts at frame 0, and each timer tick advances one frame and re-arms the timer
 * with that frame's delay. MeanColour averages a picture by shrinking it to 8x8 pixels.
 */
#include "ImageFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gdiplus.h>

namespace {

// GDI+ stays started for the rest of the process: pictures may be loaded at any time.
bool StartGdiPlus() {
    // The lambda runs once, on the first call. The token is not kept, so nothing here shuts GDI+
    // down, and a failed startup stays failed for every later call.
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

std::wstring WideOf(const std::string& text) {
    // With a length of -1, the count includes the terminating null. For "a.gif", n is 6, and the
    // resize below drops the null to leave 5 characters.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

// A frame delay of 0 or a few milliseconds means "as fast as possible", which
// browsers play at 100 ms.
constexpr UINT kDefaultDelayMs = 100;
constexpr UINT kShortestDelayMs = 20;

class GdiBitmap {
public:
    explicit GdiBitmap(const std::string& path) {
        if (!StartGdiPlus() || path.empty()) return;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        const std::wstring wide = WideOf(path);
        // A failed load resets bitmap_ to null, so the destructor does not dispose of anything.
        if (Gdiplus::DllExports::GdipCreateBitmapFromFile(wide.c_str(), &bitmap_) != Gdiplus::Ok) bitmap_ = nullptr;
    }
    ~GdiBitmap() {
        if (bitmap_) Gdiplus::DllExports::GdipDisposeImage(bitmap_);
    }
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;

    Gdiplus::GpBitmap* Get() const { return bitmap_; }
    HBITMAP ToHBitmap() const {
        HBITMAP out = nullptr;
        // Transparent pixels come out over opaque white (ARGB 0xFFFFFFFF). The caller owns the
        // returned handle.
        if (Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap(bitmap_, &out, 0xFFFFFFFF) != Gdiplus::Ok) return nullptr;
        return out;
    }

private:
    Gdiplus::GpBitmap* bitmap_ = nullptr;
};

std::vector<UINT> FrameDelays(Gdiplus::GpBitmap* bitmap, UINT count) {
    // Every frame starts at the default delay, so a missing or damaged delay tag still leaves
    // usable delays.
    std::vector<UINT> delays(count, kDefaultDelayMs);
    // All properties at once: the single-item size query answers 0 on some systems.
    UINT total = 0, items = 0;
    // The buffer must be large enough to hold all the item headers that the loop below reads.
    if (Gdiplus::DllExports::GdipGetPropertySize(bitmap, &total, &items) != Gdiplus::Ok || items == 0 ||
        total < items * sizeof(Gdiplus::PropertyItem))
        return delays;
    std::vector<unsigned char> buffer(total);
    auto* all = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    if (Gdiplus::DllExports::GdipGetAllPropertyItems(bitmap, total, items, all) != Gdiplus::Ok) return delays;
    const unsigned char* begin = buffer.data();
    const unsigned char* end = begin + buffer.size();
    for (UINT n = 0; n < items; ++n) {
        const Gdiplus::PropertyItem& item = all[n];
        if (item.id != PropertyTagFrameDelay) continue;
        // One 32-bit value per frame in hundredths of a second; a damaged file
        // may carry fewer than the frames.
        const auto* raw = static_cast<const unsigned char*>(item.value);
        const size_t values = std::min<size_t>(item.length / 4, count);
        // The value must lie inside the returned buffer with room for all its values; otherwise
        // the defaults stay.
        if (!raw || raw < begin || raw > end || static_cast<size_t>(end - raw) < values * 4) break;
        for (size_t i = 0; i < values; ++i) {
            UINT v = 0;
            memcpy(&v, raw + 4 * i, 4);
            // Worked values: 5 hundredths gives 50 ms, which is kept; 1 gives 10 ms and 0 gives 0
            // ms, both below 20, so both become 100 ms.
            const UINT ms = v * 10;
            delays[i] = ms < kShortestDelayMs ? kDefaultDelayMs : ms;
        }
        // Only the first frame-delay property is used.
        break;
    }
    return delays;
}

}  // namespace

HBITMAP LoadPictureFile(const std::string& path) {
    GdiBitmap bitmap(path);
    // The HBITMAP is a separate object and outlives the GDI+ bitmap, which is disposed at return.
    return bitmap.Get() ? bitmap.ToHBitmap() : nullptr;
}

PictureFrames::~PictureFrames() { Clear(); }

// The members start empty, so the Clear inside the assignment frees nothing.
PictureFrames::PictureFrames(PictureFrames&& other) noexcept { *this = std::move(other); }

PictureFrames& PictureFrames::operator=(PictureFrames&& other) noexcept {
    if (this != &other) {
        Clear();
        frames = std::move(other.frames);
        delaysMs = std::move(other.delaysMs);
        width = other.width;
        height = other.height;
        // The moved-from vectors are emptied explicitly so that other's Clear cannot delete
        // handles that now belong here.
        other.frames.clear();
        other.delaysMs.clear();
    }
    return *this;
}

void PictureFrames::Clear() {
    // PictureFrames owns its bitmaps, so each one is deleted here.
    for (HBITMAP frame : frames) DeleteObject(frame);
    frames.clear();
    delaysMs.clear();
    width = height = 0;
}

bool LoadPictureFrames(const std::string& path, PictureFrames& out) {
    GdiBitmap bitmap(path);
    if (!bitmap.Get()) return false;
    PictureFrames loaded;
    UINT count = 0;
    const GUID time = Gdiplus::FrameDimensionTime;
    // Pictures without a time dimension, and failed queries, count as one frame.
    if (Gdiplus::DllExports::GdipImageGetFrameCount(bitmap.Get(), &time, &count) != Gdiplus::Ok || count == 0)
        count = 1;
    // A picture file cannot make the player hold an unbounded number of bitmaps.
    count = std::min<UINT>(count, 512);
    const std::vector<UINT> delays = FrameDelays(bitmap.Get(), count);
    for (UINT i = 0; i < count; ++i) {
        // A single frame needs no selection. A failed selection keeps the frames already
        // converted.
        if (count > 1 && Gdiplus::DllExports::GdipImageSelectActiveFrame(bitmap.Get(), &time, i) != Gdiplus::Ok) break;
        HBITMAP frame = bitmap.ToHBitmap();
        if (!frame) break;
        loaded.frames.push_back(frame);
        // Frames and delays are pushed together, so delaysMs[i] always belongs to frames[i].
        loaded.delaysMs.push_back(delays[i]);
    }
    if (loaded.frames.empty()) return false;
    BITMAP info{};
    // Every frame is stretched from the first frame's size when painted.
    GetObjectA(loaded.frames.front(), sizeof info, &info);
    loaded.width = info.bmWidth;
    loaded.height = info.bmHeight;
    // out changes only on success; its old bitmaps are freed by the move assignment's Clear.
    out = std::move(loaded);
    return true;
}

HWND AnimatedPicture::Create(const ControlArgs& args) {
    Wnd::CreateArgs wa;
    wa.parent = args.parent;
    wa.style = WS_CHILD | (args.visible ? WS_VISIBLE : 0) | args.extraStyle;
    wa.x = args.x;
    wa.y = args.y;
    wa.width = args.width;
    wa.height = args.height;
    HWND hwnd = Wnd::Create(wa);
    if (hwnd) SetWindowLongPtrA(hwnd, GWLP_ID, args.id);
    // Ticks are handled only after Create has bound this handler.
    timer_.onTick = [this] { NextFrame(); };
    return hwnd;
}

bool AnimatedPicture::Load(const std::string& path) {
    PictureFrames loaded;
    if (!LoadPictureFrames(path, loaded)) return false;
    // Playback is not resumed after Load; the caller must call Play.
    Stop();
    frames_ = std::move(loaded);
    current_ = 0;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
    return true;
}

void AnimatedPicture::Play() {
    current_ = 0;
    if (frames_.frames.size() > 1) {
        // A single frame is painted once, with no timer running.
        timer_.SetInterval(frames_.delaysMs[0]);
        timer_.Start();
    }
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void AnimatedPicture::Stop() { timer_.Stop(); }

void AnimatedPicture::NextFrame() {
    if (frames_.frames.size() < 2) {
        timer_.Stop();
        return;
    }
    // The index wraps around: with 3 frames, frame 2 is followed by frame 0.
    current_ = (current_ + 1) % frames_.frames.size();
    timer_.SetInterval(frames_.delaysMs[current_]);
    // The background is not erased, because the frame is stretched over the whole client area.
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void AnimatedPicture::PaintFrame(HDC dc) const {
    RECT client;
    GetClientRect(hwnd_, &client);
    // Before any successful Load, the frame list is empty, so the window is filled with the
    // button-face colour.
    if (current_ >= frames_.frames.size()) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, frames_.frames[current_]);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, frames_.width, frames_.height, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

LRESULT AnimatedPicture::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result; HandleSelfPaint(hwnd_, msg, wParam, [this](HDC dc) { PaintFrame(dc); }, result))
        return result;
    switch (msg) {
    case WM_DESTROY:
        // The timer stops so that no tick reaches a window that is gone.
        timer_.Stop();
        break;
    default:
        break;
    }
    return Wnd::WndProc(msg, wParam, lParam);
}

BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    return format;
}

COLORREF MeanColour(HBITMAP picture) {
    constexpr int kSide = 8;
    BITMAP info{};
    // bmHeight is negative for a top-down DIB, hence the zero test here and abs below.
    if (!GetObjectA(picture, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight == 0) return RGB(0, 0, 0);
    BITMAPINFO scaled = TopDown32(kSide, kSide);
    void* bits = nullptr;
    HDC to = CreateCompatibleDC(nullptr);
    HDC from = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateDIBSection(to, &scaled, DIB_RGB_COLORS, &bits, nullptr, 0);
    COLORREF mean = RGB(0, 0, 0);
    // If any allocation fails, the result is black; the cleanup below frees whatever was created.
    if (to && from && copy && bits) {
        HGDIOBJ oldTo = SelectObject(to, copy);
        HGDIOBJ oldFrom = SelectObject(from, picture);
        SetStretchBltMode(to, HALFTONE);
        // HALFTONE stretching needs the brush origin set after the mode.
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, kSide, kSide, from, 0, 0, info.bmWidth, std::abs(info.bmHeight), SRCCOPY);
        // GDI must finish drawing into the DIB before its bits are read.
        GdiFlush();
        unsigned red = 0, green = 0, blue = 0;
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (int i = 0; i < kSide * kSide; ++i) {
            // Each 32-bit pixel holds blue in the low byte, then green, then red.
            red += (pixels[i] >> 16) & 0xFF;
            green += (pixels[i] >> 8) & 0xFF;
            blue += pixels[i] & 0xFF;
        }
        // The mean is an integer average of the 64 pixels: a red sum of 8000 gives 125.
        mean = RGB(red / (kSide * kSide), green / (kSide * kSide), blue / (kSide * kSide));
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (copy) DeleteObject(copy);
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    return mean;
}
