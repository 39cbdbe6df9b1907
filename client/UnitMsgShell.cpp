/*
 * Builds the shell's client records, encodes them and sends them on "CSML", and decodes and
 * dispatches the server's records. Every send goes through SendShellBuffer, which logs and
 * catches, after InitShellBuffer has zeroed the record and set its signature. OnRecvbuffer accepts
 * only a decoded message of exactly one server record, then ProcessShellMsg handles tray,
 * composition and close events itself and posts the rest to the state machine. A tray-point
 * request is answered with two records: the popup point, then the work area.
 */
#include "UnitMsgShell.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "DebugLog.h"

namespace {

// "向服务器发送消息,EventId=" and ",Content=" in code page 936, as the log is written.
constexpr std::string_view kSendingText =
    "\xCF\xF2\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xA2\xCB\xCD\xCF\xFB\xCF\xA2,EventId=";
constexpr std::string_view kContentText = ",Content=";
// "接收到了服务器端关闭应用程序的消息"
constexpr std::string_view kAppClosedText =
    "\xBD\xD3\xCA\xD5\xB5\xBD\xC1\xCB\xB7\xFE\xCE\xF1\xC6\xF7\xB6\xCB\xB9\xD8\xB1\xD5\xD3\xA6\xD3\xC3\xB3\xCC"
    "\xD0\xF2\xB5\xC4\xCF\xFB\xCF\xA2";

// Keeps the last byte of the field for the terminator.
template <std::size_t N>
void StoreText(char (&field)[N], std::string_view text) {
    // Text longer than the field is cut: with N = 8 and 10 bytes, 7 bytes are kept and the last
    // one stays zero.
    const std::size_t n = std::min(text.size(), N - 1);
    if (n > 0) std::memcpy(field, text.data(), n);
    // Zeroes everything after the text, so no earlier bytes remain in the field.
    std::memset(field + n, 0, N - n);
}

}  // namespace

std::int32_t PackInt16Pair(int low, int high) {
    // Each half is cut to 16 bits first: low = -1 and high = 2 give 0x0002FFFF.
    const std::uint32_t bits = static_cast<std::uint16_t>(low) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
    return static_cast<std::int32_t>(bits);
}

std::int16_t LowInt16(std::int32_t value) {
    // The cast restores the sign: 0xFFFF in the low half reads back as -1.
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
}

std::int16_t HighInt16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(value) >> 16);
}

ScreenPoint TrayPopupPointFor(TaskbarEdge edge, const ScreenRect& r) {
    switch (edge) {
    case TaskbarEdge::Left:
        return {10, r.top};
    case TaskbarEdge::Top:
        return {r.left - 100, 10};
    case TaskbarEdge::Right:
        return {r.left - 100, r.top};
    case TaskbarEdge::Bottom:
    // Any edge value not listed is treated like Bottom.
    default:
        return {r.left - 100, r.top - 5};
    }
}

ScreenPoint TrayPopupPointFallback(const ScreenRect& workArea) {
    return {workArea.right - 100, workArea.bottom - 5};
}

std::string_view RecordText(const char* field, std::size_t width) {
    const void* end = std::memchr(field, 0, width);
    // A field with no zero byte yields its whole width.
    return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : width};
}

TMsgShell::TMsgShell(Host& host) : TMsgBase(host, std::string(kChannelCsml), std::string(kTagShell)), shellHost_(host) {}

void TMsgShell::InitShellBuffer(TShellClientRecord& record) {
    // Zeroes padding and unused fields, so the bytes sent hold nothing left over on the stack.
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.Signature, kShellSignature, sizeof kShellSignature);
}

int TMsgShell::SendShellBuffer(const TShellClientRecord& record) {
    try {
        // The log line is built only when the shell category is on.
        if (DebugOn(DebugCategory::Shell)) {
            const std::uint16_t eventId = record.EventId;
            // Composed and pasted text is what the user typed: it stays out of the log.
            const std::string_view content =
                eventId == kShellImeText ? std::string_view() : RecordText(record.Content1, sizeof record.Content1);
            WriteDebugLog(std::string(kSendingText) + std::to_string(eventId) + std::string(kContentText) +
                          std::string(content));
        }
        // SendRecord gives 0 or -1; an exception anywhere above turns into -2 below.
        return SendRecord(record);
    } catch (const std::exception& e) {
        WriteExceptionLog(DebugExceptionText::kShellEventSend, e.what());
    } catch (...) {
        WriteExceptionLog(DebugExceptionText::kShellEventSend, "unknown error");
    }
    return -2;
}

