#include "IniFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The platform's trim: every control byte and the space count as blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A line break inside a written name or value would become extra lines (and
// possibly forged keys or sections) once the document is saved and loaded.
std::string OnOneLine(std::string_view s) {
    std::string out(s);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// A key that would read back as something else (a comment, a section header,
// another key) cannot be stored. Loading trims the line before it looks at
// its first byte, so the trimmed key decides.
bool KeyFitsOnLine(std::string_view key) {
    const std::string_view trimmed = Trim(key);
    return !trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '[' &&
           key.find_first_of("=\r\n") == std::string_view::npos;
}

std::string ToDecimal(int value) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

// Where the line that starts at pos ends: its CR or LF, or the text's end.
// Replies carry lines of many kilobytes of hex, so the ends are searched a
// block at a time: sixteen bytes a step where the processor has SSE2 (the C
// library's memchr is a byte-by-byte loop on some platforms, Wine's among
// them), else with the library's memchr.
std::size_t LineEnd(std::string_view text, std::size_t pos) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; pos + 16 <= text.size(); pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        const int ends = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (ends != 0) return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(ends)));
    }
    while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
    return pos;
#else
    const char* start = text.data() + pos;
    const char* end = text.data() + text.size();
    const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
    const char* limit = lf ? static_cast<const char*>(lf) : end;
    const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(limit - start));
    return static_cast<std::size_t>((cr ? static_cast<const char*>(cr) : limit) - text.data());
#endif
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

unsigned long ProcessNumber() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Puts the finished file in place of the old one in one step.
bool ReplaceWith(const std::string& written, const std::string& path) {
#ifdef _WIN32
    return MoveFileExA(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(written.c_str(), path.c_str()) == 0;
#endif
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::size_t IniFile::NameHash::operator()(std::string_view name) const {
    // FNV-1a over the lower-cased bytes: names that SameText equates hash alike.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(AsciiLower(c));
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool IniFile::SameName::operator()(std::string_view a, std::string_view b) const {
    return SameText(a, b);
}

IniFile::Stored IniFile::Stored::Loaded(std::string_view text) {
    Stored made;
    made.view_ = text;
    return made;
}

IniFile::Stored IniFile::Stored::Owned(std::string_view text) {
    Stored made;
    if (!text.empty()) {
        made.owned_ = std::make_unique<char[]>(text.size());
        std::memcpy(made.owned_.get(), text.data(), text.size());
        made.view_ = std::string_view(made.owned_.get(), text.size());
    }
    return made;
}

IniFile::Stored::Stored(const Stored& other) {
    *this = other.owned_ ? Owned(other.view_) : Loaded(other.view_);
}

IniFile::Stored& IniFile::Stored::operator=(const Stored& other) {
    if (this != &other) *this = other.owned_ ? Owned(other.view_) : Loaded(other.view_);
    return *this;
}

void IniFile::SetText(std::string_view text) {
    SetText(std::string(text));
}

void IniFile::SetText(std::string&& owned) {
    Clear();
    loaded_ = std::make_shared<const std::string>(std::move(owned));
    const std::string_view text = *loaded_;
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = LineEnd(text, pos);
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size()) {
            // CR LF is one line end; a lone CR or LF is one as well.
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
        }

        if (line.empty()) continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string_view name = Trim(line.substr(1, line.size() - 2));
            // A repeated header continues the section instead of hiding its
            // later lines behind the first one.
            current = FindSection(name);
            if (!current) current = &AddSection(std::string(name));
            continue;
        }
        if (!current) continue;  // lines before the first header belong to no section

        Line entry;
        std::size_t eq = line.find('=');
        if (line.front() != ';' && eq != std::string_view::npos) {
            entry.key = Stored::Loaded(Trim(line.substr(0, eq)));
            entry.value = Stored::Loaded(Trim(line.substr(eq + 1)));
            entry.hasValue = true;
        } else {
            entry.value = Stored::Loaded(line);
        }
        current->lines.push_back(std::move(entry));
    }
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    ini.SetText(text);
    return ini;
}

IniFile IniFile::FromText(std::string&& text) {
    IniFile ini;
    ini.SetText(std::move(text));
    return ini;
}

