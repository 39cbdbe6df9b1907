// Icon files made in memory, as the server-side shell sends them: a
// directory, then one DIB per image (colour bits and mask, each as tall as
// the icon).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IconImageShape {
    int side = 16;
    int bitCount = 32;
};

inline void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
inline void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
    PutU16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    PutU16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// One DIB: opaque, every pixel palette entry 1 or, without palette, red.
inline std::string IconDib(int side, int bitCount) {
    const int colors = bitCount <= 8 ? 1 << bitCount : 0;
    const std::size_t xorStride = (static_cast<std::size_t>(side) * bitCount + 31) / 32 * 4;
    const std::size_t andStride = (static_cast<std::size_t>(side) + 31) / 32 * 4;
    std::string dib(40 + colors * 4 + (xorStride + andStride) * side, '\0');
    PutU32(dib, 0, 40);
    PutU32(dib, 4, static_cast<std::uint32_t>(side));
    PutU32(dib, 8, static_cast<std::uint32_t>(side * 2));
    PutU16(dib, 12, 1);
    PutU16(dib, 14, static_cast<std::uint16_t>(bitCount));
    if (colors > 1) PutU32(dib, 40 + 4, 0x000000FF);  // palette entry 1: red
    const std::size_t bits = 40 + colors * 4;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t row = bits + y * xorStride;
            switch (bitCount) {
            case 32: PutU32(dib, row + x * 4, 0xFFFF0000); break;
            case 24: dib[row + x * 3 + 2] = '\xFF'; break;
            case 16: PutU16(dib, row + x * 2, 0x7C00); break;
            case 8: dib[row + x] = 1; break;
            case 4: dib[row + x / 2] = 0x11; break;
            case 1: dib[row + x / 8] = '\xFF'; break;
            }
        }
    }
    return dib;
}

inline std::string IconFileBytes(const std::vector<IconImageShape>& images) {
    const std::size_t count = images.size();
    std::string file(6 + 16 * count, '\0');
    PutU16(file, 2, 1);
    PutU16(file, 4, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string dib = IconDib(images[i].side, images[i].bitCount);
        const std::size_t entry = 6 + 16 * i;
        file[entry] = static_cast<char>(images[i].side & 0xFF);
        file[entry + 1] = static_cast<char>(images[i].side & 0xFF);
        PutU16(file, entry + 4, 1);
        PutU16(file, entry + 6, static_cast<std::uint16_t>(images[i].bitCount));
        PutU32(file, entry + 8, static_cast<std::uint32_t>(dib.size()));
        PutU32(file, entry + 12, static_cast<std::uint32_t>(file.size()));
        file += dib;
    }
    return file;
}

inline std::string IconFileBytes(int side = 16, int bitCount = 32) { return IconFileBytes({{side, bitCount}}); }

// One 32-bit image whose transparency is in its alpha channel only (its mask
// says opaque everywhere): the left half clear, the right half opaque red.
inline std::string AlphaOnlyIconFileBytes(int side) {
    std::string file = IconFileBytes(side, 32);
    const std::size_t bits = 6 + 16 + 40;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side / 2; ++x)
            PutU32(file, bits + (static_cast<std::size_t>(y) * side + x) * 4, 0x000000FF);
    return file;
}
