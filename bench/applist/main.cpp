// Reading the farm's logon reply as KelAgent's logon does: the INI parse,
// the [RESULT] check and ReadAppList together (ReadAppListReply), against a
// plain copy of the same bytes, at three sizes of a generated reply in the
// farm emulator's layout (about 50 folders, every application with a 32 x 32
// icon of 32 bits, every fourth with a 32 x 32 bitmap of 24 bits). The
// pictures' checked bytes stay in the list, as KelAgent keeps them until a
// picture is first drawn. Thread CPU time natively, wall time on Windows
// (Wine's thread times count in whole ticks); median of several runs. A
// further line compares the time of the largest size with that of the middle
// one, so that growth that is worse than linear shows.
//
// With --windows, the native build also runs the Windows build of this
// program under Wine on the same reply, and itself again, each in processes
// of their own taking turns, and compares the two builds' reads in wall time:
// the later reads of a process, and its first, for which the memory that the
// list keeps comes fresh from the system.
//   applist_read [--small] [--windows WINE-RUN PROGRAM.exe]
//   applist_read.exe --read-time APPLICATIONS ROUNDS   (what --windows runs)
#include "AppList.h"
#include "ClientDefine.h"
#include "IniFile.h"
#include "LogonReply.h"
#include "UnitProxyClient.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using bench::kFolders;
using bench::LogonReply;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadSeconds() {
#ifdef _WIN32
    return WallSeconds();
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Tells the two builds' replies apart should their generators ever differ.
std::uint64_t Digest(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

#ifdef _WIN32
// KelAgent's own maker, which keeps each picture's checked bytes.
AppImageMaker& Pictures() { return SystemAppImageMaker(); }
#else
// The native build's own maker keeps only the sizes, which would spare the
// reading the memory that KelAgent's fills: this one keeps the checked
// bytes, as KelAgent's maker does until a picture is first drawn.
template <class Checked>
class KeptPicture final : public AppImage {
public:
    KeptPicture(Checked checked, int width, int height)
        : checked_(std::move(checked)), width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }

private:
    Checked checked_;
    int width_;
    int height_;
};

class KeepingMaker final : public AppImageMaker {
public:
    std::unique_ptr<AppImage> MakeBitmap(CheckedBitmap bitmap) override {
        const int width = bitmap.width, height = std::abs(bitmap.height);
        return std::make_unique<KeptPicture<CheckedBitmap>>(std::move(bitmap), width, height);
    }
    std::unique_ptr<AppImage> MakeIcon(CheckedIcon icon) override {
        const int width = icon.width, height = icon.height;
        return std::make_unique<KeptPicture<CheckedIcon>>(std::move(icon), width, height);
    }
};

AppImageMaker& Pictures() {
    static KeepingMaker maker;
    return maker;
}
#endif

// The logon's reading of an accepted reply, into list. The reply is handed
// over as the logon hands over the one it received.
void ReadReply(std::string reply, TAppList& list) {
    TFarm farm;
    std::string msgId, msgDesc;
    const int result = ReadAppListReply(
        std::move(reply), farm, [&list](const IniFile& document) { ReadAppList(document, &list, Pictures()); }, msgId, msgDesc);
    if (result != 0) {
        std::fprintf(stderr, "applist_read: the reply was refused (%d)\n", result);
        std::exit(1);
    }
}

// One size's reply and the times of its runs.
struct Sample {
    int applications;
    std::string reply;
    std::vector<double> reads;
    std::vector<double> wallReads;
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
    // As received: the logon's reply lies in memory before it is read.
    std::string received = sample.reply;
    const double wall = WallSeconds();
    const double start = ThreadSeconds();
    ReadReply(std::move(received), list);
    sample.reads.push_back(ThreadSeconds() - start);
    sample.wallReads.push_back(WallSeconds() - wall);
    if (list.size() != static_cast<std::size_t>(sample.applications + kFolders - 1) || !list.back()->Icon) {
        std::fprintf(stderr, "applist_read: the list came out wrong (%zu entries)\n", list.size());
        std::exit(1);
    }
}

// Which build, and the clock its figures come from.
#ifdef _WIN32
constexpr const char* kBuild = " (Windows build under Wine, wall time)";
#else
constexpr const char* kBuild = " (native build, the thread's CPU time)";
#endif

void Report(const Sample& sample) {
    const double read = sample.Megabytes() / sample.ReadSeconds();
    const double copy = sample.Megabytes() / Median(sample.copies);
    std::printf("app list read%s, %d applications (%.1f MB reply): %.1f MB/s (%.1f ms) against a plain copy on the "
                "same clock %.1f MB/s = %.3f x\n",
                kBuild, sample.applications, sample.Megabytes(), read, sample.ReadSeconds() * 1e3, copy, read / copy);
}

// One process's reads of one reply: the first, for which the memory the
// list keeps comes fresh from the system (as at a program's first logon),
// and the median of the later ones.
struct ProcessReads {
    double firstMs = 0;
    double laterMs = 0;
};

// What CompareBuilds asks of a process of either build: one line,
// "read-time APPLICATIONS DIGEST FIRST-MS LATER-MS".
int ReadTime(int applications, int rounds) {
    Sample sample{applications, LogonReply(applications), {}, {}, {}};
#ifdef __GLIBC__
    // As a process that has just received its reply: what making it freed
    // goes back to the system, and the first read takes fresh pages.
    malloc_trim(0);
#endif
    for (int round = 0; round < std::max(rounds, 2); ++round) Run(sample);
    const std::vector<double> later(sample.wallReads.begin() + 1, sample.wallReads.end());
    std::printf("read-time %d %016" PRIx64 " %.3f %.3f\n", applications, Digest(sample.reply),
                sample.wallReads.front() * 1e3, Median(later) * 1e3);
    return 0;
}

#ifndef _WIN32
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The reads of one process started by command, checked to be of the reply
// expected; nothing when it gave none.
std::optional<ProcessReads> ReadsOf(const std::string& command, int applications, const std::string& digest,
                                    std::string& output) {
    output.clear();
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    int count = 0;
    char given[17] = {};
    ProcessReads reads;
    const std::size_t at = output.find("read-time ");
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at, "read-time %d %16s %lf %lf", &count, given, &reads.firstMs,
                    &reads.laterMs) != 4 ||
        count != applications || digest != given || reads.firstMs <= 0 || reads.laterMs <= 0)
        return std::nullopt;
    return reads;
}

