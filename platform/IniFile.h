// In-memory INI document: every settings file, connection file and farm reply
// of the system is one. Sections and keys compare without regard to letter
// case; every line of a section is kept in order, duplicate keys included; a
// value is everything after the first "="; text is written with CR LF.
//
// Loading keeps, besides key lines, the other lines of a section (comments
// beginning with ";" and lines without "=") so that a hand-edited file keeps
// them when it is saved again; the reads never see them. Blank lines and the
// lines before the first section header are dropped. A repeated section header
// continues the first section of that name. A header alone makes a section
// that exists, with no keys.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class IniFile {
public:
    IniFile() = default;

    // Replaces the document by the given text (CR LF, LF or CR line ends).
    // Blanks around section names, keys and values are not kept. The
    // document keeps one copy of the text and reads its names and values
    // where they lie; text handed over as an rvalue is kept as it is,
    // uncopied (a logon reply of many megabytes).
    void SetText(std::string_view text);
    void SetText(std::string&& text);
    void SetText(const char* text) { SetText(std::string_view(text)); }
    static IniFile FromText(std::string_view text);
    static IniFile FromText(std::string&& text);
    static IniFile FromText(const char* text) { return FromText(std::string_view(text)); }
    // The whole document, each line ended by CR LF.
    std::string Text() const;

    // A missing file loads as an empty document and gives true; false only
    // when an existing file cannot be read (the document is then empty too).
    bool LoadFromFile(const std::string& path);
    // Writes the whole document; false when the file cannot be written, and
    // then an existing file keeps its old text.
    bool SaveToFile(const std::string& path) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Reads take the first line with the key; a missing key gives the default.
    // ReadValue hands out the stored text itself, valid until the document
    // changes, for readers of large values that copy only what they keep.
    std::optional<std::string_view> ReadValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // Decimal with an optional sign; anything else gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // Non-zero is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Writes replace the first line with the key, or append the key to its
    // section, or append the section to the document. Line breaks in a section
    // name or value become spaces; a key that could not be read back as
    // itself (blank, holding "=" or a line break, or beginning with ";" or "["
    // once its blanks are trimmed) is not written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    std::vector<std::string> ReadSections() const;
    // The keys of a section in order, duplicates included (key lines only).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // The section's key lines as key and value pairs in order, duplicates included.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

    void EraseSection(std::string_view section);
    // Removes every line with the key, so that no duplicate shows through.
    void DeleteKey(std::string_view section, std::string_view key);
    void Clear();

    // The integer rule of every INI value: decimal with an optional sign,
    // blanks around it ignored, within the int32 range; nothing otherwise.
    static std::optional<int> ParseInteger(std::string_view text);

private:
    // A name or value: a view of the loaded text, or, once written, text of
    // its own. Moving it keeps the view valid; copying copies what it owns.
    class Stored {
    public:
        Stored() = default;
        static Stored Loaded(std::string_view text);
        static Stored Owned(std::string_view text);
        Stored(const Stored& other);
        Stored& operator=(const Stored& other);
        Stored(Stored&&) noexcept = default;
        Stored& operator=(Stored&&) noexcept = default;
        std::string_view view() const { return view_; }

    private:
        std::string_view view_;
        std::unique_ptr<char[]> owned_;
    };
    struct Line {
        Stored key;    // empty for a line without "="
        Stored value;  // the value, or the whole line when there is no "="
        bool hasValue = false;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    // The names compare blind to ASCII letter case, as SameText does.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct SameName {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    Section& AddSection(std::string name);
    void RebuildIndex();
    const Line* FindLine(std::string_view section, std::string_view key) const;

    // The loaded text that the names and values view; shared by copies of
    // the document, never changed.
    std::shared_ptr<const std::string> loaded_;
    std::vector<Section> sections_;
    // Every reply of the farm is read key by key, a logon's by tens of
    // thousands of section names: each name leads straight to its section's
    // position in sections_.
    std::unordered_map<std::string, std::size_t, NameHash, SameName> index_;
};

// Writes `bytes` beside `path` and renames the finished file over it, so
// that a full disk or a failing write leaves an existing file as it was;
// false when the file cannot be written.
bool WriteFileReplacing(const std::string& path, std::string_view bytes);

// Letter-case-blind comparison of ANSI bytes (ASCII letters only, as the
// platform's INI handling does for the names the system uses).
bool SameText(std::string_view a, std::string_view b);
