// RdpWire.h (library target kelrdpwire, testbed/rdpwire/): the framed protocol
// between the testbed's stand-in Remote Desktop control and the remote-desktop
// server simulator kelrdpsim. Portable: it builds natively and with MinGW.
//
// A frame is a 4-byte little-endian length, then that many bytes: a 1-byte type
// and the payload (so the length is at least 1). Integers are little-endian.
//   Config        client -> server  the control's properties, "name=value" lines
//   Channel       both ways         uint8 name length, channel name, data bytes
//   Connected     server -> client  no payload
//   LoggedOn      server -> client  no payload
//   Disconnected  server -> client  int32 reason, int32 extended reason
//   Fatal         server -> client  int32 error code
//   Bye           both ways         no payload; the sender closes after it
//   Padding       both ways         any bytes; the receiver drops them
//   PadRequest    server -> client  uint32 count: the client answers with one
//                                   Padding frame of that many payload bytes
// Padding moves a known number of bytes for the traffic measurements.
// The control sends on a channel what KelClient gave SendOnVirtualChannel: the
// UTF-16LE bytes of the wide string. The server sends single-byte text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rdpwire {

enum class FrameType : std::uint8_t {
    Config = 1,
    Channel = 2,
    Connected = 3,
    LoggedOn = 4,
    Disconnected = 5,
    Fatal = 6,
    Bye = 7,
    Padding = 8,
    PadRequest = 9,
};

// Type byte plus payload; a larger announced length is refused before any of
// it is buffered, so a garbage length cannot make the reader allocate much.
constexpr std::uint32_t kMaxFrameSize = 4u * 1024 * 1024;

struct Frame {
    FrameType type = FrameType::Bye;
    std::string payload;
};

// Every property the control was given, in the order it was set.
using Properties = std::vector<std::pair<std::string, std::string>>;

// The name of a known type ("Config", ...), or "Unknown".
const char* FrameTypeName(FrameType type);

std::string EncodeFrame(FrameType type, std::string_view payload);

// One "name=value" line per property, each ending in "\n". Bytes are kept as
// given; only "\", CR and LF (and "=" in names) are written as "\xHH" so that
// any value survives the trip.
std::string EncodeConfig(const Properties& properties);
bool DecodeConfig(std::string_view payload, Properties& properties);

// Channel names are 1 to 255 bytes.
std::string EncodeChannel(std::string_view channel, std::string_view data);
bool DecodeChannel(std::string_view payload, std::string& channel, std::string& data);

std::string EncodeDisconnected(std::int32_t reason, std::int32_t extendedReason);
bool DecodeDisconnected(std::string_view payload, std::int32_t& reason,
                        std::int32_t& extendedReason);

std::string EncodeFatal(std::int32_t errorCode);
bool DecodeFatal(std::string_view payload, std::int32_t& errorCode);

// A request for more than a frame can hold is refused by the decoder.
std::string EncodePadRequest(std::uint32_t count);
bool DecodePadRequest(std::string_view payload, std::uint32_t& count);

// Whole frames, ready to send.
std::string ConfigFrame(const Properties& properties);
std::string ChannelFrame(std::string_view channel, std::string_view data);
std::string ConnectedFrame();
std::string LoggedOnFrame();
std::string DisconnectedFrame(std::int32_t reason, std::int32_t extendedReason);
std::string FatalFrame(std::int32_t errorCode);
std::string ByeFrame();
std::string PaddingFrame(std::uint32_t count);
std::string PadRequestFrame(std::uint32_t count);

// Incremental reader: feed the bytes as they arrive, take the frames out.
// After an error the stream cannot be resynchronised; the decoder stays failed.
class FrameDecoder {
public:
    enum class Result { Frame, NeedMore, Error };

    explicit FrameDecoder(std::uint32_t maxFrameSize = kMaxFrameSize);

    void Feed(std::string_view bytes);
    Result Next(Frame& frame);

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    // Bytes fed but not yet returned as frames.
    std::size_t Pending() const { return buffer_.size() - start_; }

private:
    std::uint32_t maxFrameSize_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

}  // namespace rdpwire
