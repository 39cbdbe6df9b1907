// kelbench_desktop [--small]
// The desktop that KelAgent shows after a logon, from the reply's bytes:
// the logon's reading of the reply into the application list, the desktop
// (made beforehand with its folder picture, as KelAgent's main window makes
// it) loaded with the list, the first page arranged, its icon and label
// windows made and the whole page painted, child windows included. The anchor does
// the least work that shows a page of as many icons from the same bytes,
// plainly, in the same process: one pass over the reply text that notes
// where each application's name and icon lie (no copies), then for each icon
// of the page its icon decoded and made, two plain child windows made in
// their places and shown, and the page painted. Both clocks stop once no
// window of the page is left to paint. Wall time (the window system works in
// Wine's server too), median of alternating rounds.
#include "AppList.h"
#include "ClientDefine.h"
#include "IniFile.h"
#include "LogonReply.h"
#include "UnitAppsManager.h"
#include "UnitProxyClient.h"
#include "Wnd.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

BOOL CALLBACK FindUnpainted(HWND child, LPARAM found) {
    if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

// Runs the messages until the whole page has painted: the system hands out
// WM_PAINT only once no other message waits, each window, child or not,
// gets its own, and an empty queue therefore means every one has painted.
// The check after it keeps the clock from ever stopping before that.
void PaintPage(HWND owner) {
    PumpMessages();
    bool unpainted = GetUpdateRect(owner, nullptr, FALSE) != FALSE;
    EnumChildWindows(owner, FindUnpainted, reinterpret_cast<LPARAM>(&unpainted));
    if (unpainted) throw std::runtime_error("a window of the page was left unpainted");
}

struct Times {
    double whole = 0;    // reply bytes to the painted page
    double desktop = 0;  // what is read to the painted page
    // The parts: reading the reply, loading the desktop with the list (none
    // for the anchor), making the page's icons and windows, painting it.
    double read = 0, load = 0, windows = 0, paint = 0;
    int shown = 0;  // icons on the page
};

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// The times of one run from its moments: begun, reply read, desktop loaded
// (the anchor loads none), the page's windows made, the page painted.
Times Timed(Clock::time_point start, Clock::time_point read, Clock::time_point loaded, Clock::time_point made,
            Clock::time_point painted) {
    Times times;
    times.whole = Seconds(start, painted);
    times.desktop = Seconds(read, painted);
    times.read = Seconds(start, read);
    times.load = Seconds(read, loaded);
    times.windows = Seconds(loaded, made);
    times.paint = Seconds(made, painted);
    return times;
}

// The desktop exists before the logon, as KelAgent's main window makes it,
// with its folder picture; each round loads it anew.
Times BuildDesktop(HWND owner, TAppsManager& manager, const std::string& reply, int applications) {
    // As received: the logon's reply lies in memory before it is read.
    std::string received = reply;
    const auto start = Clock::now();
    TAppList list;
    TFarm farm;
    std::string msgId, msgDesc;
    const auto read = [&list](const IniFile& document) { ReadAppList(document, &list); };
    if (ReadAppListReply(std::move(received), farm, read, msgId, msgDesc) != 0)
        throw std::runtime_error("the reply was not read");
    const auto listed = Clock::now();
    if (manager.Load(list) != applications) throw std::runtime_error("the desktop lost applications");
    const auto loaded = Clock::now();
    manager.Arrange(0, "");
    const auto arranged = Clock::now();
    PaintPage(owner);
    Times times = Timed(start, listed, loaded, arranged, Clock::now());
    for (std::size_t i = 0; i < manager.ItemCount(); ++i) times.shown += manager.Item(i).IsShown() ? 1 : 0;
    // The next logon's load would clear it first: not part of this one.
    manager.Clear();
    PumpMessages();
    return times;
}

// Where one application's name and icon lie in the reply.
struct PlainApp {
    std::string_view name;
    std::string_view iconHex;
};

// One pass over the reply's lines that keeps, for each application section,
// where its name and its icon's hex text lie.
std::vector<PlainApp> ScanReply(std::string_view reply) {
    std::vector<PlainApp> apps;
    std::size_t pos = 0;
    while (pos < reply.size()) {
        const void* lf = std::memchr(reply.data() + pos, '\n', reply.size() - pos);
        const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - reply.data()) : reply.size();
        std::string_view line = reply.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("[APP_"))
            apps.emplace_back();
        else if (!apps.empty() && line.starts_with("Name="))
            apps.back().name = line.substr(5);
        else if (!apps.empty() && line.starts_with("IcoIco="))
            apps.back().iconHex = line.substr(7);
    }
    return apps;
}

