/*
 * Tests the handling of seamless window messages: server records are built byte by byte with Bytes
 * and RegionBlock, wrapped with EncodeChannelMessage and fed to TMsgSml::OnRecvbuffer, and the
 * tests then inspect its window list and what the fakes recorded. FakeDesktop stands in for the
 * local window system; each FakeProxy keeps its state in the desktop's proxies map, keyed by
 * server handle, so tests can still read a proxy's state after it has been freed. FakeHost
 * captures channel sends and can be made to throw. Work handed to Defer runs only when a test
 * calls RunDeferred, and DebugLogRedirect captures the log for the tests that check it.
 */
#include "UnitMsgSml.h"
#include "UnitMsgShell.h"

#include <gtest/gtest.h>

#include "DebugLogRedirect.h"
#include "Encoding.h"
#include "IconFileBytes.h"

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- building server messages byte by byte ----

struct Rect16 {
    // Written into the record as 16-bit values by Bytes.
    int left, top, right, bottom;
};

// Builds a region block: a 32-byte header holding the header size (32), type 1, a rectangle count,
// the byte size of the rectangles and a bounding rectangle, followed by 16 bytes per rectangle.
// countField may differ from rects.size(), so inconsistent counts can be tested; two rectangles
// give a 64-byte block.
std::string RegionBlock(const std::vector<SmlRect>& rects, std::uint32_t countField, SmlRect bound = {1, 2, 3, 4}) {
    std::string b(32 + 16 * rects.size(), '\0');
    PutU32(b, 0, 32);
    PutU32(b, 4, 1);
    PutU32(b, 8, countField);
    PutU32(b, 12, static_cast<std::uint32_t>(16 * rects.size()));
    PutU32(b, 16, static_cast<std::uint32_t>(bound.left));
    PutU32(b, 20, static_cast<std::uint32_t>(bound.top));
    PutU32(b, 24, static_cast<std::uint32_t>(bound.right));
    PutU32(b, 28, static_cast<std::uint32_t>(bound.bottom));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        PutU32(b, 32 + 16 * i, static_cast<std::uint32_t>(rects[i].left));
        PutU32(b, 36 + 16 * i, static_cast<std::uint32_t>(rects[i].top));
        PutU32(b, 40 + 16 * i, static_cast<std::uint32_t>(rects[i].right));
        PutU32(b, 44 + 16 * i, static_cast<std::uint32_t>(rects[i].bottom));
    }
    return b;
}
std::string RegionBlock(const std::vector<SmlRect>& rects) {
    // The consistent block, whose count field equals the number of rectangles.
    return RegionBlock(rects, static_cast<std::uint32_t>(rects.size()));
}

struct Msg {
    // The defaults describe a window that gets a proxy and a region entry; the tests change only
    // the fields under test.
    std::int64_t handle = 655794;
    std::string title = "Notepad";
    std::uint16_t flags = 0x0001 | 0x0004;
    std::uint8_t top = 1;
    std::uint32_t style = 0x14CF0000;
    // Negative edges survive the 16-bit cast: -10 is written as 0xFFF6 and read back as -10.
    Rect16 rect{100, 50, 400, 350};
    std::string icon;
    std::string region;
    // When set, written instead of the real sizes.
    std::optional<std::uint32_t> iconSizeField, regionSizeField;
};

std::string Bytes(const Msg& m) {
    // The fixed header is 235 bytes long; the icon bytes and then the region bytes follow it.
    std::string b(235, '\0');
    b[0] = '\x3F', b[1] = '\xEE', b[2] = '\x03';
    // The 64-bit handle goes in as two 32-bit halves, the low half at offset 3 and the high half
    // at offset 7.
    PutU32(b, 3, static_cast<std::uint32_t>(static_cast<std::uint64_t>(m.handle)));
    PutU32(b, 7, static_cast<std::uint32_t>(static_cast<std::uint64_t>(m.handle) >> 32));
    // The title field takes at most 201 bytes; a shorter title leaves zero bytes after it, which
    // serve as its terminator.
    b.replace(11, std::min<std::size_t>(m.title.size(), 201), m.title.substr(0, 201));
    PutU16(b, 212, m.flags);
    b[214] = static_cast<char>(m.top);
    // The size fields normally equal the real lengths; the overrides let tests claim sizes that do
    // not match the bytes that follow.
    PutU32(b, 215, m.iconSizeField.value_or(static_cast<std::uint32_t>(m.icon.size())));
    PutU32(b, 219, m.regionSizeField.value_or(static_cast<std::uint32_t>(m.region.size())));
    PutU32(b, 223, m.style);
    PutU16(b, 227, static_cast<std::uint16_t>(m.rect.left));
    PutU16(b, 229, static_cast<std::uint16_t>(m.rect.top));
    PutU16(b, 231, static_cast<std::uint16_t>(m.rect.right));
    PutU16(b, 233, static_cast<std::uint16_t>(m.rect.bottom));
    // The icon comes before the region, so the parser needs both size fields to find where each
    // one begins.
    return b + m.icon + m.region;
}

