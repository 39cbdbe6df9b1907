// Pictures from files (bmp, jpg, png, gif) through GDI+, and a child window
// that plays an animated GIF. Win32 only.
#pragma once

#include "Controls.h"

#include <string>
#include <vector>

// A device-independent copy of the picture's first frame; null when the file
// is missing or not a picture. The caller frees it with DeleteObject.
HBITMAP LoadPictureFile(const std::string& path);

// The format of a 32-bit top-down DIB: rows in reading order and a byte of
// alpha a pixel, as the icon and picture compositions need.
BITMAPINFO TopDown32(int width, int height);

// The mean colour of a picture, from a small copy of it; black for none.
COLORREF MeanColour(HBITMAP picture);

// The frames of a picture file and how long each stays (GIF frame delays;
// a single frame for every other kind of picture).
struct PictureFrames {
    std::vector<HBITMAP> frames;
    std::vector<UINT> delaysMs;
    int width = 0;
    int height = 0;
    PictureFrames() = default;
    ~PictureFrames();
    PictureFrames(const PictureFrames&) = delete;
    PictureFrames& operator=(const PictureFrames&) = delete;
    PictureFrames(PictureFrames&& other) noexcept;
    PictureFrames& operator=(PictureFrames&& other) noexcept;
    void Clear();
};
// False, frames empty, when the file cannot be read as a picture.
bool LoadPictureFrames(const std::string& path, PictureFrames& out);

// Plays the frames of a picture in a loop while it is visible, stretched to
// the window's size.
class AnimatedPicture : public Wnd {
public:
    HWND Create(const ControlArgs& args);
    // Replaces the frames and starts at the first; false keeps the old ones.
    bool Load(const std::string& path);
    size_t FrameCount() const { return frames_.frames.size(); }
    void Play();
    void Stop();

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void PaintFrame(HDC dc) const;

    void NextFrame();
    PictureFrames frames_;
    size_t current_ = 0;
    Timer timer_;
};
