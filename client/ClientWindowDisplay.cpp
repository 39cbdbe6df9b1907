#include "ClientWindowDisplay.h"

#include <algorithm>
#include <cstdint>

namespace {

int WidthOf(const ScreenRect& r) { return std::max(r.right - r.left, 0); }
int HeightOf(const ScreenRect& r) { return std::max(r.bottom - r.top, 0); }

// The connection file can hold any number: a negative size would only make
// the window manager guess.
int FitTo(std::int64_t wanted, int available) {
    if (wanted >= available) return available;
    return static_cast<int>(std::max<std::int64_t>(wanted, 0));
}

// In 64 bits, since a proportion from the file can be any 32-bit value.
int ProportionOf(int available, std::int32_t percent) {
    return FitTo(static_cast<std::int64_t>(available) * percent / 100, available);
}

}  // namespace

WindowPlacement PlacementFor(const TKELFile& kel, const ScreenRect& workArea) {
    const int areaWidth = WidthOf(workArea);
    const int areaHeight = HeightOf(workArea);
    WindowPlacement placed;
    switch (kel.Screen_FULL) {
        case ScreenWindow:
        case ScreenWindowAlt:
            placed.bordered = true;
            placed.width = FitTo(kel.Width, areaWidth);
            placed.height = FitTo(kel.Height, areaHeight);
            break;
        case ScreenProportion:
            placed.bordered = true;
            placed.width = ProportionOf(areaWidth, kel.Proportion);
            placed.height = ProportionOf(areaHeight, kel.Proportion);
            break;
        default:
            placed.width = areaWidth;
            placed.height = areaHeight;
            break;
    }
    placed.left = workArea.left;
    placed.top = workArea.top;
    return placed;
}

WindowRegion WorkAreaRegion(const ScreenRect& workArea) {
    // Window coordinates: the form stands at the work area's corner, so the
    // visible part starts at 0,0 wherever the taskbar is.
    return {RegionKind::Rect, 0, 0, WidthOf(workArea), HeightOf(workArea)};
}

WindowRegion RegionFor(int screenFull, const ScreenRect& workArea, const WindowPlacement& placed,
                       std::size_t seamlessWindowCount) {
    switch (screenFull) {
        case ScreenWindow:
        case ScreenProportion:
        case ScreenWindowAlt:
            // Window coordinates, not the form's screen position.
            return {RegionKind::Rect, 0, 0, placed.width, placed.height};
        case ScreenSeamless:
            return {seamlessWindowCount == 0 ? RegionKind::Empty : RegionKind::LeaveAlone, 0, 0, 0, 0};
        default:
            return WorkAreaRegion(workArea);
    }
}