std::string Text(const Msg& m) { return EncodeChannelMessage(Bytes(m)); }

// ---- fakes of the main form and the local window system ----

struct FakeProxyState {
    // The client-side handle that FakeDesktop assigns, which tests compare with the entry's
    // ClientHandle.
    std::int64_t handle = 0;
    std::string title;
    bool visible = false;
    bool exists = true;
    bool active = false;
    // Counts the calls, so tests can check that a minimise activated exactly once.
    int activatedAbove = 0;
    // Set by ~FakeProxy, so tests can see a disposal after the proxy object itself is gone.
    bool freed = false;
    bool hadIcon = false;
};

class FakeProxy : public SmlProxyWindow {
public:
    // Keeps a reference into FakeDesktop::proxies; std::map nodes do not move when other handles
    // are inserted, so the reference stays valid.
    explicit FakeProxy(FakeProxyState& s) : s_(s) {}
    ~FakeProxy() override { s_.freed = true; }
    std::int64_t Handle() const override { return s_.handle; }
    bool Exists() const override { return s_.exists; }
    void SetTitle(const std::string& title) override { s_.title = title; }
    void Show(bool show) override { s_.visible = show; }
    bool IsActive() const override { return s_.active; }
    void ActivateWindowAbove() override { ++s_.activatedAbove; }

private:
    FakeProxyState& s_;
};

class FakeDesktop : public SmlDesktop {
public:
    std::shared_ptr<void> LoadRemoteIcon(std::string_view bytes) override {
        // Counted before the throw, so tests can tell whether the loader was reached at all, even
        // when it fails.
        ++iconsLoaded;
        if (iconFails) throw std::runtime_error("unreadable icon");
        return std::make_shared<std::string>(bytes);
    }
    std::unique_ptr<SmlProxyWindow> CreateProxyWindow(std::int64_t serverHandle, const std::string& title,
                                                      const std::shared_ptr<void>& icon) override {
        // With refuseWindows set no proxy is made, which leaves the list entry without a client
        // handle.
        if (refuseWindows) return nullptr;
        FakeProxyState& s = proxies[serverHandle];
        // Reset so that a server handle used again starts with fresh state.
        s = FakeProxyState{};
        // For example, server handle 0x1A becomes 0x1001A, which is the value the log test
        // expects.
        s.handle = 0x10000 + serverHandle % 0x1000;
        s.title = title;
        s.hadIcon = icon != nullptr;
        return std::make_unique<FakeProxy>(s);
    }
    void ForceMainForeground() override { ++foregrounds; }
    void SetMainRegion(const std::vector<SmlRect>& rects) override { regions.push_back(rects); }
    // Resetting destroys the proxy at once, which runs ~FakeProxy and sets freed.
    void Dispose(std::unique_ptr<SmlProxyWindow> proxy) override { proxy.reset(); }
    void Defer(std::function<void()> fn) override { deferred.push_back(std::move(fn)); }

    void RunDeferred() {
        // The queue is moved out before any call runs, so work queued by those calls waits for the
        // next RunDeferred.
        auto now = std::move(deferred);
        deferred.clear();
        for (auto& fn : now) fn();
    }

    std::map<std::int64_t, FakeProxyState> proxies;
    std::vector<std::vector<SmlRect>> regions;
    std::vector<std::function<void()>> deferred;
    int foregrounds = 0;
    int iconsLoaded = 0;
    bool iconFails = false;
    bool refuseWindows = false;
};

class FakeHost : public TMsgSml::Host {
public:
    void OnChannelSendData(std::string_view channel, std::string_view wide) override {
        // sendThrows simulates a channel that fails, the case in which SendCommand must return -2.
        if (sendThrows) throw std::runtime_error("channel gone");
        sent.push_back({std::string(channel), std::string(wide)});
    }
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override { ++events; }
    // Marks the conversion so that tests see it happened.
    std::string DecodeTitle(std::string_view title) override { return "<" + std::string(title) + ">"; }
#ifdef _WIN32
    HWND MainWindow() const override { return nullptr; }
#endif

