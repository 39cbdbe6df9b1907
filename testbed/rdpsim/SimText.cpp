/*
 * String helpers for the simulator's script, users file and record. They cover trimming and
 * splitting words, comparing without case, and escaping bytes into blank-free tokens and back.
 * They also turn UTF-16LE channel bytes into UTF-8 and produce Base64 in the line form that
 * channel messages use.
 */
#include "SimText.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "Encoding.h"

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// For example, a rest of "  send  A  hi there" gives the word "send" and leaves rest as "A  hi
// there". An empty or all-blank rest gives an empty word.
std::string_view NextWord(std::string_view& rest) {
    rest = Trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) end++;
    std::string_view word = rest.substr(0, end);
    rest = Trim(rest.substr(end));
    return word;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A blank (0x20) and a backslash both become escapes, so "a b" gives a\x20b. Escaping the
// backslash is what lets UnescapeToken tell escapes from plain bytes.
std::string EscapeToken(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

// After a backslash, only a lowercase x followed by two hex digits is accepted. A short or
// trailing escape such as \x4 makes it return false, leaving bytes partly filled.
bool UnescapeToken(std::string_view token, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < token.size(); i++) {
        if (token[i] != '\\') {
            bytes += token[i];
            continue;
        }
        if (token.size() - i < 4 || token[i + 1] != 'x' ||
            !std::isxdigit(static_cast<unsigned char>(token[i + 2])) ||
            !std::isxdigit(static_cast<unsigned char>(token[i + 3])))
            return false;
        bytes += HexToStr(token.substr(i + 2, 2));
        i += 3;
    }
    return true;
}

// Each pair of bytes is one code unit, low byte first, written as one to three UTF-8 bytes. For
// example, E9 00 gives u = 0xE9, which is written as C3 A9.
std::string WideBytesToText(std::string_view data) {
    if (data.size() % 2 != 0) return std::string(data);
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        std::uint32_t u = static_cast<unsigned char>(data[i]) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Surrogate halves are written one by one: the record shows what came.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Only the characters are checked, not the length or where the padding sits, so a plain word such
// as abc also passes.
bool LooksLikeBase64(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=' &&
            c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// For example, 100 Base64 characters come out as 76, then CR LF, then 24. Empty input gives an
// empty string.
std::string MimeBase64(std::string_view bytes) {
    std::string flat = Base64Encode(bytes);
    std::string out;
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        if (i > 0) out += "\r\n";
        out.append(flat, i, 76);
    }
    return out;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
    // Binary mode keeps CR LF line ends as they are; ParseUsers trims the CR itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}
