/*
 * Frames the records carried on the shared channels and routes what arrives. A record goes out as
 * Base64 text cut into 76-character lines, widened to two bytes per character for the control.
 * Received data is cut at its first zero byte, then routed by channel and by its first four
 * characters. TMsgBase holds the host, channel name and tag: SendRecordBytes encodes, SendData
 * widens and hands the result to the host, and PostEvent passes session events to it.
 */
#include "UnitMsgBase.h"

#include <utility>

#include "Encoding.h"

std::string EncodeChannelMessage(std::string_view record) {
    const std::string flat = Base64Encode(record);
    std::string text;
    // Each full line may add two characters of CR LF, so this is enough without regrowth; for 152
    // characters it reserves 156.
    text.reserve(flat.size() + flat.size() / kBase64LineLength * 2);
    for (std::size_t at = 0; at < flat.size(); at += kBase64LineLength) {
        // The break goes before every line but the first, so nothing trails: 160 characters become
        // lines of 76, 76 and 8 joined by two CR LF.
        if (at > 0) text += "\r\n";
        // append clamps the count at the string's end, so the last line may be short.
        text.append(flat, at, kBase64LineLength);
    }
    return text;
}

std::string DecodeChannelMessage(std::string_view text) { return Base64Decode(text); }

std::string WideBytesOf(std::string_view asciiText) {
    std::string wide;
    wide.reserve(asciiText.size() * 2);
    for (char c : asciiText) {
        wide += c;
        // Low byte first: 'A' becomes 41 00.
        wide += '\0';
    }
    return wide;
}

std::string_view ReceivedChannelText(std::string_view data) {
    const std::size_t end = data.find('\0');
    return end == std::string_view::npos ? data : data.substr(0, end);
}

ChannelRoute RouteChannelMessage(std::string_view channel, std::string_view text) {
    // Text shorter than four characters gives itself, which matches no tag and so routes to None.
    const std::string_view tag = text.substr(0, 4);
    if (channel == kChannelCsml) {
        if (tag == kTagShell) return ChannelRoute::Shell;
        if (tag == kTagSeamless) return ChannelRoute::Seamless;
        if (tag == kTagTray) return ChannelRoute::Tray;
        if (tag == kTagPrint) return ChannelRoute::Print;
    } else if (channel == kChannelCsmt) {
        if (tag == kTagFolder) return ChannelRoute::Folder;
    }
    return ChannelRoute::None;
}

TMsgBase::TMsgBase(Host& host, std::string channelName, std::string msgTag)
    : host_(host), channelName_(std::move(channelName)), msgTag_(std::move(msgTag)) {}

void TMsgBase::SendData(std::string_view text) { host_.OnChannelSendData(channelName_, WideBytesOf(text)); }

int TMsgBase::SendRecordBytes(std::string_view bytes) {
    const std::string text = EncodeChannelMessage(bytes);
    // Only an empty record gives empty Base64 text.
    if (text.empty()) return -1;
    SendData(text);
    return 0;
}

void TMsgBase::OnRecvbuffer(std::string_view) {}

void TMsgBase::PostEvent(std::uint16_t eventId, std::int32_t param1, std::int32_t param2) {
    host_.OnSessionStateChanged(eventId, param1, param2);
}