    std::vector<std::pair<std::string, std::string>> sent;
    int events = 0;
    bool sendThrows = false;
};

// The record bytes inside a sent wide Base64 string.
std::string RecordOf(const std::pair<std::string, std::string>& message) {
    EXPECT_EQ(message.first, "CSML");
    // The payload is UTF-16 text, so keeping every second byte keeps the low byte of each unit,
    // which is enough for Base64's ASCII characters.
    std::string text;
    for (std::size_t i = 0; i < message.second.size(); i += 2) text += message.second[i];
    // Every sent record must start with this encoded prefix.
    EXPECT_EQ(text.substr(0, 4), "P+4D");
    return Base64Decode(text);
}

class MsgSmlTest : public ::testing::Test {
protected:
    void Receive(const Msg& m) { sml.OnRecvbuffer(Text(m)); }
    const TClientSMLWindow* Entry(std::int64_t server) const {
        // The tests expect null back for a server handle that is not in the list.
        return sml.List().Get(sml.List().IndexOfServer(server));
    }

    // Members are destroyed in reverse order, so sml goes first while desktop and host still exist
    // for its destructor, and the log redirect outlasts them all.
    DebugLogRedirect log;
    FakeHost host;
    FakeDesktop desktop;
    TMsgSml sml{host, desktop};
};

// The single pixel that every main-form region read in these tests starts with, even when no
// window contributes to it.
const SmlRect kPixel{0, 0, 1, 1};

// Packed fields are read by value: a reference to one would be misaligned.
template <typename T>
T Value(T v) {
    return v;
}

// ---- parsing ----

TEST(SmlServerMessage, GoodRecordIsReadExactly) {
    Msg m;
    // A negative handle sets bits in both halves, so all 64 bits must survive the split and the
    // parse.
    m.handle = -0x123456789AB;
    // Non-ASCII bytes are compared raw: parsing does not convert the title.
    m.title = std::string("Caf\xE9 \xC4\xE3\xBA\xC3", 9);
    m.flags = 0x04A5;
    m.top = 7;
    m.style = 0x94800000;
    m.rect = {-10, 20, 300, -4};
    m.icon = IconFileBytes(32, 32);
    m.region = RegionBlock({{0, 0, 10, 10}, {5, -3, 2147483647, 40}});
    const std::string bytes = Bytes(m);
    SmlServerMessage out;
    ASSERT_TRUE(ParseSmlServerMessage(bytes, out));
    EXPECT_EQ(Value(out.header.ServerHandle), -0x123456789AB);
    EXPECT_EQ(std::string(out.header.Title, 9), m.title);
    EXPECT_EQ(Value(out.header.Flags), 0x04A5);
    EXPECT_EQ(Value(out.header.TopWindow), 7);
    EXPECT_EQ(Value(out.header.Style), 0x94800000u);
    EXPECT_EQ(Value(out.header.Left), -10);
    EXPECT_EQ(Value(out.header.Top), 20);
    EXPECT_EQ(Value(out.header.Right), 300);
    EXPECT_EQ(Value(out.header.Bottom), -4);
    EXPECT_EQ(out.icon, m.icon);
    ASSERT_TRUE(out.region);
    // Moved by (Left, Top), the far edge held at the 32-bit limit; the bound stays.
    EXPECT_EQ(out.region->bound, (SmlRect{1, 2, 3, 4}));
    // Worked example: with Left -10 and Top 20, {0,0,10,10} becomes {-10,20,0,30}, and
    // {5,-3,INT_MAX,40} becomes {-5,17,2147483637,60}.
    EXPECT_EQ(out.region->rects, (std::vector<SmlRect>{{-10, 20, 0, 30}, {-5, 17, 2147483637, 60}}));

    // A title without terminator keeps all 201 bytes.
    m = Msg{};
    // 201 non-zero bytes fill the whole title field, so the title's length comes from the field
    // size, not from a terminator.
    m.title = std::string(201, 'T');
    SmlServerMessage full;
    ASSERT_TRUE(ParseSmlServerMessage(Bytes(m), full));
    EXPECT_EQ(RecordText(full.header.Title, sizeof full.header.Title).size(), 201u);
}

