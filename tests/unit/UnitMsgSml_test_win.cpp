/*
 * Drives TMsgSml against real Win32 windows. Each test feeds it encoded server records through
 * OnRecvbuffer and pumps messages. It then inspects the proxy top-level windows TMsgSml creates,
 * the window region it sets on a borderless main form, and the records it sends back through a
 * recording Host. Text builds one record from a Msg; Host decodes each outgoing channel payload
 * into a record and can run a callback or throw during a send. The fixture builds a
 * CapturedExceptions, a MainForm, a Host and a TMsgSml in that order, and each TMsgSml test ends
 * by checking that no exception was captured.
 */
#include "CapturedExceptions.h"
#include "IconFileBytes.h"
#include "ImageFile.h"
#include "UnitMsgSml.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include "Encoding.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Proxy windows register a class named "TKel" followed by the server handle, so kClass must follow
// kServer; a later proxy with handle 77 is looked up as "TKel77".
constexpr std::int64_t kServer = 655794;
constexpr const char* kClass = "TKel655794";

// One server record about one remote window. The defaults describe a visible 300×300 window at
// (100, 50) titled Notepad, and tests change only the fields they exercise.
struct Msg {
    std::int64_t handle = kServer;
    std::string title = "Notepad";
    std::uint16_t flags = 0x0001 | 0x0004;
    std::uint8_t top = 1;
    int left = 100, topEdge = 50, right = 400, bottom = 350;
    // Raw icon file bytes, appended after the fixed header; left empty, the icon length written is
    // zero.
    std::string icon;
    // Rectangles in window coordinates; left empty, no region block is appended and its length is
    // zero.
    std::vector<RECT> region;
};

// Serialises a Msg as a 235-byte fixed header, then the icon bytes, then the region block, whose
// lengths go into the header at 215 and 219, and wraps the whole in EncodeChannelMessage.
std::string Text(const Msg& m) {
    std::string regionBlock;
    if (!m.region.empty()) {
        // The block follows the GDI RGNDATA layout: a 32-byte header holding its own size, type 1
        // and the rectangle count, then 16 bytes per rectangle, so two rectangles give 32 + 2 × 16
        // = 64 bytes.
        regionBlock.assign(32 + 16 * m.region.size(), '\0');
        PutU32(regionBlock, 0, 32);
        PutU32(regionBlock, 4, 1);
        PutU32(regionBlock, 8, static_cast<std::uint32_t>(m.region.size()));
        for (std::size_t i = 0; i < m.region.size(); ++i) {
            PutU32(regionBlock, 32 + 16 * i, static_cast<std::uint32_t>(m.region[i].left));
            PutU32(regionBlock, 36 + 16 * i, static_cast<std::uint32_t>(m.region[i].top));
            PutU32(regionBlock, 40 + 16 * i, static_cast<std::uint32_t>(m.region[i].right));
            PutU32(regionBlock, 44 + 16 * i, static_cast<std::uint32_t>(m.region[i].bottom));
        }
    }
    std::string b(235, '\0');
    b[0] = '\x3F', b[1] = '\xEE', b[2] = '\x03';
    PutU32(b, 3, static_cast<std::uint32_t>(m.handle));
    // Unwritten bytes stay zero, so the title is zero-padded; it has to fit in the 201 bytes
    // before the flags at 212.
    b.replace(11, m.title.size(), m.title);
    PutU16(b, 212, m.flags);
    b[214] = static_cast<char>(m.top);
    PutU32(b, 215, static_cast<std::uint32_t>(m.icon.size()));
    PutU32(b, 219, static_cast<std::uint32_t>(regionBlock.size()));
    PutU32(b, 223, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Edges are cut to 16 bits, so the iconified test's -32000 travels as its two's-complement bit
    // pattern.
    PutU16(b, 227, static_cast<std::uint16_t>(m.left));
    PutU16(b, 229, static_cast<std::uint16_t>(m.topEdge));
    PutU16(b, 231, static_cast<std::uint16_t>(m.right));
    PutU16(b, 233, static_cast<std::uint16_t>(m.bottom));
    return EncodeChannelMessage(b + m.icon + regionBlock);
}

// A borderless, visible 800×600 popup at the origin, whose window region the proxies shape; its
// handle is what Host returns as MainWindow.
class MainForm : public Wnd {
public:
    MainForm() {
        CreateArgs args;
        args.title = "seamless main";
        args.style = WS_POPUP | WS_VISIBLE;
        args.x = args.y = 0;
        args.width = 800;
        args.height = 600;
        Create(args);
    }
};

// Stands in for TMsgSml's host: it keeps every payload sent on the channel, returns titles
// unchanged and reports the main form as MainWindow.
class Host : public TMsgSml::Host {
public:
    explicit Host(HWND main) : main_(main) {}
    void OnChannelSendData(std::string_view channel, std::string_view wide) override {
        // Moved out before running, so the callback fires once and any send it causes does not run
        // it again.
        if (duringSend) {
            auto run = std::move(duringSend);
            run();
        }
        // Checked after the callback, so a test can make the send fail after acting inside it.
        if (sendThrows) throw std::runtime_error("channel gone");
        EXPECT_EQ(channel, "CSML");
        std::string text;
        // The payload arrives as UTF-16 bytes; keeping the first byte of each pair rebuilds the
        // ASCII Base64 text before decoding.
        for (std::size_t i = 0; i < wide.size(); i += 2) text += wide[i];
        records.push_back(Base64Decode(text));
    }
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}
    std::string DecodeTitle(std::string_view title) override { return std::string(title); }
    HWND MainWindow() const override { return main_; }

    // True when any recorded payload equals record, so other records sent alongside do not fail
    // the check.
    bool Sent(const std::string& record) const {
        for (const std::string& r : records)
            if (r == record) return true;
        return false;
    }

    std::vector<std::string> records;
    bool sendThrows = false;
    // Runs at the start of the next send, which lets a test act from inside the proxy's own
    // message handler.
    std::function<void()> duringSend;

private:
    HWND main_;
};

