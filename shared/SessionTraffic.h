// One session's traffic as a KelClient reports it to KelAgent's floating bar
// once a second, and the notice that ends the session's reports. The record
// crosses process boundaries (and builds of different pointer sizes), so its
// bytes are fixed: packed, little-endian, 187 bytes.
#pragma once

#include "ShortString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#pragma pack(push, 1)
struct TSessionTraffic {
    std::uint32_t ClientWindow = 0;  // KelClient's main form
    ShortString<40> SessionNumber;   // unsigned decimal text
    ShortString<11> SessionID;
    ShortString<40> ServerName;
    ShortString<40> AppName;
    std::int64_t SentDelta = 0;  // bytes of the last interval
    std::int64_t RecvDelta = 0;
    std::int64_t SendRate = 0;  // average bytes per second
    std::int64_t RecvRate = 0;
    std::int64_t TotalSent = 0;
    std::int64_t TotalRecv = 0;
};
#pragma pack(pop)

static_assert(sizeof(TSessionTraffic) == 187);
static_assert(offsetof(TSessionTraffic, ClientWindow) == 0);
static_assert(offsetof(TSessionTraffic, SessionNumber) == 4);
static_assert(offsetof(TSessionTraffic, SessionID) == 45);
static_assert(offsetof(TSessionTraffic, ServerName) == 57);
static_assert(offsetof(TSessionTraffic, AppName) == 98);
static_assert(offsetof(TSessionTraffic, SentDelta) == 139);
static_assert(offsetof(TSessionTraffic, RecvDelta) == 147);
static_assert(offsetof(TSessionTraffic, SendRate) == 155);
static_assert(offsetof(TSessionTraffic, RecvRate) == 163);
static_assert(offsetof(TSessionTraffic, TotalSent) == 171);
static_assert(offsetof(TSessionTraffic, TotalRecv) == 179);

inline constexpr std::size_t SessionTrafficSize = 187;
using SessionTrafficBytes = std::array<std::uint8_t, SessionTrafficSize>;

// WM_COPYDATA carrying a record: this wParam and a COPYDATASTRUCT with
// dwData 0 and cbData SessionTrafficSize.
inline constexpr std::uintptr_t SessionTrafficWParam = 1;
inline constexpr std::uintptr_t SessionTrafficDataTag = 0;
// WM_CLOSE to the bar with this wParam ends a session's reports; lParam
// comes from SessionEndNoticeParam.
inline constexpr std::uintptr_t SessionEndWParam = 2;
// A session whose connection file carried no session id has only its
// window to name it by: its end is WM_CLOSE to the bar with this wParam and
// the session client's window (as the record's ClientWindow) in lParam.
// Agents that do not know it ignore it, as they ignore every other wParam.
inline constexpr std::uintptr_t SessionEndByWindowWParam = 3;

// The session id of a connection file without one.
bool IsDefaultSessionId(std::string_view sessionId);
// The traffic list's key of a record's session: the session id as received,
// or for the default id one made from the session client's window. Such a
// key is longer than any session id a record can carry, so it never meets
// one.
std::string TrafficRowKey(const TSessionTraffic& record);
std::string WindowRowKey(std::uint32_t clientWindow);

// The record's wire bytes, independent of the host's layout and byte order.
SessionTrafficBytes EncodeSessionTraffic(const TSessionTraffic& record);

// Reads delivered bytes; false (record untouched) unless exactly the record's
// size arrived. A length byte larger than its field's capacity comes from a
// forged or broken sender and is cut to the capacity.
bool DecodeSessionTraffic(const void* data, std::size_t size, TSessionTraffic& record);

// The number that characters 4 to 11 (1-based; fewer when the id is shorter)
// of a session id form; 0 when there are none or they are not all decimal
// digits. Eight digits always fit the 32 bits of lParam.
std::uint32_t SessionEndNoticeParam(std::string_view sessionId);
