// Integers in the farm's INI replies: decimal, or "0x" followed by up to
// eight hex digits; anything else gives the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class IniFile;

std::optional<std::int32_t> ParseReplyInteger(std::string_view text);
std::int32_t ReadReplyInteger(const IniFile& reply, std::string_view section, std::string_view key,
                              std::int32_t defaultValue);
