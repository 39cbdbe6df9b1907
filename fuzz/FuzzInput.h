// What the fuzz targets share: the input as text, and the input cut into a
// sequence of messages (each a little-endian 16-bit length, then that many
// bytes; the last one takes what is left), so that one input can drive a
// message handler through a whole conversation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline std::string_view FuzzText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::string_view> FuzzMessages(std::string_view input, std::size_t maxMessages = 64) {
    std::vector<std::string_view> messages;
    while (input.size() >= 2 && messages.size() < maxMessages) {
        const std::size_t length = static_cast<std::uint8_t>(input[0]) | static_cast<std::uint8_t>(input[1]) << 8;
        input.remove_prefix(2);
        const std::size_t taken = length < input.size() ? length : input.size();
        messages.push_back(input.substr(0, taken));
        input.remove_prefix(taken);
    }
    return messages;
}