// Looks the proxy class up in this module; once the last proxy is gone the tests expect it
// unregistered.
bool ClassRegistered() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExA(GetModuleHandleA(nullptr), kClass, &wc) != FALSE;
}

class MsgSmlWin : public ::testing::Test {
protected:
    // Pumping after the record lets work that TMsgSml posted to the queue finish before the test
    // looks.
    void Receive(const Msg& m) {
        sml.OnRecvbuffer(Text(m));
        PumpMessages();
    }
    // Matches by class only, so it returns nullptr once the kServer proxy is gone.
    HWND Proxy() const { return FindWindowA(kClass, nullptr); }
    std::string Title(HWND w) const {
        char text[256] = {};
        GetWindowTextA(w, text, sizeof text);
        return text;
    }
    // The main form sits at the origin, so window and screen coordinates agree; with no region set
    // GetWindowRgn returns ERROR and the answer is false.
    bool InMainRegion(int x, int y) const {
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        const bool has = GetWindowRgn(main.Handle(), rgn) != ERROR;
        const bool in = has && PtInRegion(rgn, x, y);
        DeleteObject(rgn);
        return in;
    }
    // The region's bounding box, or all -1 when the main form has no region.
    RECT MainRegionBox() const {
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        RECT box{-1, -1, -1, -1};
        if (GetWindowRgn(main.Handle(), rgn) != ERROR) GetRgnBox(rgn, &box);
        DeleteObject(rgn);
        return box;
    }

