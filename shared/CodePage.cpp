#include "CodePage.h"

bool IsLeadByte(unsigned codePage, unsigned char byte) {
    switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
    }
}

bool IsTrailByte(unsigned codePage, unsigned char byte) {
    switch (codePage) {
    case 932: return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
    case 936: return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
    case 949: return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) || (byte >= 0x81 && byte <= 0xFE);
    case 950: return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
    default: return false;
    }
}

std::size_t CharacterLength(unsigned codePage, std::string_view text) {
    if (text.empty()) return 0;
    return text.size() >= 2 && IsLeadByte(codePage, static_cast<unsigned char>(text[0])) &&
                   IsTrailByte(codePage, static_cast<unsigned char>(text[1]))
               ? 2
               : 1;
}

#ifndef _WIN32

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE is the host's char16_t layout");

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Back to the initial shift state, as a freshly opened converter starts.
    void Reset() {
        if (ok()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

    // Converts as much as it can into out; returns errno's verdict (0 when
    // all input was taken) and advances in past what was converted.
    int Step(const char*& in, size_t& inLeft, std::string& out) {
        char buffer[256];
        char* inPtr = const_cast<char*>(in);
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t done = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
        int error = done == static_cast<size_t>(-1) ? errno : 0;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        in = inPtr;
        return error == E2BIG ? 0 : error;
    }

private:
    iconv_t cd_;
};

// Opening a converter loads its conversion module each time, which costs far
// more than a short conversion: each thread keeps the ones it has opened. A
// converter holds conversion state, so threads do not share them.
Iconv& Converter(const std::string& to, const std::string& from) {
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Iconv>> open;
    std::unique_ptr<Iconv>& cd = open[{to, from}];
    if (!cd) cd = std::make_unique<Iconv>(to, from);
    cd->Reset();
    return *cd;
}

// Runs the whole input through; on a sequence the target cannot take or the
// source does not form, emits the replacement and skips `skip(in)` bytes.
template <typename Skip>
std::string Convert(Iconv& cd, std::string_view input, std::string_view replacement, Skip skip) {
    std::string out;
    const char* in = input.data();
    size_t left = input.size();
    while (left > 0) {
        int error = cd.Step(in, left, out);
        if (error == 0) continue;
        out += replacement;
        size_t n = error == EINVAL ? left : std::min(left, skip(std::string_view(in, left)));
        in += n;
        left -= n;
    }
    return out;
}

}  // namespace

std::u16string CodePageToUtf16(unsigned codePage, std::string_view bytes) {
    Iconv& cd = Converter("UTF-16LE", IconvName(codePage));
    if (!cd.ok()) return {};
    // A byte that starts no character is replaced on its own, so that the
    // next one is read afresh.
    std::string units = Convert(cd, bytes, std::string_view("?\0", 2), [](std::string_view) { return size_t{1}; });
    std::u16string text(units.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                        static_cast<unsigned char>(units[2 * i + 1]) << 8);
    return text;
}

std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text) {
    Iconv& cd = Converter(IconvName(codePage), "UTF-16LE");
    if (!cd.ok()) return {};
    std::string units;
    units.reserve(text.size() * 2);
    for (char16_t unit : text) {
        units += static_cast<char>(unit & 0xFF);
        units += static_cast<char>(unit >> 8);
    }
    // A surrogate pair is one character and becomes one default character.
    return Convert(cd, units, "?", [](std::string_view rest) {
        bool pair = rest.size() >= 4 && (static_cast<unsigned char>(rest[1]) & 0xFC) == 0xD8 &&
                    (static_cast<unsigned char>(rest[3]) & 0xFC) == 0xDC;
        return size_t{pair ? 4u : 2u};
    });
}

unsigned SystemCodePage() { return 1252; }

#endif
