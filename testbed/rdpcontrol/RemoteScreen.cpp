/*
 * Keeps a list of remote windows built from the seamless-window records the server sends, and
 * paints each one as a framed rectangle with a title bar. OnServerMessage accepts only a CSML
 * message that Base64-decodes to a record with the expected three-byte prefix. The record's size
 * must also equal the fixed header plus the two lengths carried inside it. The record's 64-bit
 * handle then picks the window to destroy, add, retitle, move, show or hide. Paint reads only that
 * list and draws it in list order, so windows added later cover earlier ones.
 */
#include "RemoteScreen.h"

#include <algorithm>

#include "Encoding.h"

namespace {

// A record must be exactly this size plus the two 32-bit lengths at offsets 215 and 219. A record
// with zero in both lengths is therefore exactly 235 bytes.
constexpr std::size_t kHeaderSize = 235;
// The title field starts at offset 11. The title ends at its first NUL, or takes all 201 bytes
// when there is none.
constexpr std::size_t kTitleSize = 201;
// Caption bar height in pixels. Paint cuts it back for windows shorter than this.
constexpr int kCaptionHeight = 22;

// What a seamless-window message says changed.
constexpr unsigned kChanged = 0x000F;
constexpr unsigned kDestroyed = 0x0010;
constexpr unsigned kShown = 0x0040;
constexpr unsigned kHidden = 0x0080;

// Reads `size` bytes from `at` as little-endian, starting with the highest byte: bytes 5A 1B give
// 0x1B5A. Callers must keep at+size within the record. Every offset used here ends at or before
// byte 235, which the size check guarantees.
std::uint32_t Unsigned(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Two bytes read as a signed 16-bit value, so F6 FF gives 0xFFF6 and then -10.
int Signed16(std::string_view bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Unsigned(bytes, at, 2)));
}

}  // namespace

bool RemoteScreen::OnServerMessage(std::string_view channel, std::string_view data) {
    // The shell's seamless messages travel on "CSML" as Base64 beginning "P+4D".
    if (channel != "CSML" || data.substr(0, 4) != "P+4D") return false;
    const std::string record = Base64Decode(data);
    if (record.size() < kHeaderSize || record.compare(0, 3, "\x3F\xEE\x03") != 0) return false;
    // A record whose size disagrees with header plus both lengths by even one byte is dropped
    // before any field is read.
    if (record.size() != kHeaderSize + Unsigned(record, 215, 4) + Unsigned(record, 219, 4)) return false;
    // The handle is two 32-bit halves, the low half at offset 3 and the high half at 7, joined
    // into 64 bits.
    const auto handle = static_cast<std::int64_t>(Unsigned(record, 3, 4) | std::uint64_t{Unsigned(record, 7, 4)} << 32);
    const unsigned flags = Unsigned(record, 212, 2);
    auto known =
        std::find_if(windows_.begin(), windows_.end(), [handle](const Window& w) { return w.handle == handle; });
    // Destroy is checked first and ignores every other flag. Destroying a handle that was never
    // seen changes nothing and reports false.
    if (flags & kDestroyed) {
        if (known == windows_.end()) return false;
        windows_.erase(known);
        return true;
    }
    // An unseen handle is added only when any of the four low kChanged bits is set. A bare show or
    // hide for an unknown window is dropped. New windows go to the end, so they are painted last.
    if (known == windows_.end()) {
        if (!(flags & kChanged)) return false;
        Window added;
        added.handle = handle;
        windows_.push_back(added);
        known = windows_.end() - 1;
    }
    if (flags & kChanged) {
        const std::string_view title(record.data() + 11, kTitleSize);
        known->title = std::string(title.substr(0, title.find('\0')));
        // Offsets 227, 229, 231 and 233 fill left, top, right and bottom in that order.
        known->bounds = {Signed16(record, 227), Signed16(record, 229), Signed16(record, 231), Signed16(record, 233)};
    }
    if (flags & kShown) known->shown = true;
    // Hidden is applied after shown, so a message carrying both leaves the window hidden. A newly
    // added window starts shown through Window's initialiser.
    if (flags & kHidden) known->shown = false;
    return true;
}

void RemoteScreen::Paint(HDC dc) const {
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    // Both brushes are created on every paint and deleted at its end, and the previous font goes
    // back into the DC.
    HBRUSH border = CreateSolidBrush(RGB(32, 32, 48));
    HBRUSH caption = CreateSolidBrush(RGB(40, 80, 150));
    for (const Window& window : windows_) {
        if (!window.shown) continue;
        RECT frame = window.bounds;
        FillRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FrameRect(dc, &frame, border);
        // The bar sits inside the 1-pixel frame. For a window with top 0 and bottom 10, min(22, 9)
        // stops the bar at 9 so it does not spill below the window.
        RECT bar{frame.left + 1, frame.top + 1, frame.right - 1,
                 std::min<LONG>(frame.top + kCaptionHeight, frame.bottom - 1)};
        FillRect(dc, &bar, caption);
        bar.left += 6;
        DrawTextA(dc, window.title.c_str(), static_cast<int>(window.title.size()), &bar,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    DeleteObject(caption);
    DeleteObject(border);
    SelectObject(dc, oldFont);
}
