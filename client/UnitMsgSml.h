// Seamless windows: in the seamless display mode the main form shows the
// whole remote desktop but only where the remote application's windows are.
// The server-side shell reports every remote window on "CSML" ("P+4D"); this
// unit keeps the list of them, clips the main form to their union, and gives
// each top-level one an invisible local proxy window whose taskbar button
// carries the remote title and icon. What the user does with that button
// goes back to the shell as short command records.
//
// Everything in a server message is remote input: it is accepted only when
// its size, its icon and its region block are consistent with each other.
#pragma once

#include "UnitFormTest.h"
#include "UnitMsgBase.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

static_assert(std::endian::native == std::endian::little, "the records are read and written in place");

inline constexpr std::uint8_t kSmlSignature[3] = {0x3F, 0xEE, 0x03};

// Flags of a server message.
inline constexpr std::uint16_t kSmlChanged = 0x000F;  // any of the four: add or update
inline constexpr std::uint16_t kSmlTitleOrCreate = 0x0001;
inline constexpr std::uint16_t kSmlIconChanged = 0x0002;
inline constexpr std::uint16_t kSmlDestroyed = 0x0010;
inline constexpr std::uint16_t kSmlActivated = 0x0020;
inline constexpr std::uint16_t kSmlShown = 0x0040;
inline constexpr std::uint16_t kSmlHidden = 0x0080;
inline constexpr std::uint16_t kSmlMinimised = 0x0400;

// Commands back to the shell.
inline constexpr std::uint16_t kSmlCmdSystemMenu = 0x0100;
inline constexpr std::uint16_t kSmlCmdDeactivate = 0x0200;
inline constexpr std::uint16_t kSmlCmdWorkArea = 0x0400;
inline constexpr std::uint16_t kSmlCmdActivate = 0x1000;
inline constexpr std::uint16_t kSmlCmdClose = 0x2000;

// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER: a popup menu, which
// never gets a taskbar button.
inline constexpr std::uint32_t kSmlPopupMenuStyle = 0x94800000;

#pragma pack(push, 1)
// Shell to KelClient: this header, then IconSize bytes of icon file, then
// RegionSize bytes of RGNDATA block.
struct TSmlServerRecord {
    std::uint8_t Signature[3];
    std::int64_t ServerHandle;
    char Title[201];  // up to the first zero byte, or all of it
    std::uint16_t Flags;
    std::uint8_t TopWindow;
    std::uint32_t IconSize;
    std::uint32_t RegionSize;
    std::uint32_t Style;
    std::int16_t Left;
    std::int16_t Top;
    std::int16_t Right;
    std::int16_t Bottom;
};
// KelClient to shell.
struct TSmlClientRecord {
    std::uint8_t Signature[3];
    std::int64_t ServerHandle;
    std::uint16_t Command;
    std::uint8_t Data[8];
};
#pragma pack(pop)

static_assert(sizeof(TSmlServerRecord) == 235);
static_assert(offsetof(TSmlServerRecord, Flags) == 212 && offsetof(TSmlServerRecord, IconSize) == 215);
static_assert(offsetof(TSmlServerRecord, Style) == 223 && offsetof(TSmlServerRecord, Left) == 227);
static_assert(sizeof(TSmlClientRecord) == 21);
static_assert(offsetof(TSmlClientRecord, Command) == 11 && offsetof(TSmlClientRecord, Data) == 13);

inline constexpr std::size_t kSmlHeaderSize = sizeof(TSmlServerRecord);
// RGNDATAHEADER: dwSize, iType, nCount, nRgnSize, rcBound.
inline constexpr std::size_t kSmlRegionHeaderSize = 32;
inline constexpr std::uint32_t kSmlRegionRectangles = 1;  // RDH_RECTANGLES

// Bounds on what a server can make this client hold: every window costs
// desktop-wide handles, and every rectangle a region operation per message.
// Far above what real applications show.
inline constexpr std::size_t kSmlMaxWindows = 1024;
inline constexpr std::size_t kSmlMaxClipRects = 8192;

