#include "CommaText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommaText, SplitsAtCommasBlanksAndControlCharacters) {
    using Items = std::vector<std::string>;
    struct Case {
        std::string text;
        Items items;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {"a, b", {"a", "b"}},
        {" a ,\tb\r\n", {"a", "b"}},
        {"a b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"\"a b\",c", {"a b", "c"}},
        {"\"a, b\"", {"a, b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {std::string("a,b\0c", 5), {"a", "b"}},
        {"\xC4\xE3,\xBA\xC3", {"\xC4\xE3", "\xBA\xC3"}},  // ANSI bytes are not blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitCommaText(c.text), c.items);
    }
}