TEST_F(MsgSmlTest, InconsistentMessagesAreDroppedWithoutTrace) {
    // Every debug category is switched on, so that the empty log checked at the end proves these
    // records were dropped without being logged.
    DebugFlags.fill(true);
    const std::string icon = IconFileBytes(32, 32);
    const std::string region = RegionBlock({{0, 0, 50, 50}});
    // Each case builds raw bytes that must add no entry, no proxy, no region and no icon load.
    struct Case {
        const char* what;
        std::function<std::string()> make;
    } cases[] = {
        {"234 bytes", [] { return Bytes(Msg{}).substr(0, 234); }},
        {"empty", [] { return std::string(); }},
        {"one byte over", [] { return Bytes(Msg{}) + '\0'; }},
        {"one byte short of the icon",
         [&] {
             Msg m;
             m.icon = icon;
             return Bytes(m).substr(0, 235 + icon.size() - 1);
         }},
        {"one byte short of the region",
         [&] {
             Msg m;
             m.region = region;
             return Bytes(m).substr(0, 235 + region.size() - 1);
         }},
        {"sizes that wrap to the length in 32 bits",
         [&] {
             Msg m;
             m.region = region;
             m.iconSizeField = 0xFFFFFFFFu;
             // The sizes add up to 2^32 + region.size(), which wraps to exactly the payload length
             // in 32 bits, so the parser must not add them in 32-bit arithmetic.
             m.regionSizeField = static_cast<std::uint32_t>(region.size() + 1);
             return Bytes(m);
         }},
        {"icon size past the end",
         [&] {
             Msg m;
             m.icon = icon;
             m.iconSizeField = 0xFFFFFF00u;
             return Bytes(m);
         }},
        {"another signature",
         [] {
             std::string b = Bytes(Msg{});
             // Changes the third signature byte.
             b[2] = '\x04';
             return b;
         }},
        {"region header of another size",
         [&] {
             Msg m;
             m.region = region;
             // Header size field 40 instead of 32.
             PutU32(m.region, 0, 40);
             return Bytes(m);
         }},
        {"region of another type",
         [&] {
             Msg m;
             m.region = region;
             // Region type 2 instead of 1.
             PutU32(m.region, 4, 2);
             return Bytes(m);
         }},
        {"region block shorter than its header",
         [] {
             Msg m;
             m.region = RegionBlock({}).substr(0, 31);
             return Bytes(m);
         }},
        {"one rectangle more than the block holds",
         [] {
             Msg m;
             // The block claims two rectangles but holds only one.
             m.region = RegionBlock({{0, 0, 5, 5}}, 2);
             return Bytes(m);
         }},
        {"rectangle count whose byte count wraps in 32 bits",
         [] {
             Msg m;
             // 0x10000001 × 16 wraps in 32 bits to 16, exactly the size of the one rectangle
             // present.
             m.region = RegionBlock({{0, 0, 5, 5}}, 0x10000001u);
             return Bytes(m);
         }},
    };
    for (const Case& c : cases) {
        sml.OnRecvbuffer(EncodeChannelMessage(c.make()));
        EXPECT_EQ(sml.List().Count(), 0) << c.what;
    }
    // Text that starts with the expected prefix but is not valid Base64 is dropped as well.
    sml.OnRecvbuffer("P+4D not base64 at all \x01\x02");
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_TRUE(desktop.regions.empty());
    EXPECT_TRUE(desktop.proxies.empty());
    EXPECT_EQ(desktop.iconsLoaded, 0);
    EXPECT_EQ(DebugLogRedirect::Contents(), "");
}

