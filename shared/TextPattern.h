// Language texts are patterns from a file that the user may edit: they are
// filled by a formatter that only knows the few forms the texts use, never by
// printf.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One value for FormatTextPattern: a text, or a number that "%d" writes in
// decimal and "%x" in upper-case hex (as its 32-bit pattern when negative).
class PatternArg {
public:
    PatternArg(std::string text) : text_(std::move(text)) {}
    PatternArg(const char* text) : text_(text ? text : "") {}
    PatternArg(std::string_view text) : text_(text) {}
    template <std::integral T>
    PatternArg(T number) : number_(static_cast<std::int64_t>(number)), isNumber_(true) {}

    std::string Decimal() const;
    std::string Hex() const;
    const std::string& Text() const { return text_; }
    bool IsNumber() const { return isNumber_; }

private:
    std::string text_;
    std::int64_t number_ = 0;
    bool isNumber_ = false;
};

// A language pattern with "%s", "%d", "%x" (and "%%") filled from args in
// order. A missing argument gives empty for "%s" and leaves "%d"/"%x" as they
// are; a text given to "%d"/"%x" is written as it is; any other "%" stays as
// it is, so a pattern from a file can never read past what it was given.
std::string FormatTextPattern(std::string_view pattern, const std::vector<PatternArg>& args);
