// The framing that every message on the "CSML" and "CSMT" channels shares: a
// fixed byte record carried as MIME Base64 text, handed to the control as a
// wide string and received as single-byte text up to the first zero byte.
// The first four Base64 characters encode the record's signature and so tell
// the kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kChannelCsml = "CSML";
inline constexpr std::string_view kChannelCsmt = "CSMT";

inline constexpr std::string_view kTagShell = "Wi4H";     // 5A 2E 07
inline constexpr std::string_view kTagSeamless = "P+4D";  // 3F EE 03
inline constexpr std::string_view kTagTray = "A+8B";      // 03 EF 01
inline constexpr std::string_view kTagPrint = "EO4D";     // 10 EE 03, on "CSML"
inline constexpr std::string_view kTagFolder = "P+4E";    // 3F EE 04, on "CSMT"

inline constexpr std::size_t kBase64LineLength = 76;

// The Base64 text of a record, cut into 76-character lines joined by CR LF,
// with no line break after the last line.
std::string EncodeChannelMessage(std::string_view record);
// The record's bytes; line breaks and any other character outside the
// alphabet are skipped, so that a damaged message comes back with a wrong
// size that the kind's reader refuses.
std::string DecodeChannelMessage(std::string_view text);

// The wide string the control sends: every character as two bytes, low byte
// first. Only meant for Base64 text, whose characters are all ASCII.
std::string WideBytesOf(std::string_view asciiText);

// Received channel data as text: the bytes up to the first zero byte.
std::string_view ReceivedChannelText(std::string_view data);

enum class ChannelRoute { None, Shell, Seamless, Tray, Print, Folder };
// The handler of one received message, by channel (compared exactly) and by
// the first four characters of its text (letter case matters: Base64 is
// case-sensitive).
ChannelRoute RouteChannelMessage(std::string_view channel, std::string_view text);

class TMsgBase {
public:
    // What every message object needs of the main form.
    class Host {
    public:
        virtual ~Host() = default;
        // One message: channel name and the wide string's bytes. Never throws.
        virtual void OnChannelSendData(std::string_view channel, std::string_view wideData) = 0;
        // A session event for the state machine, handled before this returns.
        virtual void OnSessionStateChanged(std::uint16_t eventId, std::int32_t param1, std::int32_t param2) = 0;
    };

    TMsgBase(Host& host, std::string channelName, std::string msgTag);
    virtual ~TMsgBase() = default;
    TMsgBase(const TMsgBase&) = delete;
    TMsgBase& operator=(const TMsgBase&) = delete;

    const std::string& ChannelName() const { return channelName_; }
    const std::string& MsgTag() const { return msgTag_; }

    // Sends one Base64 message on ChannelName.
    virtual void SendData(std::string_view text);
    // Sends a record's bytes as one message: 0 when handed on, -1 when there
    // was nothing to send. Errors of the send path are the caller's to log.
    template <class Record>
    int SendRecord(const Record& record) {
        return SendRecordBytes(std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
    }
    int SendRecordBytes(std::string_view bytes);
    // One received Base64 message of this object's kind.
    virtual void OnRecvbuffer(std::string_view text);

    void PostEvent(std::uint16_t eventId, std::int32_t param1, std::int32_t param2);

protected:
    Host& host_;

private:
    std::string channelName_;
    std::string msgTag_;
};
