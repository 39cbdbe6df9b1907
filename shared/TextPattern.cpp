/*
 * Renders pattern arguments as decimal or hex and fills language patterns. FormatTextPattern walks
 * the pattern one character at a time and takes the arguments in order, each recognised
 * placeholder taking the next one.
 */
#include "TextPattern.h"

#include <climits>
#include <cstdio>

std::string PatternArg::Decimal() const {
    return isNumber_ ? std::to_string(number_) : text_;
}

std::string PatternArg::Hex() const {
    if (!isNumber_) return text_;
    // A negative 32-bit value shows as its bit pattern, as the log readers expect.
    const std::uint64_t bits = number_ < 0 && number_ >= INT32_MIN
                                   ? static_cast<std::uint32_t>(static_cast<std::int32_t>(number_))
                                   : static_cast<std::uint64_t>(number_);
    char buffer[24];
    // 24 bytes hold the 16 hex digits of a full 64-bit value plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(bits));
    return buffer;
}

std::string FormatTextPattern(std::string_view pattern, const std::vector<PatternArg>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A trailing "%" sees '\0' as its kind, falls through to the last branch and is copied
        // unchanged.
        const char kind = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c != '%') {
            out += c;
        } else if (kind == '%') {
            out += '%';
            ++i;
        } else if (kind == 's') {
            // "%s" uses up an argument slot even when none is left, and a number given to it is
            // written in decimal.
            if (next < args.size()) out += args[next].IsNumber() ? args[next].Decimal() : args[next].Text();
            ++next;
            ++i;
        } else if ((kind == 'd' || kind == 'x') && next < args.size()) {
            out += kind == 'd' ? args[next].Decimal() : args[next].Hex();
            ++next;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
