// A generated logon reply in the farm emulator's layout, for the benchmarks
// that read or show an application list: about 50 folders, every
// application with a 32 x 32 icon of 32 bits, every fourth with a 32 x 32
// bitmap of 24 bits.
#pragma once

#include "Encoding.h"

#include <cstdint>
#include <string>

namespace bench {

constexpr int kFolders = 50;

inline void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline void InfoHeader(std::string& out, std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t size) {
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);
    Put32(out, size);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
}

// Pixels that differ from application to application, as real icons do.
inline void Pixels(std::string& out, std::size_t count, std::uint32_t seed) {
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(seed >> 16);
    }
}

inline std::string IconFile(std::uint32_t seed) {
    const std::uint32_t colour = 32 * 32 * 4;
    const std::uint32_t mask = 4 * 32;
    const std::uint32_t image = 40 + colour + mask;
    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out += std::string("\x20\x20\x00\x00", 4);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, image);
    Put32(out, 22);
    InfoHeader(out, 32, 64, 32, colour + mask);
    Pixels(out, colour, seed);
    out.append(mask, '\0');
    return out;
}

inline std::string BitmapFile(std::uint32_t seed) {
    const std::uint32_t rows = 32 * 3 * 32;
    std::string out = "BM";
    Put32(out, 54 + rows);
    Put32(out, 0);
    Put32(out, 54);
    InfoHeader(out, 32, 32, 24, rows);
    Pixels(out, rows, seed);
    return out;
}

// Appends the parts in order (a chain of "+" on temporaries costs copies and
// false warnings of the optimiser).
template <class... Parts>
inline void Add(std::string& out, const Parts&... parts) {
    (out.append(parts), ...);
}

inline std::string Number(int n) { return std::to_string(n); }

// The logon reply as the farm emulator lays it out.
inline std::string LogonReply(int applications) {
    std::string r;
    Add(r, "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\n[ServerSetting]\r\nCHARSET=2052\r\nBulletinShow=0\r\n");
    auto folderId = [](int f) {
        std::string id = f == 0 ? "NULL" : "f";
        if (f != 0) id += Number(f);
        return id;
    };
    Add(r, "[dirList]\r\n");
    for (int f = 0; f < kFolders; ++f) Add(r, Number(f + 1), "=DIR_", folderId(f), "\r\n");
    for (int f = 0; f < kFolders; ++f) {
        Add(r, "[DIR_", folderId(f), "]\r\napplist=APPLIST_", folderId(f), "\r\n");
        if (f != 0)
            Add(r, "ID=", folderId(f), "\r\nName=Folder ", Number(f), "\r\nDesc=Applications of group ", Number(f),
                "\r\n");
        Add(r, "[APPLIST_", folderId(f), "]\r\n");
        for (int a = f, n = 1; a < applications; a += kFolders, ++n) Add(r, Number(n), "=APP_app", Number(a), "\r\n");
    }
    for (int a = 0; a < applications; ++a) {
        std::string id = "app";
        id += Number(a);
        Add(r, "[APP_", id, "]\r\napp_id=", id, "\r\nName=Application ", Number(a),
            "\r\nApp_Type_mode=0\r\ndescription=Published application number ", Number(a),
            "\r\nIsAutoLogin=0\r\nURL=\r\nIco_Name=", id, ".ico\r\nIco=");
        if (a % 4 == 0) Add(r, StrToHex(BitmapFile(static_cast<std::uint32_t>(a))));
        Add(r, "\r\nIcoIco=", StrToHex(IconFile(static_cast<std::uint32_t>(a) * 7 + 1)),
            "\r\nAppOpenFileTypes=txt,log\r\n");
    }
    return r;
}

}  // namespace bench
