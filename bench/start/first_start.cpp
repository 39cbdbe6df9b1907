// bench_first_start --wine-run WINE-RUN --bin WIN64-BIN
// KelClient's truly first start: a Wine prefix is made (as scripts/wine-run
// makes the tests' prefix, the stand-in control registered, and every
// process of the making ended) and KelClient is started once in it, from
// CreateProcess to the control's connection, by kelbench_start --first. So
// when KelClient starts, the prefix already runs the Wine server, the
// processes that Wine starts with a prefix's first program, and that
// program, the launcher, which holds KelAgent's single-instance mutex so
// that KelAgent is not started; the report names them. The anchor is a
// bare program's first start and connection, in a prefix of its own made
// and started the same way, so that neither start finds anything that the
// other left. Wall time, the median of a few prefixes each. Making the
// prefixes takes minutes: there is no small run.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Milliseconds of the program's first start in a new prefix beside the
// Windows build's programs; negative when it failed. `running` gets the
// processes that ran in the prefix as it started.
double FirstStart(const std::string& wineRun, const fs::path& bin, const std::string& program,
                  std::string& running) {
    const fs::path prefix = bin.parent_path() / ("bench-first-" + program + "-" + std::to_string(getpid()));
    const fs::path lock = prefix.string() + ".lock";
    std::error_code ignored;
    fs::remove_all(prefix, ignored);
    const std::string command = "KEL_WINEPREFIX=" + Quoted(prefix.string()) + " " + Quoted(wineRun) +
                                " --arch win64 " + Quoted((bin / "kelbench_start.exe").string()) + " --first " +
                                program + " 2>&1";
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    // The prefix's own server goes with it.
    std::system(("WINEPREFIX=" + Quoted(prefix.string()) + " wineserver -k 2>/dev/null").c_str());
    fs::remove_all(prefix, ignored);
    fs::remove(lock, ignored);

    const std::string tag = "first-start " + program + " ";
    const std::size_t at = output.find(tag);
    double ms = -1;
    if (at == std::string::npos || std::sscanf(output.c_str() + at + tag.size(), "%lf", &ms) != 1) {
        std::fprintf(stderr, "bench_first_start: %s gave: %s\n", program.c_str(), output.c_str());
        return -1;
    }
    const std::string listTag = "first-start-running ";
    const std::size_t list = output.find(listTag);
    running = list == std::string::npos ? "unknown"
                                         : output.substr(list + listTag.size(),
                                                         output.find('\n', list) - list - listTag.size());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::string wineRun;
    fs::path bin;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wine-run" && i + 1 < argc) wineRun = argv[++i];
        else if (arg == "--bin" && i + 1 < argc) bin = argv[++i];
    }
    if (wineRun.empty() || bin.empty()) {
        std::fprintf(stderr, "usage: bench_first_start --wine-run WINE-RUN --bin WIN64-BIN\n");
        return 2;
    }
    if (!fs::exists(bin / "kelbench_start.exe") ||
        std::system((Quoted(wineRun) + " --arch win64 --can-run").c_str()) != 0) {
        std::printf("KelClient first start in a newly made prefix: not measured (no runnable Windows build in %s)\n",
                    bin.c_str());
        return 0;
    }
    // One start is one sample, and a new prefix's first minutes vary: the
    // median of a few, taking turns.
    constexpr int kPrefixes = 3;
    std::vector<double> bare, client;
    std::string running, clientRunning;
    for (int i = 0; i < kPrefixes; ++i) {
        if (const double ms = FirstStart(wineRun, bin, "bare", running); ms > 0) bare.push_back(ms);
        if (const double ms = FirstStart(wineRun, bin, "client", running); ms > 0) {
            client.push_back(ms);
            if (clientRunning.empty()) clientRunning = running;
        }
    }
    if (bare.empty() || client.empty()) return 1;
    std::printf("KelClient first start in a newly made prefix, to the control's connection (running in the prefix as "
                "it starts: the Wine server, %s and the launcher, which holds KelAgent's mutex so that KelAgent is "
                "not started): %.0f ms against a bare program's first start and connection in a prefix "
                "of its own made and started the same way %.0f ms = %.2f x (medians of %zu and %zu prefixes)\n",
                clientRunning.c_str(), Median(client), Median(bare), Median(client) / Median(bare), client.size(),
                bare.size());
    return 0;
}