    // The badge the client draws over every taskbar icon.
    bool SetProductBadge() {
        HICON badge = static_cast<HICON>(
            LoadImageA(nullptr, KEL_TEST_RESOURCES_DIR "/client/overlay.ico", IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
        // A missing file returns false, so the calling test stops at its ASSERT.
        if (!badge) return false;
        sml.SetOverlayIcon(badge);
        DestroyIcon(badge);
        return true;
    }

    // Members are built in declaration order and destroyed in reverse, so sml goes first, and host
    // can take main's handle because main is already built.
    CapturedExceptions exceptions;
    MainForm main;
    Host host{main.Handle()};
    TMsgSml sml{host};
};

TEST_F(MsgSmlWin, RemoteWindowBecomesAProxyWithTitleIconAndTaskbarButton) {
    // A stock icon as badge, so the proxy is built with an overlay set.
    HICON badge = LoadIcon(nullptr, IDI_APPLICATION);
    sml.SetOverlayIcon(badge);
    Msg m;
    m.icon = IconFileBytes(32, 32);
    // With the window at (100, 50), the first rectangle covers x 100–399, y 50–69 on screen and
    // the second x 110–389, y 70–349.
    m.region = {{0, 0, 300, 20}, {10, 20, 290, 300}};
    Receive(m);

    HWND proxy = Proxy();
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(sml.List().Count(), 1);
    // Each list entry's ClientHandle holds the proxy's HWND.
    EXPECT_EQ(sml.List().Get(0)->ClientHandle, reinterpret_cast<std::intptr_t>(proxy));
    EXPECT_EQ(Title(proxy), "Notepad");
    // A visible, unowned, ordinary top-level window: the taskbar shows a button for it.
    EXPECT_TRUE(IsWindowVisible(proxy));
    EXPECT_EQ(GetWindow(proxy, GW_OWNER), nullptr);
    const LONG_PTR style = GetWindowLongPtrA(proxy, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrA(proxy, GWL_EXSTYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(exStyle & (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE), WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    EXPECT_EQ(exStyle & WS_EX_TOOLWINDOW, 0);
    HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(proxy, GCLP_HICON));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    // GetIconInfo hands back new bitmaps that the caller must delete; the mask's width is the
    // icon's width.
    GetObjectA(info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Nothing of the proxy itself is drawn.
    HRGN own = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(proxy, own), NULLREGION);
    DeleteObject(own);

    // The main form shows the pixel at (0, 0) and the window cut by its region.
    EXPECT_TRUE(InMainRegion(0, 0));
    EXPECT_TRUE(InMainRegion(100, 50));
    // (389, 349) is the last pixel of the second rectangle, (105, 345) lies in the 10-pixel strip
    // left of it, and (99, 50) is just left of the window.
    EXPECT_TRUE(InMainRegion(389, 349));
    EXPECT_FALSE(InMainRegion(105, 345));
    EXPECT_FALSE(InMainRegion(99, 50));
    // Outside the window only the single pixel at the origin is kept.
    EXPECT_FALSE(InMainRegion(1, 1));

    // Moved and retitled.
    Msg moved;
    moved.flags = 0x0008;
    moved.left = 20, moved.topEdge = 30, moved.right = 60, moved.bottom = 70;
    Receive(moved);
    // With no region the whole rectangle from (20, 30) to (60, 70) is used, so the box's right
    // edge is 60.
    EXPECT_EQ(MainRegionBox().right, 60);
    EXPECT_TRUE(InMainRegion(20, 30));
    Msg retitled;
    retitled.flags = 0x0001;
    retitled.title = "Notepad - a.txt";
    Receive(retitled);
    EXPECT_EQ(Title(proxy), "Notepad - a.txt");

    Msg hidden;
    hidden.flags = 0x0080;
    Receive(hidden);
    EXPECT_FALSE(IsWindowVisible(proxy));
    // A copy of hidden with only the flag changed, so the window comes back at the default
    // rectangle, which contains (150, 100).
    Msg shown = hidden;
    shown.flags = 0x0040;
    Receive(shown);
    EXPECT_TRUE(IsWindowVisible(proxy));
    EXPECT_TRUE(InMainRegion(150, 100));

    // Iconified remotely: parked far away, gone from the main form's region.
    Msg iconified;
    iconified.flags = 0x0400;
    // -32000 is where Windows parks minimised windows; this 160×28 rectangle drops out of the
    // region while the proxy itself survives.
    iconified.left = iconified.topEdge = -32000;
    iconified.right = -31840, iconified.bottom = -31972;
    Receive(iconified);
    EXPECT_TRUE(IsWindow(proxy));
    EXPECT_FALSE(InMainRegion(150, 100));

    Msg destroyed;
    destroyed.flags = 0x0010;
    Receive(destroyed);
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_FALSE(IsWindow(proxy));
    EXPECT_FALSE(ClassRegistered());
    // Only the origin pixel is left, giving the box (0, 0, 1, 1).
    const RECT box = MainRegionBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 1);
    EXPECT_EQ(box.bottom, 1);
    EXPECT_TRUE(exceptions.reports.empty());
}

// The icon as the taskbar draws it: every pixel, over a green background.
std::vector<COLORREF> RenderIcon(HICON icon, int side) {
    // Top-down, so row 0 of the bits is the top row and index y * side + x matches the tests'
    // loops.
    const BITMAPINFO bi = TopDown32(side, side);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<COLORREF> pixels;
    if (dc && dib && bits) {
        HGDIOBJ old = SelectObject(dc, dib);
        RECT all{0, 0, side, side};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(dc, &all, green);
        DeleteObject(green);
        DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
        // GDI may batch drawing; flushing before reading the DIB memory makes sure the icon is
        // there.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        // Each pixel is a 32-bit 0xAARRGGBB value; the colour bytes are repacked into a COLORREF
        // and alpha is dropped.
        for (int i = 0; i < side * side; ++i) pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
        SelectObject(dc, old);
    }
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
    // Empty when the DC or DIB could not be made, which the callers' size assertions catch.
    return pixels;
}

TEST_F(MsgSmlWin, TaskbarIconIsTheRemoteIconWithTheBadgeInOneCorner) {
    ASSERT_TRUE(SetProductBadge());
    Msg m;
    // The file's largest image is not the size the taskbar shows.
    m.icon = IconFileBytes({{16, 32}, {48, 32}, {32, 32}});
    Receive(m);
    HWND proxy = Proxy();
    ASSERT_NE(proxy, nullptr);
    HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(proxy, GCLP_HICON));
    ASSERT_NE(icon, nullptr);

    // The system's large-icon size, which the proxy icon must match whatever sizes the file holds.
    const int side = GetSystemMetrics(SM_CXICON);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectA(info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_EQ(bm.bmWidth, side);

    // The remote red everywhere but in the badge's bottom-left corner, where
    // the badge's own colours cover it.
    const std::vector<COLORREF> pixels = RenderIcon(icon, side);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * side));
    // The corner checked is a fixed 12×12 square at the bottom left.
    constexpr int kMark = 12;
    int remote = 0, marked = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const COLORREF c = pixels[static_cast<std::size_t>(y * side + x)];
            const bool inMark = x < kMark && y >= side - kMark;
            if (inMark) {
                // Neither the remote red nor the green ground may show in the corner, so the badge
                // has to cover it fully.
                EXPECT_NE(c, RGB(255, 0, 0)) << x << "," << y;
                EXPECT_NE(c, RGB(0, 255, 0)) << x << "," << y;
                ++marked;
            } else {
                EXPECT_EQ(c, RGB(255, 0, 0)) << x << "," << y;
                ++remote;
            }
        }
    }
    EXPECT_EQ(marked, kMark * kMark);
    // A pixel two in from the corner's top-left must be the badge's own colour.
    EXPECT_EQ(pixels[static_cast<std::size_t>((side - kMark + 2) * side + 2)], RGB(0, 51, 154));
    EXPECT_TRUE(exceptions.reports.empty());
}

