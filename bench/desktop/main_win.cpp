// kelbench_desktop [--small]
// The desktop that KelAgent shows after a logon, from the reply's bytes:
// the logon's reading of the reply into the application list, the desktop
// (made beforehand as KelAgent's main window makes it: its folder picture,
// the program menu for the application menu, the language file's font, the
// label colour for the desktop picture) loaded with the list, the first page
// arranged, its icon and label windows made and the whole page painted,
// child windows included. The window beneath is KelAgent's main window as it
// is maximised on a 1024 x 768 screen: its own painting routine draws the
// frame colour and a desktop picture stretched under the task panel's
// place, and every see-through icon and label has it drawn again beneath
// itself, as on the main window. The launcher files, which KelAgent writes
// in slices at idle moments after the logon, are left out. The anchor does
// the least work that shows a page of as many icons from the same bytes,
// plainly, on the same window: one pass over the reply text that notes
// where each application's name and icon lie (no copies), then for each icon
// of the page its icon decoded and made, two plain child windows made in
// their places and shown, and the page painted. Both clocks stop once no
// window of the page is left to paint. Wall time (the window system works in
// Wine's server too), median of alternating rounds.
#include "AppList.h"
#include "ClientDefine.h"
#include "ImageFile.h"
#include "IniFile.h"
#include "LanguageFont_win.h"
#include "LanguageStyle.h"
#include "LogonReply.h"
#include "Menu.h"
#include "UnitAppsManager.h"
#include "UnitClientMain.h"
#include "UnitProxyClient.h"
#include "UnitSetting.h"
#include "Wnd.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// A photograph's size, as users choose for the desktop picture.
constexpr int kWallpaperWidth = 1920;
constexpr int kWallpaperHeight = 1080;

// KelAgent's main window, maximised: what it paints beneath its controls,
// by its own routine.
class MainWindowStandIn : public Wnd {
public:
    MainWindowLayers layers;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = 0;
        const auto paint = [this](HDC dc) {
            RECT client;
            GetClientRect(hwnd_, &client);
            PaintMainWindowLayers(dc, client, layers);
        };
        if (HandleSelfPaint(hwnd_, msg, wParam, paint, result)) return result;
        return Wnd::WndProc(msg, wParam, lParam);
    }
};

// A desktop picture file: a smooth gradient, as a photograph's areas are.
std::string WallpaperFile() {
    const std::uint32_t rows = kWallpaperWidth * 3 * kWallpaperHeight;
    std::string out = "BM";
    bench::Put32(out, 54 + rows);
    bench::Put32(out, 0);
    bench::Put32(out, 54);
    bench::InfoHeader(out, kWallpaperWidth, kWallpaperHeight, 24, rows);
    out.reserve(out.size() + rows);
    for (int y = 0; y < kWallpaperHeight; ++y)
        for (int x = 0; x < kWallpaperWidth; ++x) {
            out += static_cast<char>(96 + y * 128 / kWallpaperHeight);
            out += static_cast<char>(64 + x * 96 / kWallpaperWidth);
            out += static_cast<char>(32 + (x + y) * 64 / (kWallpaperWidth + kWallpaperHeight));
        }
    return out;
}

// The desktop picture as the main window loads the one the settings name.
HBITMAP LoadWallpaper() {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path =
        std::string(folder) + "kelbench-wallpaper-" + std::to_string(GetCurrentProcessId()) + ".bmp";
    std::ofstream(path, std::ios::binary) << WallpaperFile();
    HBITMAP picture = LoadPictureFile(path);
    DeleteFileA(path.c_str());
    return picture;
}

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

