#include "UnitFormTest.h"

#include <cstdio>

// GBK: "窗口列表" (window list).
const char* const FormTestListCaption = "\xB4\xB0\xBF\xDA\xC1\xD0\xB1\xED";

namespace {
// GBK: "是" / "不是" (yes / no), "左" "上" "右" "下" (left, top, right, bottom).
constexpr const char* kYes = "\xCA\xC7";
constexpr const char* kNo = "\xB2\xBB\xCA\xC7";
constexpr const char* kLeft = "\xD7\xF3";
constexpr const char* kTop = "\xC9\xCF";
constexpr const char* kRight = "\xD3\xD2";
constexpr const char* kBottom = "\xCF\xC2";
}  // namespace

std::vector<std::string> FormTestLines(const std::vector<SeamlessWindowView>& records) {
    std::vector<std::string> lines;
    lines.reserve(records.size());
    for (const SeamlessWindowView& r : records) {
        char buffer[256];
        // Handles in capitals, all 64 bits of a negative remote handle.
        std::snprintf(buffer, sizeof buffer, "ServerHandle=%llX;ClientHandle=%llX;TopWindow=%s;%s=%d;%s=%d;%s=%d;%s=%d",
                      static_cast<unsigned long long>(r.serverHandle), static_cast<unsigned long long>(r.clientHandle),
                      r.topWindow ? kYes : kNo, kLeft, static_cast<int>(r.left), kTop, static_cast<int>(r.top),
                      kRight, static_cast<int>(r.right), kBottom, static_cast<int>(r.bottom));
        lines.emplace_back(buffer);
    }
    return lines;
}
