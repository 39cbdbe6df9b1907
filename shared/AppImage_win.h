// The application list's pictures as GDI objects, each freed with its owner.
// Made from checked bytes, a picture becomes a GDI object only when it is
// first asked for: a farm may publish thousands of applications, of which
// the desktop shows one page, and every GDI icon costs the window system a
// round trip.
#pragma once

#include "AppImage.h"

#include <windows.h>

#include <functional>
#include <optional>

class GdiBitmap final : public AppImage {
public:
    GdiBitmap(HBITMAP handle, int width, int height) : handle_(handle), width_(width), height_(height) {}
    explicit GdiBitmap(CheckedBitmap bitmap);
    ~GdiBitmap() override;
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;

    // Made on the first call; null when the system refused it.
    HBITMAP Handle() const;
    int Width() const override { return width_; }
    int Height() const override { return height_; }

private:
    mutable std::optional<CheckedBitmap> pending_;
    mutable HBITMAP handle_ = nullptr;
    int width_;
    int height_;
};

class GdiIcon final : public AppImage {
public:
    GdiIcon(HICON handle, int width, int height) : handle_(handle), width_(width), height_(height) {}
    explicit GdiIcon(CheckedIcon icon);
    ~GdiIcon() override;
    GdiIcon(const GdiIcon&) = delete;
    GdiIcon& operator=(const GdiIcon&) = delete;

    // Made on the first call; null when the system refused it.
    HICON Handle() const;
    // Calls `use` with the icon; one not made yet is made for the call only
    // and not kept, for work that visits every icon of a long list once.
    void WithHandle(const std::function<void(HICON)>& use) const;
    int Width() const override { return width_; }
    int Height() const override { return height_; }

private:
    mutable std::optional<CheckedIcon> pending_;
    mutable HICON handle_ = nullptr;
    int width_;
    int height_;
};

// The handle of a picture, or null when there is none or it is no bitmap
// (no icon).
HBITMAP BitmapHandle(const AppImage* image);
HICON IconHandle(const AppImage* image);
// GdiIcon::WithHandle of the picture; `use` gets null when it is no icon.
void WithIconHandle(const AppImage* image, const std::function<void(HICON)>& use);