// The checker refuses icon bytes that do not form a sound icon file: the
// window still comes, without its picture, and the log says why.
TEST_F(MsgSmlTest, ARefusedIconCostsOnlyTheIcon) {
    const std::string icon = IconFileBytes(32, 32);
    auto changed = [&](std::function<void(std::string&)> change) {
        std::string bytes = icon;
        change(bytes);
        return bytes;
    };
    // Each case damages the field its text names in an otherwise sound icon file, and the window
    // must still be listed with its region and proxy.
    const struct Case {
        const char* what;
        std::string icon;
    } cases[] = {
        {"directory counts more images than it holds", changed([](std::string& b) { PutU16(b, 4, 200); })},
        {"image offset outside the icon",
         changed([&](std::string& b) { PutU32(b, 6 + 12, static_cast<std::uint32_t>(icon.size())); })},
        {"image size outside the icon", changed([](std::string& b) { PutU32(b, 6 + 8, 0xFFFFFFF0u); })},
        {"no icon file", std::string(64, 'x')},
    };
    std::int64_t handle = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Msg m;
        // A new handle for each case (101 to 104), so every case adds its own entry.
        m.handle = ++handle;
        m.icon = c.icon;
        m.region = RegionBlock({{0, 0, 50, 50}});
        Receive(m);
        const TClientSMLWindow* entry = Entry(handle);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->Region);
        EXPECT_EQ(entry->Region->rects.size(), 1u);
        ASSERT_EQ(desktop.proxies.count(handle), 1u);
        EXPECT_FALSE(desktop.proxies.at(handle).hadIcon);
    }
    // Zero loads: the checker refuses the bytes before the platform loader is ever called.
    EXPECT_EQ(desktop.iconsLoaded, 0);
    const std::string logged = DebugLogRedirect::Contents();
    std::size_t lines = 0;
    const std::string line = std::string(DebugExceptionText::kSeamlessMessage) + "the window's icon cannot be loaded\r\n";
    // Counts the occurrences of the line: one per refused icon.
    for (std::size_t at = 0; (at = logged.find(line, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, std::size(cases));
}

// ---- applying messages ----

TEST_F(MsgSmlTest, NewTopLevelWindowGetsProxyAndClipsTheMainForm) {
    Msg m;
    m.icon = IconFileBytes(32, 32);
    // The third rectangle moves to {50,0,99,49}, entirely outside the window's rectangle
    // {100,50,400,350}, so it contributes nothing.
    m.region = RegionBlock({{0, 0, 300, 20}, {10, 20, 290, 300}, {-50, -50, -1, -1}});
    Receive(m);
    ASSERT_EQ(sml.List().Count(), 1);
    const TClientSMLWindow* w = Entry(655794);
    ASSERT_NE(w, nullptr);
    const FakeProxyState& proxy = desktop.proxies.at(655794);
    // The title passed through the host's DecodeTitle before reaching the proxy.
    EXPECT_EQ(proxy.title, "<Notepad>");
    EXPECT_TRUE(proxy.hadIcon);
    EXPECT_EQ(w->ClientHandle, proxy.handle);
    EXPECT_TRUE(w->TopWindow);
    EXPECT_EQ(w->RegionSize, m.region.size());
    ASSERT_EQ(desktop.regions.size(), 1u);
    // The window's rectangle cut by its region, in main-form coordinates.
    EXPECT_EQ(desktop.regions[0], (std::vector<SmlRect>{kPixel, {100, 50, 400, 70}, {110, 70, 390, 350}}));

    // Destroyed: the proxy goes and the form shrinks to the single pixel.
    m = Msg{};
    m.flags = 0x0010;
    Receive(m);
    EXPECT_EQ(sml.List().Count(), 0);
    // Still readable after the free, because the state lives in the desktop's map.
    EXPECT_TRUE(proxy.freed);
    EXPECT_EQ(desktop.regions.back(), std::vector<SmlRect>{kPixel});
}

TEST_F(MsgSmlTest, WhichWindowsGetAProxyAndCountForTheRegion) {
    Msg popup;
    popup.handle = 11;
    popup.style = 0x94800000;
    popup.rect = {10, 10, 60, 90};
    Receive(popup);
    Msg parked;
    parked.handle = 12;
    // Handle 12 gets a proxy, but its rectangle does not appear in the region below.
    parked.rect = {-32000, -32000, -31840, -31972};
    Receive(parked);
    Msg child;
    child.handle = 13;
    child.top = 0;
    child.flags = 0x0004;
    child.rect = {500, 500, 520, 530};
    Receive(child);
    Msg noHandle;
    noHandle.handle = 0;
    noHandle.flags = 0x0008;
    noHandle.rect = {0, 600, 5, 605};
    Receive(noHandle);

    EXPECT_EQ(sml.List().Count(), 4);
    EXPECT_EQ(desktop.proxies.count(11), 0u);
    EXPECT_EQ(desktop.proxies.count(13), 0u);
    EXPECT_EQ(desktop.proxies.count(0), 0u);
    ASSERT_EQ(desktop.proxies.count(12), 1u);
    // The region lists windows 11, 13 and 0 in the order they arrived, after the pixel; the popup
    // style, top 0 and handle 0 each mean no proxy.
    EXPECT_EQ(desktop.regions.back(),
              (std::vector<SmlRect>{kPixel, {10, 10, 60, 90}, {500, 500, 520, 530}, {0, 600, 5, 605}}));

    // A class or window the system refuses leaves the entry without button.
    desktop.refuseWindows = true;
    Msg refused;
    refused.handle = 14;
    Receive(refused);
    ASSERT_NE(Entry(14), nullptr);
    // The entry stays in the list with ClientHandle 0.
    EXPECT_EQ(Entry(14)->ClientHandle, 0);
}

TEST_F(MsgSmlTest, AServerCannotMakeTheClientHoldWithoutBound) {
    // Windows beyond the bound are not taken.
    for (std::size_t i = 1; i <= kSmlMaxWindows + 5; ++i) {
        Msg m;
        m.handle = static_cast<std::int64_t>(i);
        m.top = 0;  // no proxy: only the list's bound is at stake
        m.flags = 0x0004;
        m.rect = {0, 0, 10, 10};
        Receive(m);
    }
    EXPECT_EQ(static_cast<std::size_t>(sml.List().Count()), kSmlMaxWindows);
}

TEST_F(MsgSmlTest, ARegionTooRichForTheBoundShowsTheWholeRectangle) {
    std::vector<SmlRect> parts;
    // Exactly kSmlMaxClipRects one-pixel rectangles, in rows of 100, are already enough to fall
    // back to the whole window rectangle.
    for (int i = 0; i < static_cast<int>(kSmlMaxClipRects); ++i) parts.push_back({i % 100, i / 100, i % 100 + 1, i / 100 + 1});
    Msg rich;
    rich.region = RegionBlock(parts);
    Receive(rich);
    EXPECT_EQ(desktop.regions.back(), (std::vector<SmlRect>{kPixel, {100, 50, 400, 350}}));
}

TEST_F(MsgSmlTest, FlagsOneIsATitleChangeOnlyForTopLevelWindows) {
    Msg m;
    m.flags = 0x0001;
    m.top = 0;
    m.handle = 21;
    Receive(m);
    // Added, but the region is not rebuilt for exactly 0x0001.
    EXPECT_NE(Entry(21), nullptr);
    EXPECT_TRUE(desktop.regions.empty());

    Msg top;
    top.handle = 22;
    top.flags = 0x0004;
    Receive(top);
    ASSERT_EQ(desktop.regions.size(), 1u);
    Msg retitle;
    retitle.handle = 22;
    retitle.flags = 0x0001;
    retitle.title = "Other";
    // The rectangle of a title-only message is ignored: Right stays at 400 and the region is not
    // rebuilt.
    retitle.rect = {0, 0, 999, 999};
    Receive(retitle);
    EXPECT_EQ(desktop.proxies.at(22).title, "<Other>");
    EXPECT_EQ(Entry(22)->Right, 400);
    EXPECT_EQ(desktop.regions.size(), 1u);

    // Unknown window: nothing at all.
    retitle.handle = 23;
    Receive(retitle);
    EXPECT_EQ(Entry(23), nullptr);

    // The local user closed the proxy: the title has nowhere to go.
    desktop.proxies.at(22).exists = false;
    retitle.handle = 22;
    retitle.title = "Third";
    Receive(retitle);
    EXPECT_EQ(desktop.proxies.at(22).title, "<Other>");
}

TEST_F(MsgSmlTest, UpdatesShowHideActivateAndMinimise) {
    Msg m;
    m.handle = 31;
    // Creation with this flag shows the proxy.
    m.flags = 0x0001 | 0x0040;
    m.region = RegionBlock({{0, 0, 10, 10}});
    Receive(m);
    FakeProxyState& proxy = desktop.proxies.at(31);
    EXPECT_TRUE(proxy.visible);
    ASSERT_TRUE(Entry(31)->Region);
    // The region's {0,0,10,10} is moved by the window's (100,50).
    EXPECT_EQ(Entry(31)->Region->rects, (std::vector<SmlRect>{{100, 50, 110, 60}}));

    // An update moves the window, drops its region and retitles the proxy;
    // the first icon stays.
    Msg moved;
    moved.handle = 31;
    moved.flags = 0x0002 | 0x0008;
    moved.title = "Moved";
    moved.rect = {200, 100, 260, 180};
    moved.icon = IconFileBytes(32, 32);
    Receive(moved);
    EXPECT_EQ(sml.List().Count(), 1);
    EXPECT_FALSE(Entry(31)->Region);
    EXPECT_EQ(Entry(31)->Left, 200);
    EXPECT_EQ(proxy.title, "<Moved>");
    // The first message carried no icon, and the update's icon is not applied, so the proxy still
    // has no icon.
    EXPECT_FALSE(proxy.hadIcon);
    EXPECT_EQ(desktop.regions.back(), (std::vector<SmlRect>{kPixel, {200, 100, 260, 180}}));

    Msg hide;
    hide.handle = 31;
    hide.flags = 0x0080;
    hide.rect = {1, 2, 3, 4};
    // A hide still stores the rectangle, so Right becomes 3.
    Receive(hide);
    EXPECT_FALSE(proxy.visible);
    EXPECT_EQ(Entry(31)->Right, 3);

    Msg activate;
    activate.handle = 31;
    activate.flags = 0x0020;
    Receive(activate);
    EXPECT_EQ(desktop.foregrounds, 1);
    proxy.active = true;
    // The main form is forced to the foreground only while the proxy is not active, so the count
    // stays at 1.
    Receive(activate);
    EXPECT_EQ(desktop.foregrounds, 1);

    Msg minimise;
    minimise.handle = 31;
    minimise.flags = 0x0400;
    minimise.rect = {-32000, -32000, -31840, -31972};
    // The minimised rectangle is stored, activation moves to the window above once, and the region
    // falls back to the pixel alone.
    Receive(minimise);
    EXPECT_EQ(proxy.activatedAbove, 1);
    EXPECT_EQ(Entry(31)->Left, -32000);
    EXPECT_EQ(desktop.regions.back(), std::vector<SmlRect>{kPixel});

    // Nothing happens for windows that are not in the list.
    for (std::uint16_t flags : {0x0010, 0x0020, 0x0040, 0x0080, 0x0400}) {
        Msg other;
        other.handle = 99;
        other.flags = flags;
        Receive(other);
    }
    EXPECT_EQ(sml.List().Count(), 1);
    EXPECT_EQ(desktop.foregrounds, 1);
}

// Icon bytes the checker took but the platform's loader refuses cost the
// picture only, as a refused icon does: the window still comes.
TEST_F(MsgSmlTest, AnIconTheLoaderRefusesCostsOnlyTheIcon) {
    // The checker accepts the bytes and the loader then throws.
    desktop.iconFails = true;
    Msg m;
    m.icon = IconFileBytes(32, 32);
    m.region = RegionBlock({{0, 0, 50, 50}});
    Receive(m);
    EXPECT_EQ(desktop.iconsLoaded, 1);
    const TClientSMLWindow* entry = Entry(m.handle);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->Region);
    ASSERT_EQ(desktop.proxies.count(m.handle), 1u);
    EXPECT_EQ(desktop.proxies.at(m.handle).title, "<Notepad>");
    EXPECT_FALSE(desktop.proxies.at(m.handle).hadIcon);
    EXPECT_EQ(desktop.regions.size(), 1u);
    // The exception's own text is logged after the seamless prefix.
    EXPECT_NE(DebugLogRedirect::Contents().find(std::string(DebugExceptionText::kSeamlessMessage) + "unreadable icon"),
              std::string::npos);
}

