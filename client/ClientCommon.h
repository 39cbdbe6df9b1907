// Text that crosses between a simplified-Chinese and a traditional-Chinese
// machine: the connection record's CodeConversion mode chooses how text to
// and from the server is converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Big5 (code page 950) to GBK (936) with the same characters: no mapping of
// traditional to simplified forms. The text ends at its first NUL.
std::string Big5ToGBK(std::string_view text);

// Client to server: 1 GBToBig5, 2 Big5ToGB, 3 Big5ToGBK, any other unchanged.
std::string EncodeByMode(std::string_view text, std::int32_t mode);
// Server to client: 1 Big5ToGB, 2 and 3 GBToBig5, any other unchanged.
std::string DecodeByMode(std::string_view text, std::int32_t mode);

// A double-byte character code as its two bytes, the high byte first.
std::string DbcsCharToString(std::uint16_t code);
