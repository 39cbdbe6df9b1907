// Where KelClient's main form stands, how big it is and which part of it is
// visible, for each display mode of the connection record. The form applies
// the results with Win32; the decisions stay here so they run without a screen.
#pragma once

#include <cstddef>

#include "ClientDefine.h"
#include "UnitMsgShell.h"  // ScreenRect

struct WindowPlacement {
    bool bordered = false;  // a single border; otherwise none
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The work area is the primary monitor's, in screen coordinates.
WindowPlacement PlacementFor(const TKELFile& kel, const ScreenRect& workArea);

enum class RegionKind {
    Rect,        // the rectangle below
    Empty,       // nothing of the form is visible
    LeaveAlone,  // the seamless windows own the region
};

// In the form's window coordinates.
struct WindowRegion {
    RegionKind kind = RegionKind::Rect;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The region of the display mode screenFull for a form placed by PlacementFor.
WindowRegion RegionFor(int screenFull, const ScreenRect& workArea, const WindowPlacement& placed,
                       std::size_t seamlessWindowCount);
// The whole work area, whatever the display mode.
WindowRegion WorkAreaRegion(const ScreenRect& workArea);
