// Icons that arrive from the remote session as icon-file bytes (tray icons,
// seamless windows' taskbar icons). The bytes are remote input: they are
// checked against themselves before the platform is asked to read them, since
// its icon loader trusts the sizes written inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <memory>
#include <type_traits>
#endif

// One image of an icon file, already checked.
struct RemoteIconImage {
    std::size_t offset = 0;  // into the icon bytes
    std::size_t size = 0;    // the directory's byte count of the image
    int width = 0;           // pixels, from the image's own header
    int height = 0;
    int bitCount = 0;  // 32 for PNG images
    bool png = false;
};

// The images of icon-file bytes, in directory order; empty when anything in
// the bytes is inconsistent (then the icon is refused as a whole). Never reads
// outside `bytes`.
std::vector<RemoteIconImage> ParseRemoteIcon(std::string_view bytes);
inline bool IsValidRemoteIcon(std::string_view bytes) { return !ParseRemoteIcon(bytes).empty(); }

// The image closest to `wantedSize` (ties: the deeper colours, then the
// first); with `wantedSize` 0 the largest. None when the bytes are refused.
std::optional<RemoteIconImage> PickRemoteIconImage(std::string_view bytes, int wantedSize);

// Pictures as rows of 0xAARRGGBB pixels, top row first, the colours not
// multiplied by their alpha.
using IconPixelRows = std::vector<std::uint32_t>;

// A picture drawn once over black and once over white (alpha ignored in
// both) gives back its colours and how opaque each pixel is, whatever kind
// of transparency the picture had: a mask, an alpha channel or both.
IconPixelRows PixelsFromGrounds(const IconPixelRows& overBlack, const IconPixelRows& overWhite);

// `top` laid over `bottom` pixel by pixel, as a painter lays a picture with
// transparency over another; both of the same size.
IconPixelRows LayOver(const IconPixelRows& bottom, const IconPixelRows& top);

#ifdef _WIN32
// An icon from the image that suits `wantedSize` best, drawn at that size (0:
// the image's own size). Null when the bytes are refused or the platform
// cannot read them. The caller owns it.
HICON CreateRemoteIcon(std::string_view bytes, int wantedSize = 0);

// The icon drawn at width x height, as pixels.
IconPixelRows IconPixels(HICON icon, int width, int height);
// A 32-bit icon with an alpha channel (and a mask that agrees with it).
HICON IconFromPixels(const IconPixelRows& pixels, int width, int height);
// The picture with the badge drawn over it, both at the picture's own size,
// transparency kept. Null when it cannot be made. The caller owns it.
HICON BadgedIcon(HICON picture, HICON badge);

struct IconDeleter {
    void operator()(HICON icon) const noexcept;
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
#endif