struct SmlRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const SmlRect&) const = default;
};

// A window's shape: its rectangles already in the main form's coordinates.
// The bounding rectangle is kept as the shell sent it.
struct SmlRegion {
    SmlRect bound;
    std::vector<SmlRect> rects;
    bool operator==(const SmlRegion&) const = default;
};

// One accepted server message, viewing the decoded bytes.
struct SmlServerMessage {
    TSmlServerRecord header{};
    std::string_view icon;            // empty: no icon
    bool iconRefused = false;         // icon bytes came, but no sound icon file
    std::optional<SmlRegion> region;  // none: a plain rectangle
};

// False when the bytes are not one consistent message: shorter than the
// header, another signature, a length other than header + IconSize +
// RegionSize, or a region block whose header or rectangles do not fit its
// size. Icon bytes that are not a sound icon file cost only the icon
// (iconRefused). `bytes` must outlive `out`.
bool ParseSmlServerMessage(std::string_view bytes, SmlServerMessage& out);

// The region block's rectangles moved by (dx, dy); none when the block is
// inconsistent. Coordinates that would leave the 32-bit range stop at its end.
std::optional<SmlRegion> ParseSmlRegionBlock(std::string_view block, int dx, int dy);

// The 21 bytes of a command.
std::string SmlClientRecordBytes(std::int64_t serverHandle, std::uint16_t command, std::uint64_t data);
// Command data: a screen point (x low, y high 16 bits) or the work area (four
// 16-bit values).
std::uint64_t SmlPointData(int x, int y);
std::uint64_t SmlRectData(int left, int top, int right, int bottom);

// The rectangles whose union is the main form's region: the pixel at (0, 0),
// then each window's rectangle, cut by its region when it has one; windows
// parked entirely at negative coordinates do not count.
struct TClientSMLWindow;
std::vector<SmlRect> SmlClipRects(const std::vector<TClientSMLWindow>& windows);

// A remote window's local proxy: the window, its class and its taskbar icon.
// Dropping the object destroys all three.
class SmlProxyWindow {
public:
    virtual ~SmlProxyWindow() = default;
    virtual std::int64_t Handle() const = 0;
    // False once the window is gone (the user closed it locally).
    virtual bool Exists() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void Show(bool show) = 0;
    virtual bool IsActive() const = 0;
    // Gives the foreground to the window right above the proxy in the Z order.
    virtual void ActivateWindowAbove() = 0;
};

// The local window system as the seamless list needs it. Win32: created by
// TMsgSml itself; tests give their own.
class SmlDesktop {
public:
    virtual ~SmlDesktop() = default;
    // A loaded remote icon (bytes already checked); throws when the platform
    // cannot read it, and the window then comes without it.
    virtual std::shared_ptr<void> LoadRemoteIcon(std::string_view iconBytes) = 0;
    // Null when the class cannot be registered or the window not created.
    virtual std::unique_ptr<SmlProxyWindow> CreateProxyWindow(std::int64_t serverHandle, const std::string& title,
                                                              const std::shared_ptr<void>& remoteIcon) = 0;
    virtual void ForceMainForeground() = 0;
    virtual void SetMainRegion(const std::vector<SmlRect>& rects) = 0;
    // Frees a proxy; never while a proxy window's own procedure is running.
    virtual void Dispose(std::unique_ptr<SmlProxyWindow> proxy) = 0;
    // Runs `fn` once no proxy window's procedure is running any more.
    virtual void Defer(std::function<void()> fn) = 0;
};

// One known remote window.
struct TClientSMLWindow {
    std::int64_t ServerHandle = 0;
    std::int64_t ClientHandle = 0;  // the proxy window, 0 without one
    bool TopWindow = false;
    std::uint32_t RegionSize = 0;
    std::optional<SmlRegion> Region;
    std::int16_t Left = 0;
    std::int16_t Top = 0;
    std::int16_t Right = 0;
    std::int16_t Bottom = 0;
    std::unique_ptr<SmlProxyWindow> Proxy;  // with its icon
};