int TMsgShell::SendEvent(std::string_view content, std::uint16_t eventId) {
    TShellClientRecord record;
    InitShellBuffer(record);
    record.EventId = eventId;
    StoreText(record.Content1, content);
    return SendShellBuffer(record);
}

int TMsgShell::SendLaunch(std::string_view appId, std::string_view path, bool afterReconnection) {
    TShellClientRecord record;
    InitShellBuffer(record);
    record.EventId = kShellLaunch;
    StoreText(record.Content1, appId);
    StoreText(record.Content2, path);
    record.Param1 = afterReconnection ? 1 : 0;
    return SendShellBuffer(record);
}

int TMsgShell::SendTraffic(std::uint32_t bytesSent, std::uint32_t bytesReceived) {
    TShellClientRecord record;
    InitShellBuffer(record);
    record.EventId = kShellTraffic;
    record.Param1 = static_cast<std::int32_t>(bytesSent);
    record.Param2 = static_cast<std::int32_t>(bytesReceived);
    return SendShellBuffer(record);
}

void TMsgShell::OnRecvbuffer(std::string_view text) {
    TShellServerRecord record;
    try {
        const std::string bytes = DecodeChannelMessage(text);
        // Anything but a whole record is not a shell message.
        if (bytes.size() != sizeof record) return;
        std::memcpy(&record, bytes.data(), sizeof record);
    } catch (const std::exception& e) {
        WriteExceptionLog(DebugExceptionText::kShellReceive, e.what());
        return;
    }
    // A separate try block keeps decoding failures and handling failures under their own log tags.
    try {
        ProcessShellMsg(record);
    } catch (const std::exception& e) {
        WriteExceptionLog(DebugExceptionText::kShellProcess, e.what());
    } catch (...) {
        WriteExceptionLog(DebugExceptionText::kShellProcess, "unknown error");
    }
}

void TMsgShell::ProcessShellMsg(const TShellServerRecord& record) {
    const std::uint16_t eventId = record.EventId;
    switch (eventId) {
    case kShellAskTrayPoint:
        // A tray-point request is answered only in seamless display mode; otherwise it is dropped.
        if (shellHost_.DisplayMode() == kScreenSeamless) AnswerTrayPointRequest();
        break;
    case kShellImeRect: {
        // The halves are unpacked in the order AnswerTrayPointRequest packs the work area: Param1
        // holds left and top, Param2 holds right and bottom.
        const ScreenRect rect{LowInt16(record.Param1), HighInt16(record.Param1), LowInt16(record.Param2),
                              HighInt16(record.Param2)};
        std::uint32_t flags = 0;
        // Copies the first four bytes of Content, so their alignment does not matter.
        std::memcpy(&flags, record.Content, sizeof flags);
        shellHost_.SetCompositionRect(rect, flags);
        break;
    }
    case kShellAppClosed:
        if (DebugOn(DebugCategory::Shell))
            WriteDebugLog(std::string(kAppClosedText) + std::string(RecordText(record.Content, sizeof record.Content)));
        break;
    default:
        // Every other event id goes to the session state machine with both parameters.
        PostEvent(eventId, record.Param1, record.Param2);
        break;
    }
}

void TMsgShell::AnswerTrayPointRequest() {
    const ScreenPoint point = shellHost_.TrayPopupPoint();
    TShellClientRecord record;
    InitShellBuffer(record);
    record.EventId = kShellTrayPoint;
    record.Param1 = PackInt16Pair(point.x, point.y);
    // The result of each send is not checked, so a failure of the first still lets the second go.
    SendShellBuffer(record);

    const ScreenRect area = shellHost_.WorkArea();
    // Re-initialising clears the tray point before the record is reused for the work area.
    InitShellBuffer(record);
    record.EventId = kShellWorkArea;
    record.Param1 = PackInt16Pair(area.left, area.top);
    record.Param2 = PackInt16Pair(area.right, area.bottom);
    SendShellBuffer(record);
}