Times BuildPlain(HWND owner, const RECT& area, const std::string& reply, int shown) {
    const auto start = Clock::now();
    const std::vector<PlainApp> apps = ScanReply(reply);
    if (apps.size() < static_cast<std::size_t>(shown)) throw std::runtime_error("the plain scan missed applications");
    const auto listed = Clock::now();
    std::vector<HICON> icons;
    std::vector<HWND> windows;
    for (int i = 0; i < shown; ++i) {
        const int columns = std::max<int>((area.right - area.left) / 70, 1);
        const int x = area.left + 10 + (i % columns) * 70, y = area.top + 10 + (i / columns) * 66;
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

    // The main window's texts and font come from the language file before any window.
    CreateCurrentLanguage(LanguageVariant::Agent);
    const LanguageFonts fonts;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    const MainPlaces places = MainPlacesFrom(LoadMainLayout(instance));
    const FormRect desktop = DesktopPictureRect(places, WindowMode::Maximised, MainView::Desktop, kWidth, kHeight);
    const FormRect appsArea = AppsAreaRect(places, WindowMode::Maximised, kWidth, kHeight);
    const RECT area{appsArea.left, appsArea.top, appsArea.Right(), appsArea.Bottom()};
    const SchemeColours colours = ColoursOfScheme(ColorSchemeBlue);

    MainWindowStandIn owner;
    owner.layers.mode = WindowMode::Maximised;
    owner.layers.frame = static_cast<HBITMAP>(LoadImageA(instance, "FRAME", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    owner.layers.wallpaper = LoadWallpaper();
    owner.layers.desktop = RECT{desktop.left, desktop.top, desktop.Right(), desktop.Bottom()};
    owner.layers.frameColour = colours.frame;
    owner.layers.desktopColour = colours.desktop;
    Wnd::CreateArgs args;
    args.title = "desktop benchmark";
    args.style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    args.x = args.y = 0;
    args.width = kWidth;
    args.height = kHeight;
    if (!owner.layers.wallpaper || !owner.Create(args)) {
        std::fprintf(stderr, "kelbench_desktop: no window or no desktop picture\n");
        return 77;
    }
    PaintPage(owner.Handle());

    // The desktop as the main window sets it up: its folder and overlay
    // pictures, the start menu's programs item for the application menu,
    // the language font for the labels and their colour on the picture.
    const HICON folderIcon = static_cast<HICON>(LoadImageA(instance, "FOLDER", IMAGE_ICON, 32, 32, 0));
    const HICON overlayIcon = static_cast<HICON>(LoadImageA(instance, "OVERLAY", IMAGE_ICON, 32, 32, 0));
    Menu startMenu;
    MenuItem& programs = startMenu.Add("");
    AppsLaunchServices services;
    TAppsManager manager(owner.Handle(), std::string(), services);
    manager.SetArea(area);
    manager.SetFolderIcon(folderIcon);
    manager.SetOverlayIcon(overlayIcon);
    manager.SetMenu(&programs);
    manager.SetFont(fonts.Font());
    manager.BackgroundChanged(MeanColour(owner.layers.wallpaper));

    std::vector<Times> ours, plain;
    int shown = 0;
    int status = 0;
    try {
        // Warms both paths, and tells how many icons the page shows.
        shown = BuildDesktop(owner.Handle(), manager, reply, applications).shown;
        BuildPlain(owner.Handle(), area, reply, shown);
        for (int r = 0; r < rounds; ++r) {
            plain.push_back(BuildPlain(owner.Handle(), area, reply, shown));
            ours.push_back(BuildDesktop(owner.Handle(), manager, reply, applications));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelbench_desktop: %s\n", e.what());
        status = 1;
    }
    manager.SetMenu(nullptr);
    if (status == 0) {
        auto ms = [](const std::vector<Times>& runs, double Times::*part) {
            std::vector<double> values;
            for (const Times& t : runs) values.push_back(t.*part);
            return Median(values) * 1e3;
        };
        const double oursWhole = ms(ours, &Times::whole), plainWhole = ms(plain, &Times::whole);
        const double oursDesktop = ms(ours, &Times::desktop), plainDesktop = ms(plain, &Times::desktop);
        std::printf("desktop of %d applications (%d icons on the page of a maximised main window, %dx%d, over a "
                    "%dx%d desktop picture; launcher files not written) from the reply, painted: %.0f ms against a "
                    "plain scan of the reply, the page's icons and windows and paint %.0f ms = %.2f x\n",
                    applications, shown, kWidth, kHeight, kWallpaperWidth, kWallpaperHeight, oursWhole, plainWhole,
                    oursWhole / plainWhole);
        std::printf("desktop of %d applications from the list (the same window, menu, font and picture), painted: "
                    "%.0f ms against the page's plain icons, windows and paint from the scan %.0f ms = %.2f x\n",
                    applications, oursDesktop, plainDesktop, oursDesktop / plainDesktop);
        std::printf("  where the time goes (medians): reading %.0f ms, loading the desktop %.0f ms, the page's "
                    "windows %.0f ms, paint %.0f ms; anchor: scan %.0f ms, icons and windows %.0f ms, paint %.0f ms\n",
                    ms(ours, &Times::read), ms(ours, &Times::load), ms(ours, &Times::windows),
                    ms(ours, &Times::paint), ms(plain, &Times::read), ms(plain, &Times::windows),
                    ms(plain, &Times::paint));
    }
    DestroyIcon(folderIcon);
    DestroyIcon(overlayIcon);
    owner.Destroy();
    DeleteObject(owner.layers.wallpaper);
    if (owner.layers.frame) DeleteObject(owner.layers.frame);
    FreeCurrentLanguage();
    return status;
}