// The known remote windows in the order they came.
class TClientSMLWindowList {
public:
    using Disposer = std::function<void(std::unique_ptr<SmlProxyWindow>)>;
    explicit TClientSMLWindowList(Disposer disposer);
    ~TClientSMLWindowList();
    TClientSMLWindowList(const TClientSMLWindowList&) = delete;
    TClientSMLWindowList& operator=(const TClientSMLWindowList&) = delete;

    int Add(TClientSMLWindow entry);
    // Frees the entry with its proxy window; false outside the list.
    bool Delete(int index);
    // Last to first.
    void Clear();
    int IndexOfServer(std::int64_t serverHandle) const;
    int IndexOfClient(std::int64_t clientHandle) const;
    // Null outside 0 .. Count - 1; changed in place.
    TClientSMLWindow* Get(int index);
    const TClientSMLWindow* Get(int index) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::vector<TClientSMLWindow>& Entries() const { return entries_; }

private:
    std::vector<TClientSMLWindow> entries_;
    Disposer disposer_;
};

class TMsgSml : public TMsgBase {
public:
    class Host : public TMsgBase::Host {
    public:
        // The remote title in the local code page (the connection's code
        // conversion mode).
        virtual std::string DecodeTitle(std::string_view serverTitle) = 0;
#ifdef _WIN32
        // The main form, which the union region clips and which takes the
        // foreground for the remote windows.
        virtual HWND MainWindow() const = 0;
#endif
    };

    TMsgSml(Host& host, SmlDesktop& desktop);
#ifdef _WIN32
    // With the local desktop; one such object per process.
    explicit TMsgSml(Host& host);
    // Copies the badge drawn over every taskbar icon.
    void SetOverlayIcon(HICON icon);
    // The proxy windows' procedure, forwarded by their class.
    LRESULT DummyWindowCallbackProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
#endif
    ~TMsgSml() override;

    void OnRecvbuffer(std::string_view text) override;
    // Applies one accepted message; `icon` is the loaded remote icon, if any.
    void ProcessServerMsg(const SmlServerMessage& message, const std::shared_ptr<void>& icon);
    // Sets the main form's region to the union of the windows.
    void DoClip();

    // A command for the remote window of a proxy window: 0 sent, -1 nothing
    // to send (no entry for the window, or an empty text), -2 on an error,
    // after which the entry goes away.
    int SendCommand(std::int64_t clientHandle, std::uint16_t command, std::uint64_t data);
    int SendBufferToSvr(const TSmlClientRecord& record);
    static void InitClientBuffer(TSmlClientRecord& record);

    const TClientSMLWindowList& List() const { return list_; }
    // The diagnostic form's view of the list, rebuilt at each call.
    const std::vector<SeamlessWindowView>& WindowViews();

private:
    void ReplaceShape(TClientSMLWindow& entry, const SmlServerMessage& message);
    // The entry whose proxy window is `clientHandle` and still exists: a
    // handle of a window the user closed may since name another window.
    int IndexOfLiveClient(std::int64_t clientHandle) const;
    void DeleteLater(std::int64_t serverHandle);
    void ClearLater();
#ifdef _WIN32
    // From here on the proxy windows' messages reach nobody but the system.
    void UnbindProxyProcedure();
#endif

    Host& host_;
    std::unique_ptr<SmlDesktop> ownDesktop_;
#ifdef _WIN32
    class SmlLocalDesktop* localDesktop_ = nullptr;
#endif
    SmlDesktop& desktop_;
    TClientSMLWindowList list_;
    std::vector<SeamlessWindowView> views_;
    bool clipped_ = false;
    // Deferred work must not outlive the object.
    std::shared_ptr<TMsgSml*> self_;
};

#ifdef _WIN32
// Brings the window to the foreground even when another process holds it;
// true when it got there.
bool ForceForegroundWindow(HWND window);
#endif