// An icon whose transparency is in its alpha channel only keeps it on the
// taskbar: the ground shows through its clear half, and the badge sits on it.
TEST_F(MsgSmlWin, TaskbarIconKeepsTheTransparencyOfAnAlphaOnlyIcon) {
    ASSERT_TRUE(SetProductBadge());
    const int side = GetSystemMetrics(SM_CXICON);
    Msg m;
    m.icon = AlphaOnlyIconFileBytes(side);
    Receive(m);
    HWND proxy = Proxy();
    ASSERT_NE(proxy, nullptr);
    HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(proxy, GCLP_HICON));
    ASSERT_NE(icon, nullptr);
    const std::vector<COLORREF> pixels = RenderIcon(icon, side);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * side));
    // The badge scales with the icon: 12 at 32 pixels, 18 at 48.
    const int mark = side * 12 / 32;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (x < mark + 1 && y >= side - mark - 1) continue;  // the badge and its edge
            const COLORREF c = pixels[static_cast<std::size_t>(y * side + x)];
            // The left half is clear in alpha only, so the green ground must show through it; the
            // right half is red.
            EXPECT_EQ(c, x < side / 2 ? RGB(0, 255, 0) : RGB(255, 0, 0)) << x << "," << y;
        }
    }
    // The same badge pixel as in the opaque test, with the scaled corner size.
    EXPECT_EQ(pixels[static_cast<std::size_t>((side - mark + 2) * side + 2)], RGB(0, 51, 154));
    EXPECT_TRUE(exceptions.reports.empty());
}

