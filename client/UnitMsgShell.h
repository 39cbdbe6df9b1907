// Shell-event messages between KelClient and the server-side shell: the two
// fixed records, the events KelClient sends, and what it does with the ones
// it receives.
#pragma once

#include "UnitMsgBase.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "the records are read and written in place");

inline constexpr std::uint8_t kShellSignature[3] = {0x5A, 0x2E, 0x07};

// Events KelClient sends.
inline constexpr std::uint16_t kShellTrayPoint = 2;
inline constexpr std::uint16_t kShellLaunch = 4;
inline constexpr std::uint16_t kShellLogOff = 8;
inline constexpr std::uint16_t kShellWorkArea = 0x400;
inline constexpr std::uint16_t kShellImeText = 0x1002;
inline constexpr std::uint16_t kShellTraffic = 0x1004;
inline constexpr std::uint16_t kShellReconnected = 0x8000;
// Events KelClient receives and handles itself; every other one goes to the
// state machine.
inline constexpr std::uint16_t kShellAskTrayPoint = 0x801;
inline constexpr std::uint16_t kShellImeRect = 0x1003;
inline constexpr std::uint16_t kShellAppClosed = 0x9000;

// The display mode in which the shell asks where the notification area is.
inline constexpr int kScreenSeamless = 3;

#pragma pack(push, 1)
// KelClient to shell. Contents are zero-terminated single-byte text. For the
// work-area event Param1 and Param2 each hold two signed 16-bit values.
struct TShellClientRecord {
    std::uint8_t Signature[3];
    std::uint16_t EventId;
    char Content1[256];
    char Content2[256];
    std::int32_t Param1;
    std::int32_t Param2;
};
// Shell to KelClient. For the composition rectangle Param1 holds left and
// top, Param2 right and bottom, each as a signed 16-bit value.
struct TShellServerRecord {
    std::uint8_t Signature[3];
    std::uint16_t EventId;
    char Content[256];
    std::int32_t Param1;
    std::int32_t Param2;
};
#pragma pack(pop)

static_assert(sizeof(TShellClientRecord) == 525);
static_assert(offsetof(TShellClientRecord, Content2) == 261 && offsetof(TShellClientRecord, Param1) == 517);
static_assert(sizeof(TShellServerRecord) == 269);
static_assert(offsetof(TShellServerRecord, Param1) == 261 && offsetof(TShellServerRecord, Param2) == 265);

// Two signed 16-bit values in one 32-bit field, low first (so in that order
// in the record's bytes).
std::int32_t PackInt16Pair(int low, int high);
std::int16_t LowInt16(std::int32_t value);
std::int16_t HighInt16(std::int32_t value);

struct ScreenPoint {
    int x = 0;
    int y = 0;
};
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

enum class TaskbarEdge : int { Left = 0, Top = 1, Right = 2, Bottom = 3 };

// Where the shell shows its notification-area menu: beside the local
// notification area, on the side away from the taskbar's edge.
ScreenPoint TrayPopupPointFor(TaskbarEdge edge, const ScreenRect& notifyArea);
// When the notification area cannot be found: beside the bottom-right corner
// of the work area, where a bottom taskbar would put it.
ScreenPoint TrayPopupPointFallback(const ScreenRect& workArea);

// Content text without its zero terminator, never past the field.
std::string_view RecordText(const char* field, std::size_t width);

class TMsgShell : public TMsgBase {
public:
    class Host : public TMsgBase::Host {
    public:
        // Screen_FULL of the connection record.
        virtual int DisplayMode() const = 0;
        virtual ScreenPoint TrayPopupPoint() = 0;
        // The primary monitor's work area.
        virtual ScreenRect WorkArea() = 0;
        // Ignored when there is no IME window.
        virtual void SetCompositionRect(const ScreenRect& rect, std::uint32_t flags) = 0;
    };

    explicit TMsgShell(Host& host);

    static void InitShellBuffer(TShellClientRecord& record);
    // 0 when handed on, -1 when the encoded text was empty, -2 on an error
    // (logged). Never throws.
    int SendShellBuffer(const TShellClientRecord& record);
    // A record with Content1 = content (cut to 255 characters) and EventId.
    int SendEvent(std::string_view content, std::uint16_t eventId);

    // Application id and session path, each cut to 255 characters.
    int SendLaunch(std::string_view appId, std::string_view path, bool afterReconnection);
    int SendLogOff() { return SendEvent({}, kShellLogOff); }
    int SendTraffic(std::uint32_t bytesSent, std::uint32_t bytesReceived);
    int SendReconnected() { return SendEvent({}, kShellReconnected); }

    void OnRecvbuffer(std::string_view text) override;
    void ProcessShellMsg(const TShellServerRecord& record);

#ifdef _WIN32
    // 0 with the edge, or -1 when the taskbar's position cannot be read.
    static int GetTaskbarEdge(TaskbarEdge& edge);
    // False when there is no notification-area window.
    static bool GetTrayNotifyRect(ScreenRect& rect);
    static ScreenPoint GetTrayPopupPoint();
    static ScreenRect GetPrimaryWorkArea();
#endif

private:
    void AnswerTrayPointRequest();

    Host& shellHost_;
};