std::string IniFile::Text() const {
    std::string out;
    for (const Section& section : sections_) {
        out += '[';
        out += section.name;
        out += "]\r\n";
        for (const Line& line : section.lines) {
            if (line.hasValue) {
                out += line.key.view();
                out += '=';
            }
            out += line.value.view();
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

bool IniFile::LoadFromFile(const std::string& path) {
    Clear();
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return errno == ENOENT;

    std::string text;
    char buf[64 * 1024];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, file.get())) > 0) text.append(buf, got);
    // A folder opens on some platforms and fails only when read.
    if (std::ferror(file.get())) return false;
    SetText(std::move(text));
    return true;
}

bool IniFile::SaveToFile(const std::string& path) const { return WriteFileReplacing(path, Text()); }

bool WriteFileReplacing(const std::string& path, std::string_view bytes) {
    // Written beside the file and renamed over it once whole: a full disk or
    // a failing write leaves the old file as it was, never a cut one. The
    // name is the process's own, so two writers do not share one.
    const std::string written = path + ".~" + std::to_string(ProcessNumber());
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(written.c_str(), "wb"));
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Buffered bytes reach the disk only at close, which is where a full disk shows.
    ok = std::fclose(file.release()) == 0 && ok;
    if (ok && ReplaceWith(written, path)) return true;
    std::remove(written.c_str());
    return false;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    auto found = index_.find(name);
    return found == index_.end() ? nullptr : &sections_[found->second];
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

IniFile::Section& IniFile::AddSection(std::string name) {
    index_.emplace(name, sections_.size());
    sections_.push_back(Section{std::move(name), {}});
    return sections_.back();
}

void IniFile::RebuildIndex() {
    index_.clear();
    // The first section of a name is the one every lookup finds.
    for (std::size_t i = 0; i < sections_.size(); ++i) index_.emplace(sections_[i].name, i);
}

const IniFile::Line* IniFile::FindLine(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (!found) return nullptr;
    for (const Line& line : found->lines) {
        if (line.hasValue && SameText(line.key.view(), key)) return &line;
    }
    return nullptr;
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindLine(section, key) != nullptr;
}

std::optional<std::string_view> IniFile::ReadValue(std::string_view section, std::string_view key) const {
    const Line* line = FindLine(section, key);
    if (!line) return std::nullopt;
    return line->value.view();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* line = FindLine(section, key);
    return std::string(line ? line->value.view() : defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const Line* line = FindLine(section, key);
    if (!line) return defaultValue;
    return ParseInteger(line->value.view()).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!KeyFitsOnLine(key)) return;
    std::string sectionName = OnOneLine(section);
    Section* target = FindSection(sectionName);
    if (!target) target = &AddSection(std::move(sectionName));
    for (Line& line : target->lines) {
        if (line.hasValue && SameText(line.key.view(), key)) {
            line.value = Stored::Owned(OnOneLine(value));
            return;
        }
    }
    target->lines.push_back(Line{Stored::Owned(key), Stored::Owned(OnOneLine(value)), true});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, ToDecimal(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& section : sections_) names.push_back(section.name);
    return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* found = FindSection(section)) {
        for (const Line& line : found->lines) {
            if (line.hasValue) keys.emplace_back(line.key.view());
        }
    }
    return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (const Section* found = FindSection(section)) {
        for (const Line& line : found->lines) {
            if (line.hasValue) pairs.emplace_back(line.key.view(), line.value.view());
        }
    }
    return pairs;
}

void IniFile::EraseSection(std::string_view section) {
    if (std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); }) > 0) RebuildIndex();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (Section* found = FindSection(section)) {
        std::erase_if(found->lines,
                      [&](const Line& line) { return line.hasValue && SameText(line.key.view(), key); });
    }
}

void IniFile::Clear() {
    sections_.clear();
    index_.clear();
    loaded_.reset();
}

std::optional<int> IniFile::ParseInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude wider than int so that INT_MIN parses and every
    // larger magnitude is caught before it can overflow.
    long long magnitude = 0;
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    if (!negative && magnitude == limit) return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}