// ---- commands back to the shell ----

TEST(SmlClientRecord, CommandsAreByteExact) {
    // Expected bytes are hex in the field order the struct comment gives; every case uses server
    // handle 655794, so only the command and data fields change.
    struct Case {
        std::uint16_t command;
        std::uint64_t data;
        const char* hex;  // signature, ServerHandle, Command, Data
    } cases[] = {
        {kSmlCmdClose, 0, "3fee03" "b2010a0000000000" "0020" "0000000000000000"},
        {kSmlCmdActivate, 0x00010002, "3fee03" "b2010a0000000000" "0010" "0200010000000000"},
        {kSmlCmdDeactivate, SmlPointData(-5, 700), "3fee03" "b2010a0000000000" "0002" "fbffbc0200000000"},
        {kSmlCmdSystemMenu, SmlPointData(1024, 0), "3fee03" "b2010a0000000000" "0001" "0004000000000000"},
        {kSmlCmdWorkArea, SmlRectData(0, -1, 1280, 740), "3fee03" "b2010a0000000000" "0004" "0000ffff0005e402"},
    };
    // The command is streamed so that a failure names the case.
    for (const Case& c : cases) EXPECT_EQ(SmlClientRecordBytes(655794, c.command, c.data), HexToStr(c.hex)) << c.command;
}