TEST_F(MsgSmlWin, LocalActionsSendTheirCommands) {
    Receive(Msg{});
    HWND proxy = Proxy();
    ASSERT_NE(proxy, nullptr);

    // Cleared so the records sent on creation do not count.
    host.records.clear();
    SendMessageA(proxy, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    // The data is the WM_ACTIVATE wParam as sent: MAKEWPARAM(WA_CLICKACTIVE, 0) is 2 and
    // MAKEWPARAM(WA_ACTIVE, 1) is 0x00010001.
    EXPECT_TRUE(host.Sent(SmlClientRecordBytes(kServer, kSmlCmdActivate, 0x00000002)));
    SendMessageA(proxy, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
    EXPECT_TRUE(host.Sent(SmlClientRecordBytes(kServer, kSmlCmdActivate, 0x00010001)));

    host.records.clear();
    SendMessageA(proxy, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Deactivation sends exactly one record, carrying the cursor position.
    EXPECT_EQ(host.records, std::vector<std::string>{SmlClientRecordBytes(kServer, kSmlCmdDeactivate,
                                                                          SmlPointData(cursor.x, cursor.y))});

    host.records.clear();
    SendMessageA(proxy, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // A work-area change sends exactly one record holding the current work area.
    EXPECT_EQ(host.records, std::vector<std::string>{SmlClientRecordBytes(
                                kServer, kSmlCmdWorkArea, SmlRectData(area.left, area.top, area.right, area.bottom))});
    // Other setting changes say nothing.
    host.records.clear();
    SendMessageA(proxy, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    EXPECT_TRUE(host.records.empty());

    // Closing the proxy only asks the server, which may refuse: the window
    // and its taskbar button stay until the server reports it destroyed, and
    // a second close asks again. The system menu's close comes the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        host.records.clear();
        SendMessageA(proxy, WM_CLOSE, 0, 0);
        PumpMessages();
        EXPECT_EQ(host.records, std::vector<std::string>{SmlClientRecordBytes(kServer, kSmlCmdClose, 0)});
        EXPECT_TRUE(IsWindow(proxy));
        EXPECT_TRUE(IsWindowVisible(proxy));
    }
    host.records.clear();
    SendMessageA(proxy, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(host.records, std::vector<std::string>{SmlClientRecordBytes(kServer, kSmlCmdClose, 0)});
    EXPECT_TRUE(IsWindow(proxy));
    EXPECT_EQ(sml.List().Count(), 1);
    Msg destroyed;
    destroyed.flags = 0x0010;
    // Only the server's destroy record removes the proxy.
    Receive(destroyed);
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_FALSE(IsWindow(proxy));
    EXPECT_FALSE(ClassRegistered());
    EXPECT_TRUE(exceptions.reports.empty());
}

TEST_F(MsgSmlWin, NothingIsFreedInsideTheProxysOwnProcedure) {
    Receive(Msg{});
    HWND proxy = Proxy();
    ASSERT_NE(proxy, nullptr);

    // The server's destroy message arrives while the proxy is still handling
    // a message: its window outlives that handler.
    Msg destroyed;
    destroyed.flags = 0x0010;
    bool aliveInside = false;
    // Runs inside the proxy's WM_SETTINGCHANGE handler, while it sends the work area, and delivers
    // the destroy record there.
    host.duringSend = [&] {
        sml.OnRecvbuffer(Text(destroyed));
        aliveInside = IsWindow(proxy) != FALSE;
    };
    SendMessageA(proxy, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_TRUE(aliveInside);
    // The entry leaves the list at once, but the window goes only once the queue is pumped.
    EXPECT_EQ(sml.List().Count(), 0);
    PumpMessages();
    EXPECT_FALSE(IsWindow(proxy));

    // A failed send drops the entry, once the handler has returned.
    Receive(Msg{});
    proxy = Proxy();
    ASSERT_NE(proxy, nullptr);
    host.sendThrows = true;
    // The throw happens inside the handler; the entry and window stay until the pump, and the
    // exception is not captured.
    SendMessageA(proxy, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_EQ(sml.List().Count(), 1);
    EXPECT_TRUE(IsWindow(proxy));
    PumpMessages();
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_FALSE(IsWindow(proxy));
    host.sendThrows = false;

    // The session ending clears every proxy.
    Receive(Msg{});
    Msg second;
    second.handle = 77;
    Receive(second);
    ASSERT_EQ(sml.List().Count(), 2);
    // Proxy() finds the kServer window; ending the session through it removes both entries and
    // both windows.
    SendMessageA(Proxy(), WM_ENDSESSION, FALSE, 0);
    PumpMessages();
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_EQ(Proxy(), nullptr);
    EXPECT_EQ(FindWindowA("TKel77", nullptr), nullptr);
    EXPECT_TRUE(exceptions.reports.empty());
}

TEST(MsgSmlWinLifetime, DestructionTakesEveryProxyWindowAlong) {
    CapturedExceptions exceptions;
    MainForm main;
    Host host{main.Handle()};
    // On the heap so it can be destroyed while main and host still live.
    auto sml = std::make_unique<TMsgSml>(host);
    sml->OnRecvbuffer(Text(Msg{}));
    // No pump is needed: the proxy exists as soon as OnRecvbuffer returns.
    HWND proxy = FindWindowA(kClass, nullptr);
    ASSERT_NE(proxy, nullptr);
    sml.reset();
    EXPECT_FALSE(IsWindow(proxy));
    EXPECT_FALSE(ClassRegistered());
    EXPECT_TRUE(exceptions.reports.empty());
}

TEST(ForceForegroundWindowWin, RestoresAndBringsTheWindowForward) {
    MainForm a;
    MainForm b;
    // Starting minimised checks the restore as well as the activation.
    ShowWindow(a.Handle(), SW_MINIMIZE);
    EXPECT_TRUE(ForceForegroundWindow(a.Handle()));
    EXPECT_FALSE(IsIconic(a.Handle()));
    EXPECT_EQ(GetForegroundWindow(), a.Handle());
    EXPECT_TRUE(ForceForegroundWindow(b.Handle()));
    EXPECT_EQ(GetForegroundWindow(), b.Handle());
    // A null handle returns false.
    EXPECT_FALSE(ForceForegroundWindow(nullptr));
}

}  // namespace
