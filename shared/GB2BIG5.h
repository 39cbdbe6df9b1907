// Chinese text between simplified GBK (code page 936) and traditional Big5
// (code page 950): the farm writes its names in one, the language file may
// ask for the other.
#pragma once

#include <string>
#include <string_view>

// Each takes a zero-terminated text (the first zero byte ends it) and maps
// every character to its other form where the target code page holds that
// form; a character the target lacks altogether becomes "?".
std::string Big5ToGB(std::string_view text);
std::string GBToBig5(std::string_view text);
