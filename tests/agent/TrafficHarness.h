// What the traffic bar's tests share: the bar found through the shared block,
// its two labels, and a look at a screen area as a user would see it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AgentHarness.h"
#include "uShareMemCommon.h"

// The bar from the shared block, once KelAgent has published it.
inline HWND WaitForBar(const TShareMem& block) {
    HWND bar = nullptr;
    WaitFor([&] { return (bar = block.GetHandle()) != nullptr; });
    return bar;
}

// The two labels, top first.
inline std::vector<HWND> BarLabels(HWND bar) {
    std::vector<HWND> labels;
    for (HWND child = GetWindow(bar, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) labels.push_back(child);
    std::sort(labels.begin(), labels.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return labels;
}