int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The icon image that an icon file of one image holds after its 22-byte
// directory.
HICON PlainIconFromFile(const std::string& file) {
    return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(file.data() + 22)),
                                    static_cast<DWORD>(file.size() - 22), TRUE, 0x00030000, 32, 32, 0);
}

// The same from the file's hex text.
HICON PlainIcon(std::string_view hex) {
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
    return PlainIconFromFile(bytes);
}

Times BuildPlain(HWND owner, const std::string& reply, int shown) {
    const auto start = Clock::now();
    const std::vector<PlainApp> apps = ScanReply(reply);
    if (apps.size() < static_cast<std::size_t>(shown)) throw std::runtime_error("the plain scan missed applications");
    const auto listed = Clock::now();
    std::vector<HICON> icons;
    std::vector<HWND> windows;
    for (int i = 0; i < shown; ++i) {
        const int x = 10 + (i % 14) * 70, y = 10 + (i / 14) * 66;
        icons.push_back(PlainIcon(apps[i].iconHex));
        windows.push_back(CreateWindowExA(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, x + 14, y, 32, 32,
                                          owner, nullptr, nullptr, nullptr));
        SendMessageA(windows.back(), STM_SETICON, reinterpret_cast<WPARAM>(icons.back()), 0);
        const std::string name(apps[i].name);
        windows.push_back(CreateWindowExA(0, "STATIC", name.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, x, y + 32, 60,
                                          24, owner, nullptr, nullptr, nullptr));
    }
    const auto made = Clock::now();
    PaintPage(owner);
    const Times times = Timed(start, listed, listed, made, Clock::now());
    for (HWND window : windows) DestroyWindow(window);
    for (HICON icon : icons) DestroyIcon(icon);
    PumpMessages();
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const int applications = small ? 200 : 5000;
    const int rounds = small ? 1 : 5;
    const std::string reply = bench::LogonReply(applications);

    Wnd owner;
    Wnd::CreateArgs args;
    args.title = "desktop benchmark";
    args.style = WS_POPUP | WS_VISIBLE;
    args.x = args.y = 0;
    args.width = kWidth;
    args.height = kHeight;
    if (!owner.Create(args)) {
        std::fprintf(stderr, "kelbench_desktop: no window\n");
        return 77;
    }
    PaintPage(owner.Handle());

    // A folder picture like the main window's, so that folders show an icon
    // as applications do.
    const std::string folderFile = bench::IconFile(0);
    const HICON folderIcon = PlainIconFromFile(folderFile);
    AppsLaunchServices services;
    TAppsManager manager(owner.Handle(), std::string(), services);
    manager.SetArea({0, 0, kWidth, kHeight});
    manager.SetFolderIcon(folderIcon);

    std::vector<Times> ours, plain;
    int shown = 0;
    try {
        // Warms both paths, and tells how many icons the page shows.
        shown = BuildDesktop(owner.Handle(), manager, reply, applications).shown;
        BuildPlain(owner.Handle(), reply, shown);
        for (int r = 0; r < rounds; ++r) {
            plain.push_back(BuildPlain(owner.Handle(), reply, shown));
            ours.push_back(BuildDesktop(owner.Handle(), manager, reply, applications));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelbench_desktop: %s\n", e.what());
        return 1;
    }
    DestroyIcon(folderIcon);
    auto ms = [](const std::vector<Times>& runs, double Times::*part) {
        std::vector<double> values;
        for (const Times& t : runs) values.push_back(t.*part);
        return Median(values) * 1e3;
    };
    const double oursWhole = ms(ours, &Times::whole), plainWhole = ms(plain, &Times::whole);
    const double oursDesktop = ms(ours, &Times::desktop), plainDesktop = ms(plain, &Times::desktop);
    std::printf("desktop of %d applications (%d icons on the page) from the reply, painted: %.0f ms against a plain "
                "scan of the reply, the page's icons and windows and paint %.0f ms = %.2f x\n",
                applications, shown, oursWhole, plainWhole, oursWhole / plainWhole);
    std::printf("desktop of %d applications from the list, painted: %.0f ms against the page's plain icons, windows "
                "and paint from the scan %.0f ms = %.2f x\n",
                applications, oursDesktop, plainDesktop, oursDesktop / plainDesktop);
    std::printf("  where the time goes (medians): reading %.0f ms, loading the desktop %.0f ms, the page's windows "
                "%.0f ms, paint %.0f ms; anchor: scan %.0f ms, icons and windows %.0f ms, paint %.0f ms\n",
                ms(ours, &Times::read), ms(ours, &Times::load), ms(ours, &Times::windows), ms(ours, &Times::paint),
                ms(plain, &Times::read), ms(plain, &Times::windows), ms(plain, &Times::paint));
    return 0;
}
