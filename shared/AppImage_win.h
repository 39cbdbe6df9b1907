// The application list's pictures as GDI objects, each freed with its owner.
#pragma once

#include "AppImage.h"

#include <windows.h>

class GdiBitmap final : public AppImage {
public:
    GdiBitmap(HBITMAP handle, int width, int height) : handle_(handle), width_(width), height_(height) {}
    ~GdiBitmap() override;
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;

    HBITMAP Handle() const { return handle_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

private:
    HBITMAP handle_;
    int width_;
    int height_;
};

class GdiIcon final : public AppImage {
public:
    GdiIcon(HICON handle, int width, int height) : handle_(handle), width_(width), height_(height) {}
    ~GdiIcon() override;
    GdiIcon(const GdiIcon&) = delete;
    GdiIcon& operator=(const GdiIcon&) = delete;

    HICON Handle() const { return handle_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

private:
    HICON handle_;
    int width_;
    int height_;
};

// The handle of a picture, or null when there is none or it is no bitmap
// (no icon).
HBITMAP BitmapHandle(const AppImage* image);
HICON IconHandle(const AppImage* image);
