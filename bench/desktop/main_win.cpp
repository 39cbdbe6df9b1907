// kelbench_desktop [--small]
// The desktop that KelAgent shows after a logon, from the reply's bytes:
// the reply read into the application list with its GDI pictures, the
// desktop loaded with one icon and one label window per entry, the first
// page arranged and painted. The anchor does the least platform work that
// shows the same page, plainly, in the same process: one icon from the same
// bytes per application and a bitmap for every fourth (the list holds them
// all), two plain child windows per icon shown, placed and shown, one paint. Wall time (the window system
// works in Wine's server too), median of alternating rounds.
#include "AppList.h"
#include "Encoding.h"
#include "IniFile.h"
#include "LogonReply.h"
#include "UnitAppsManager.h"
#include "Wnd.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

struct Times {
    double whole = 0;    // reply bytes to painted desktop
    double desktop = 0;  // list to painted desktop
    int shown = 0;       // icons on the page
};

Times BuildDesktop(HWND owner, const std::string& reply, int applications) {
    Times times;
    const auto start = Clock::now();
    TAppList list;
    if (ReadAppList(IniFile::FromText(reply), &list) != 0) throw std::runtime_error("the reply was not read");
    const auto listed = Clock::now();
    AppsLaunchServices services;
    auto manager = std::make_unique<TAppsManager>(owner, std::string(), services);
    manager->SetArea({0, 0, kWidth, kHeight});
    if (manager->Load(list) != applications) throw std::runtime_error("the desktop lost applications");
    manager->Arrange(0, "");
    UpdateWindow(owner);
    times.desktop = Since(listed);
    times.whole = Since(start);
    for (std::size_t i = 0; i < manager->ItemCount(); ++i) times.shown += manager->Item(i).IsShown() ? 1 : 0;
    manager.reset();
    PumpMessages();
    return times;
}

// The icon image that IconFile puts after its 22-byte directory.
HICON PlainIcon(const std::string& file) {
    return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(file.data() + 22)),
                                    static_cast<DWORD>(file.size() - 22), TRUE, 0x00030000, 32, 32, 0);
}

Times BuildPlain(HWND owner, const std::vector<std::string>& iconFiles, const std::vector<std::string>& bitmapFiles,
                 int shown) {
    Times times;
    const auto start = Clock::now();
    std::vector<HICON> icons;
    std::vector<HBITMAP> bitmaps;
    HDC screen = GetDC(nullptr);
    for (const std::string& file : iconFiles) icons.push_back(PlainIcon(file));
    for (const std::string& file : bitmapFiles) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + 14);
        bitmaps.push_back(CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, file.data() + 54, info, DIB_RGB_COLORS));
    }
    ReleaseDC(nullptr, screen);
    const auto listed = Clock::now();
    std::vector<HWND> windows;
    for (int i = 0; i < shown; ++i) {
        windows.push_back(CreateWindowExA(0, "STATIC", nullptr, WS_CHILD | SS_ICON, 0, 0, 32, 32, owner, nullptr,
                                          nullptr, nullptr));
        SendMessageA(windows.back(), STM_SETICON, reinterpret_cast<WPARAM>(icons[i % icons.size()]), 0);
        windows.push_back(CreateWindowExA(0, "STATIC", "Application", WS_CHILD | SS_CENTER, 0, 0, 60, 24, owner,
                                          nullptr, nullptr, nullptr));
    }
    for (int i = 0; i < shown; ++i) {
        const int x = 10 + (i % 14) * 70, y = 10 + (i / 14) * 66;
        SetWindowPos(windows[2 * i], nullptr, x + 14, y, 32, 32, SWP_NOZORDER | SWP_SHOWWINDOW);
        SetWindowPos(windows[2 * i + 1], nullptr, x, y + 32, 60, 24, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    UpdateWindow(owner);
    times.desktop = Since(listed);
    times.whole = Since(start);
    for (HWND window : windows) DestroyWindow(window);
    for (HICON icon : icons) DestroyIcon(icon);
    for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
    PumpMessages();
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const int applications = small ? 200 : 5000;
    const int rounds = small ? 1 : 5;
    const std::string reply = bench::LogonReply(applications);
    std::vector<std::string> iconFiles, bitmapFiles;
    for (int a = 0; a < applications; ++a) {
        iconFiles.push_back(bench::IconFile(static_cast<std::uint32_t>(a) * 7 + 1));
        if (a % 4 == 0) bitmapFiles.push_back(bench::BitmapFile(static_cast<std::uint32_t>(a)));
    }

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

    std::vector<double> ours, plain, oursDesktop, plainDesktop;
    try {
        // Warms both paths, and tells how many icons the page shows.
        const int shown = BuildDesktop(owner.Handle(), reply, applications).shown;
        BuildPlain(owner.Handle(), iconFiles, bitmapFiles, shown);
        for (int r = 0; r < rounds; ++r) {
            const Times p = BuildPlain(owner.Handle(), iconFiles, bitmapFiles, shown);
            const Times o = BuildDesktop(owner.Handle(), reply, applications);
            plain.push_back(p.whole);
            plainDesktop.push_back(p.desktop);
            ours.push_back(o.whole);
            oursDesktop.push_back(o.desktop);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelbench_desktop: %s\n", e.what());
        return 1;
    }
    std::printf("desktop of %d applications from the reply: %.0f ms against plain icons, windows and paint %.0f ms "
                "= %.2f x\n",
                applications, Median(ours) * 1e3, Median(plain) * 1e3, Median(ours) / Median(plain));
    std::printf("desktop of %d applications from the list: %.0f ms against plain windows of the page and paint %.0f ms "
                "= %.2f x\n",
                applications, Median(oursDesktop) * 1e3, Median(plainDesktop) * 1e3,
                Median(oursDesktop) / Median(plainDesktop));
    return 0;
}
