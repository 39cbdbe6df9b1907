/*
 * Tests `ShortString<N>`: assigned text is cut to N bytes, embedded zero bytes are kept, and it
 * compares equal to string views.
 */
#include "ShortString.h"

#include <gtest/gtest.h>

TEST(ShortString, CutsLongerValuesToCapacityByBytes) {
    ShortString<50> name;
    name = std::string(60, 'x');
    EXPECT_EQ(name.size(), 50u);
    ShortString<255> id;
    id = std::string(300, 'a');
    EXPECT_EQ(id.view(), std::string(255, 'a'));
}

TEST(ShortString, KeepsEmbeddedZeroBytesAndCompares) {
    ShortString<8> s;
    // The length comes from the view, not from a terminator, so the zero byte in the middle
    // counts.
    s = std::string_view("a\0b", 3);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s, std::string_view("a\0b", 3));
    s = "shorter";
    EXPECT_EQ(s, "shorter");
    s.clear();
    EXPECT_TRUE(s.empty());
}
