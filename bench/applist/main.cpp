// Reading the farm's logon reply: the INI parse and ReadAppList together,
// against a plain copy of the same bytes, at three sizes of a generated reply
// in the farm emulator's layout (about 50 folders, every application with a
// 32 x 32 icon of 32 bits, every fourth with a 32 x 32 bitmap of 24 bits).
// Thread CPU time, median of several runs. The last line compares the time
// of the largest size with that of the middle one, so that growth that is
// worse than linear shows.
//   applist_read [--small]
#include "AppList.h"
#include "Encoding.h"
#include "IniFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 50;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void InfoHeader(std::string& out, std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t size) {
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
void Pixels(std::string& out, std::size_t count, std::uint32_t seed) {
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(seed >> 16);
    }
}

std::string IconFile(std::uint32_t seed) {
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

std::string BitmapFile(std::uint32_t seed) {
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
void Add(std::string& out, const Parts&... parts) {
    (out.append(parts), ...);
}

std::string Number(int n) { return std::to_string(n); }

// The logon reply as the farm emulator lays it out.
std::string LogonReply(int applications) {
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One size's reply and the times of its runs.
struct Sample {
    int applications;
    std::string reply;
    std::vector<double> reads;
    std::vector<double> copies;

    double ReadSeconds() const { return Median(reads); }
    double Megabytes() const { return static_cast<double>(reply.size()) / 1e6; }
};

void Run(Sample& sample) {
    {
        // Into memory already touched, so that the anchor is the copy
        // alone and not the system's handing out of fresh pages.
        std::string copy(sample.reply.size(), '\0');
        const double start = ThreadSeconds();
        std::memcpy(copy.data(), sample.reply.data(), sample.reply.size());
        sample.copies.push_back(ThreadSeconds() - start);
        if (copy != sample.reply) std::abort();
    }
    TAppList list;
    const double start = ThreadSeconds();
    const IniFile document = IniFile::FromText(sample.reply);
    const std::int32_t result = ReadAppList(document, &list);
    sample.reads.push_back(ThreadSeconds() - start);
    if (result != 0 || list.size() != static_cast<std::size_t>(sample.applications + kFolders - 1) ||
        !list.back()->Icon) {
        std::fprintf(stderr, "applist_read: the list came out wrong (%d, %zu entries)\n", result, list.size());
        std::exit(1);
    }
}

void Report(const Sample& sample) {
    const double read = sample.Megabytes() / sample.ReadSeconds();
    const double copy = sample.Megabytes() / Median(sample.copies);
    std::printf("app list read, %d applications (%.1f MB reply): %.1f MB/s against plain copy %.1f MB/s = %.3f x\n",
                sample.applications, sample.Megabytes(), read, copy, read / copy);
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    // Between runs the C library hands freed memory back to the system, or
    // not, by thresholds it moves as blocks come and go; at some sizes every
    // run then pays for fresh pages again and at others none does. Fixed
    // thresholds keep the freed memory for the next run at every size, so
    // that the runs compare the reading and not the library's choices.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<Sample> samples;
    for (int applications : small ? std::vector<int>{300} : std::vector<int>{500, 5000, 20000})
        samples.push_back({applications, LogonReply(applications), {}, {}});
    // The sizes take turns, so that a change of the machine's load strikes
    // all of them alike; the first round also pays for fresh memory, and the
    // median keeps it from deciding a figure.
    const int rounds = small ? 1 : 7;
    for (int round = 0; round < rounds; ++round)
        for (Sample& sample : samples) Run(sample);
    for (const Sample& sample : samples) Report(sample);
    if (!small) {
        const Sample& middle = samples[1];
        const Sample& large = samples[2];
        std::printf("app list read time, %d against %d applications: %.1f ms against %.1f ms = %.2f x\n",
                    large.applications, middle.applications, large.ReadSeconds() * 1e3, middle.ReadSeconds() * 1e3,
                    large.ReadSeconds() / middle.ReadSeconds());
    }
    return 0;
}
