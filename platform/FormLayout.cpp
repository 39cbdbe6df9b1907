/*
 * Parses a form layout text line by line. Each line loses its trailing CR and its # comment, is
 * split into blank-separated words, and has its first word resolved to a control id. The remaining
 * words are read as key=value pairs into a LayoutEntry. Every check throws through Fail with the
 * line number and the whole line, so parsing stops at the first error. Parents are checked once
 * all lines are read, and Find, At and Missing search the entries in order.
 */
#include "FormLayout.h"

#include <charconv>
#include <stdexcept>

namespace {

// Newlines are absent here because the text is split into lines before words are taken.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        // Runs of blanks before, between or after words yield no empty words.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

[[noreturn]] void Fail(int lineNumber, std::string_view line, const std::string& why) {
    throw std::runtime_error("layout line " + std::to_string(lineNumber) + " \"" + std::string(line) + "\": " + why);
}

bool ParseInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars accepts a leading minus but no plus sign or blanks. The ptr == end check rejects
    // trailing text such as "12px", and an overflow gives an error code, so it fails too.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A table name or a decimal id; -1 when it is neither.
int ResolveId(std::string_view word, std::span<const LayoutName> names) {
    // Table names are tried before numbers, so a name that looks like a number still maps to its
    // table id.
    for (const LayoutName& n : names)
        if (n.name == word) return n.id;
    int id = 0;
    // A negative number is no id and gives -1.
    if (ParseInt(word, id) && id >= 0) return id;
    return -1;
}

}  // namespace

FormLayout FormLayout::Parse(std::string_view text, std::span<const LayoutName> names) {
    FormLayout layout;
    std::vector<std::pair<int, std::string>> parentLines;  // line number and text, per entry
    int lineNumber = 0;
    std::size_t pos = 0;
    // The <= lets a last line without a newline be read. For "a\n" the lines are "a" and then an
    // empty one, which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        ++lineNumber;

        std::string_view content = line;
        // A # anywhere ends the content, while error messages still quote the whole line.
        if (const std::size_t hash = content.find('#'); hash != std::string_view::npos)
            content = content.substr(0, hash);
        const std::vector<std::string_view> words = Words(content);
        if (words.empty()) continue;

        LayoutEntry entry;
        entry.id = ResolveId(words[0], names);
        // Both 0, which is the form itself, and -1, which is unresolved, are refused as a
        // control's id.
        if (entry.id <= 0) Fail(lineNumber, line, "unknown control \"" + std::string(words[0]) + "\"");
        if (layout.Find(entry.id)) Fail(lineNumber, line, "control given twice");

        // Indexed in kKeys order: parent, x, y, w, h.
        bool seen[5] = {};
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string_view word = words[i];
            const std::size_t eq = word.find('=');
            if (eq == std::string_view::npos) Fail(lineNumber, line, "\"" + std::string(word) + "\" is no key=value");
            const std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
            static constexpr std::string_view kKeys[] = {"parent", "x", "y", "w", "h"};
            int k = 0;
            while (k < 5 && kKeys[k] != key) ++k;
            if (k == 5) Fail(lineNumber, line, "unknown key \"" + std::string(key) + "\"");
            if (seen[k]) Fail(lineNumber, line, "key \"" + std::string(key) + "\" given twice");
            seen[k] = true;
            if (k == 0) {
                entry.parent = ResolveId(value, names);
                if (entry.parent < 0) Fail(lineNumber, line, "unknown parent \"" + std::string(value) + "\"");
                if (entry.parent == entry.id) Fail(lineNumber, line, "control is its own parent");
                continue;
            }
            int number = 0;
            if (!ParseInt(value, number)) Fail(lineNumber, line, "\"" + std::string(value) + "\" is no number");
            // Only k 3 and 4, w and h, must not be negative; x and y may be.
            if (k >= 3 && number < 0) Fail(lineNumber, line, "negative size");
            // Slot 0 stays null because the parent key was handled above.
            int* fields[] = {nullptr, &entry.x, &entry.y, &entry.width, &entry.height};
            *fields[k] = number;
        }
        for (int k = 1; k < 5; ++k)
            if (!seen[k]) Fail(lineNumber, line, "no x, y, w and h");
        layout.entries_.push_back(entry);
        // Kept parallel to entries_, so the later parent check can name the child's own line.
        parentLines.emplace_back(lineNumber, std::string(line));
    }
    // Parents may come after their children, so they are checked at the end.
    for (std::size_t i = 0; i < layout.entries_.size(); ++i) {
        const int parent = layout.entries_[i].parent;
        // Parent 0 is the form and needs no line.
        if (parent != 0 && !layout.Find(parent))
            Fail(parentLines[i].first, parentLines[i].second, "parent has no line of its own");
    }
    return layout;
}

const LayoutEntry* FormLayout::Find(int id) const {
    for (const LayoutEntry& entry : entries_)
        if (entry.id == id) return &entry;
    return nullptr;
}

const LayoutEntry& FormLayout::At(int id) const {
    if (const LayoutEntry* entry = Find(id)) return *entry;
    throw std::runtime_error("layout has no line for control " + std::to_string(id));
}

std::vector<std::string> FormLayout::Missing(std::span<const LayoutName> names) const {
    std::vector<std::string> missing;
    for (const LayoutName& n : names)
        if (!Find(n.id)) missing.emplace_back(n.name);
    return missing;
}
