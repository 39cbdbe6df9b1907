// Fixed-capacity single-byte string: one length byte followed by N bytes of
// ANSI text, the form every stored or exchanged record uses. A longer value is
// cut to the first N bytes when it is stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class ShortString {
    // The length is a single uint8_t, so a capacity above 255 could not be recorded, and a
    // capacity of 0 would leave no room for text.
    static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");

public:
    static constexpr std::size_t capacity = N;

    ShortString() = default;
    explicit ShortString(std::string_view text) { assign(text); }
    // A null pointer is stored as an empty text.
    explicit ShortString(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
    explicit ShortString(const std::string& text) { assign(text); }

    ShortString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    // Here too a null pointer assigns an empty text.
    ShortString& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
    ShortString& operator=(const std::string& text) { return *this = std::string_view(text); }

    void assign(std::string_view text) {
        // A longer text is cut by bytes: ShortString<11> given a 15-byte text keeps its first 11
        // bytes and a length of 11.
        length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
        // The copy is skipped for an empty text, whose data() may be null.
        if (length_ > 0) std::memcpy(text_, text.data(), length_);
        // The bytes past the length are zeroed, so equal values have equal raw bytes and a shorter
        // value leaves nothing of a longer one behind.
        std::memset(text_ + length_, 0, N - length_);
    }
    void clear() { assign({}); }

    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return {text_, length_}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }

    // Only the first length bytes are compared; the zero padding plays no part.
    friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

private:
    std::uint8_t length_ = 0;
    char text_[N] = {};
};

// Both members are char-sized, so no padding falls between them and the layout is exactly the
// length byte followed by N text bytes.
static_assert(sizeof(ShortString<11>) == 12, "string[N] occupies N+1 bytes");
static_assert(sizeof(ShortString<255>) == 256, "string[N] occupies N+1 bytes");
