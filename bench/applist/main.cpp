// Reading the farm's logon reply: the INI parse and ReadAppList together,
// against a plain copy of the same bytes, at three sizes of a generated reply
// in the farm emulator's layout (about 50 folders, every application with a
// 32 x 32 icon of 32 bits, every fourth with a 32 x 32 bitmap of 24 bits).
// Thread CPU time, median of several runs. The last line compares the time
// of the largest size with that of the middle one, so that growth that is
// worse than linear shows.
//   applist_read [--small]
#include "AppList.h"
#include "IniFile.h"
#include "LogonReply.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using bench::kFolders;
using bench::LogonReply;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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
