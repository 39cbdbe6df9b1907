// The simplified and traditional forms of Chinese characters, one character
// for one. The platform's own locale mapping cannot be relied on for this
// (Wine does not map these characters at all), so the tables are generated
// at build time from OpenCC's dictionaries; see cmake/ChineseCharTable.cmake.
#pragma once

#include <span>

struct CharPair {
    char32_t from;
    char32_t to;
};

// Sorted by `from`; characters that stay the same are not listed.
std::span<const CharPair> SimplifiedToTraditionalTable();
std::span<const CharPair> TraditionalToSimplifiedTable();
