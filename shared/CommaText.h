// Comma text: the one-line list form that registry switches and language
// texts use for their items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Items are separated by commas and by blanks or other control characters
// (bytes 1 to 32). An item that starts with a double quote runs to the
// closing quote and may hold blanks and commas; a doubled quote inside it
// stands for one quote. A comma between two separators, or at the end, gives
// an empty item. A zero byte ends the text.
std::vector<std::string> SplitCommaText(std::string_view text);
