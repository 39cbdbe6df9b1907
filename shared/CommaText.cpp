/*
 * Splits a comma-separated text into items, where double quotes enclose an item that holds commas
 * or blanks.
 */
#include "CommaText.h"

namespace {

bool IsSeparatorBlank(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= ' ';
}

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::vector<std::string> items;
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && IsSeparatorBlank(text[p]))
            ++p;
    };

    skipBlanks();
    while (p < text.size()) {
        std::string item;
        // Inside quotes a doubled quote stands for one quote, and an unclosed quote takes the rest
        // of the text.
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            size_t start = p;
            // An unquoted item ends at a blank as well as at a comma, so "a b" gives the two items
            // "a" and "b".
            while (p < text.size() && !IsSeparatorBlank(text[p]) && text[p] != ',')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));

        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            ++p;
            // A comma that ends the text adds one last empty item: "a," gives "a" and "".
            if (p == text.size())
                items.emplace_back();
            skipBlanks();
        }
    }
    return items;
}