TEST_F(MsgSmlTest, CommandsGoOnlyForLiveProxiesAndAFailureDropsTheEntry) {
    Receive(Msg{});
    const std::int64_t client = Entry(655794)->ClientHandle;
    // 0 means the command was sent to the host.
    ASSERT_EQ(sml.SendCommand(client, kSmlCmdClose, 0), 0);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(RecordOf(host.sent[0]), SmlClientRecordBytes(655794, kSmlCmdClose, 0));

    // -1 for a client handle that matches no entry, and again below for a proxy that no longer
    // exists; neither sends anything.
    EXPECT_EQ(sml.SendCommand(client + 1, kSmlCmdClose, 0), -1);
    desktop.proxies.at(655794).exists = false;
    EXPECT_EQ(sml.SendCommand(client, kSmlCmdClose, 0), -1);
    EXPECT_EQ(host.sent.size(), 1u);
    // Closing the proxy locally does not end the entry.
    EXPECT_EQ(sml.List().Count(), 1);

    desktop.proxies.at(655794).exists = true;
    host.sendThrows = true;
    // -2 when the host's send throws; dropping the entry is deferred.
    EXPECT_EQ(sml.SendCommand(client, kSmlCmdActivate, 1), -2);
    // Not inside the proxy's own handler: only once that has returned.
    EXPECT_EQ(sml.List().Count(), 1);
    // Only the deferred work removes the entry and frees its proxy.
    desktop.RunDeferred();
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_TRUE(desktop.proxies.at(655794).freed);
}