// The Windows build's reads under Wine against the native build's of the same
// reply, each build in processes of its own, taking turns so that a change of
// the machine's load strikes both; medians over the processes.
void CompareBuilds(const std::string& wineRun, const std::string& program) {
    constexpr int kApplications = 5000;
    constexpr int kRounds = 5;
    constexpr int kProcesses = 3;
    const std::string reply = LogonReply(kApplications);
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016" PRIx64, Digest(reply));
    const std::string args = " --read-time " + std::to_string(kApplications) + " " + std::to_string(kRounds);
    const std::string nativeCommand = Quoted(std::filesystem::read_symlink("/proc/self/exe").string()) + args;
    const std::string windowsCommand = Quoted(wineRun) + " --arch win64 " + Quoted(program) + args;
    std::vector<double> nativeFirst, nativeLater, windowsFirst, windowsLater;
    std::string output;
    for (int i = 0; i < kProcesses; ++i) {
        const std::optional<ProcessReads> native = ReadsOf(nativeCommand, kApplications, digest, output);
        if (!native) {
            std::printf("logon reply read of %d applications, native build in a process of its own: not measured "
                        "(it gave: %s)\n",
                        kApplications, output.empty() ? "nothing" : output.c_str());
            return;
        }
        const std::optional<ProcessReads> windows = ReadsOf(windowsCommand, kApplications, digest, output);
        if (!windows) {
            std::printf("logon reply read of %d applications, Windows build under Wine: not measured (%s gave: %s)\n",
                        kApplications, program.c_str(), output.empty() ? "nothing" : output.c_str());
            return;
        }
        nativeFirst.push_back(native->firstMs);
        nativeLater.push_back(native->laterMs);
        windowsFirst.push_back(windows->firstMs);
        windowsLater.push_back(windows->laterMs);
    }
    const double megabytes = static_cast<double>(reply.size()) / 1e6;
    std::printf("logon reply read of %d applications (%.1f MB), a later read of a process (its first left out), "
                "Windows build under Wine: %.0f ms against a later read of the same bytes by the native build %.0f ms "
                "= %.2f x (wall time, medians over %d processes of each)\n",
                kApplications, megabytes, Median(windowsLater), Median(nativeLater),
                Median(windowsLater) / Median(nativeLater), kProcesses);
    std::printf("logon reply read of %d applications, the first read of a process, its memory fresh from the system, "
                "Windows build under Wine: %.0f ms against the native build's first %.0f ms = %.2f x (wall time, "
                "medians over %d processes of each)\n",
                kApplications, Median(windowsFirst), Median(nativeFirst), Median(windowsFirst) / Median(nativeFirst),
                kProcesses);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    bool small = false;
    std::string wineRun, windowsProgram;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--small") {
            small = true;
        } else if (arg == "--windows" && i + 2 < argc) {
            wineRun = argv[++i];
            windowsProgram = argv[++i];
        } else if (arg == "--read-time" && i + 2 < argc) {
            return ReadTime(std::atoi(argv[i + 1]), std::max(1, std::atoi(argv[i + 2])));
        } else {
            std::fprintf(stderr, "usage: applist_read [--small] [--windows WINE-RUN PROGRAM.exe]\n");
            return 2;
        }
    }
#ifdef __GLIBC__
    // Between runs the C library hands freed memory back to the system, or
    // not, by thresholds it moves as blocks come and go; at some sizes every
    // run then pays for fresh pages again and at others none does. Fixed
    // thresholds keep the freed memory for the next run at every size, so
    // that the runs compare the reading and not the library's choices.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    std::vector<Sample> samples;
    for (int applications : small ? std::vector<int>{300} : std::vector<int>{500, 5000, 20000})
        samples.push_back({applications, LogonReply(applications), {}, {}, {}});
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
        std::printf("app list read time%s, %d against %d applications: %.1f ms against %.1f ms = %.2f x\n", kBuild,
                    large.applications, middle.applications, large.ReadSeconds() * 1e3, middle.ReadSeconds() * 1e3,
                    large.ReadSeconds() / middle.ReadSeconds());
        samples.clear();
#ifndef _WIN32
        if (!windowsProgram.empty()) CompareBuilds(wineRun, windowsProgram);
#endif
    }
    return 0;
}