TEST_F(MsgSmlTest, LogWritesHandlesInCapitalHexWithAllTheirBits) {
    // Only the Sml category, the one these lines are written under.
    DebugFlags[static_cast<int>(DebugCategory::Sml)] = true;
    Msg small;
    small.handle = 0x1A;
    Receive(small);
    Msg negative;
    negative.handle = -2;
    // Bottom 56789 - 65536 is -8747, the value read back from the 16-bit field, and handle -2 is
    // logged with all 16 hex digits.
    negative.rect = {-5, 7, 1234, 56789 - 65536};
    Receive(negative);
    Msg activated = small;
    activated.flags = 0x0020;
    Receive(activated);
    const std::string log = DebugLogRedirect::Contents();
    for (const char* line : {"Handle:0x001A left=0100 top=0050 right=0400 bottom=0350\r\n",
                             "Handle:0xFFFFFFFFFFFFFFFE left=-0005 top=0007 right=1234 bottom=-8747\r\n",
                             "Clip...Handle:0x001A left=0100 top=0050 right=0400 bottom=0350\r\n",
                             "ServerHandle=0x001A,ClientHanlde=0x1001A\r\n",
                             "-Client Recv MSG ClientHandle=1001A\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(MsgSmlTest, DiagnosticViewListsEveryEntry) {
    Msg a;
    a.handle = 0x1122334455;
    a.rect = {-1, -2, 3, 4};
    Receive(a);
    Msg b;
    b.handle = 7;
    b.top = 0;
    Receive(b);
    // The views follow list order: entry a first, then b.
    const std::vector<SeamlessWindowView>& views = sml.WindowViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].serverHandle, 0x1122334455);
    EXPECT_EQ(views[0].clientHandle, static_cast<std::uintptr_t>(Entry(0x1122334455)->ClientHandle));
    EXPECT_TRUE(views[0].topWindow);
    EXPECT_EQ(views[0].left, -1);
    EXPECT_EQ(views[0].bottom, 4);
    EXPECT_EQ(views[1].serverHandle, 7);
    // Window b has top 0, so it has no proxy and its client handle is 0.
    EXPECT_EQ(views[1].clientHandle, 0u);
    EXPECT_FALSE(views[1].topWindow);
}

TEST_F(MsgSmlTest, DestructionFreesEveryProxy) {
    Receive(Msg{});
    Msg other;
    other.handle = 5;
    Receive(other);
    {
        // A second TMsgSml sharing the same fakes; leaving the scope destroys it.
        TMsgSml second{host, desktop};
        Msg m;
        m.handle = 77;
        second.OnRecvbuffer(Text(m));
        ASSERT_EQ(desktop.proxies.count(77), 1u);
    }
    EXPECT_TRUE(desktop.proxies.at(77).freed);
    // Only the proxies owned by the destroyed instance are freed; those of the first instance
    // remain.
    EXPECT_FALSE(desktop.proxies.at(5).freed);
}

}  // namespace
