// Mirrored notification-area icons: the server-side shell reports each icon
// that a remote application puts into the remote notification area, and
// KelClient shows one local icon per remote one and sends the remote owner a
// mouse message when the user clicks it.
#pragma once

#include "UnitMsgBase.h"
#include "UnitMsgShell.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the records are read and written in place");

inline constexpr std::uint8_t kTraySignature[3] = {0x03, 0xEF, 0x01};

enum class TrayOperation : std::uint8_t { Add = 0, Modify = 1, Delete = 2 };

// An identifier below this matches any icon of its owner.
inline constexpr std::uint32_t kTrayAnyIconIdBelow = 0x400;
// Every icon costs a window and a place in the shell's notification area: a
// server gets no more than this, far above what a desktop shows.
inline constexpr std::size_t kTrayMaxIcons = 256;

#pragma pack(push, 1)
// Shell to KelClient: this header, then IconSize bytes of icon file.
struct TTrayServerRecord {
    std::uint8_t Signature[3];
    std::uint32_t OwnerWindow;
    std::uint8_t Operation;
    std::uint32_t IconID;
    std::uint16_t MatchKey;
    std::uint16_t Reserved1;
    char Tip[64];
    std::uint16_t IconSize;
    std::uint8_t Reserved2[4];
};
// KelClient to shell: a mouse event on a local icon.
struct TTrayClientRecord {
    std::uint8_t Signature[3];
    std::uint32_t OwnerWindow;
    std::uint32_t IconID;
    std::uint8_t Reserved[6];
    std::uint32_t MouseMessage;
    std::uint32_t CursorPos;  // x in the low, y in the high 16 bits
};
#pragma pack(pop)

static_assert(sizeof(TTrayServerRecord) == 86);
static_assert(offsetof(TTrayServerRecord, Tip) == 16 && offsetof(TTrayServerRecord, IconSize) == 80);
static_assert(sizeof(TTrayClientRecord) == 25);
static_assert(offsetof(TTrayClientRecord, MouseMessage) == 17 && offsetof(TTrayClientRecord, CursorPos) == 21);

// One accepted message from the shell.
struct TrayServerMessage {
    std::uint32_t OwnerWindow = 0;
    std::uint8_t Operation = 0;
    std::uint32_t IconID = 0;
    std::uint16_t MatchKey = 0;
    std::string Tip;   // up to its first NUL, as it came
    std::string Icon;  // icon-file bytes, already checked; empty: no icon
    bool IconRefused = false;  // icon bytes came, but no sound icon file
};

// The message in decoded bytes; none unless the length is exactly the header
// plus the icon size it announces and the signature is the tray's. Icon bytes
// that are not a sound icon file cost only the icon (IconRefused).
std::optional<TrayServerMessage> ParseTrayServerRecord(std::string_view bytes);

enum class TrayMouseEvent { Click, DoubleClick, ButtonDown, ButtonUp };
enum class TrayMouseButton { Left, Right, Middle };

// The remote mouse message for a local event: a click is a left press
// whatever the button, a double click a left double click.
std::uint32_t TrayMouseMessage(TrayMouseEvent event, TrayMouseButton button);

// The 25 bytes sent for one mouse event.
TTrayClientRecord MakeTrayClientRecord(std::uint32_t ownerWindow, std::uint32_t iconId, std::uint32_t mouseMessage,
                                       ScreenPoint cursor);

// One local notification-area icon.
class TrayIconComponent {
public:
    virtual ~TrayIconComponent() = default;
    // Takes a copy of the picture in checked icon-file bytes; throws when the
    // platform cannot read them.
    virtual void SetIcon(std::string_view iconBytes) = 0;
    virtual void SetHint(std::string_view tip) = 0;
    // As the notification area holds it.
    virtual std::string Hint() const = 0;
    // Shown while active (once it has a picture).
    virtual void SetActive(bool active) = 0;
    // The icon's own notification window: its identity; 0 when it has none.
    virtual std::uintptr_t NotifyWindow() const = 0;
};

class TMsgTray;

// What the tray messages need of the platform.
class TrayPlatform {
public:
    virtual ~TrayPlatform() = default;
    // A new inactive icon whose mouse events go to `events`' handlers.
    // Throws when the platform cannot make one.
    virtual std::unique_ptr<TrayIconComponent> CreateTrayIcon(TMsgTray& events) = 0;
    // Takes the icon out of the notification area at once and frees it once
    // none of its own handlers runs any more; its events reach nobody from now on.
    virtual void ReleaseTrayIcon(std::unique_ptr<TrayIconComponent> icon) = 0;
    // Makes the desktop the active and foreground window, so that the remote
    // menu that the click opens is not hidden behind a local window.
    virtual void ActivateDesktop() = 0;
};

// One remote icon and its local counterpart.
struct TClientTrayIcon {
    std::uint32_t OwnerWindow = 0;
    std::unique_ptr<TrayIconComponent> Icon;
    std::uint32_t IconID = 0;
    std::uint16_t MatchKey = 0;
};

// The local icons in the order they were made. Removing an entry takes its
// icon out of the notification area.
class TClientTrayIconList {
public:
    explicit TClientTrayIconList(TrayPlatform& platform) : platform_(platform) {}
    ~TClientTrayIconList() { Clear(); }
    TClientTrayIconList(const TClientTrayIconList&) = delete;
    TClientTrayIconList& operator=(const TClientTrayIconList&) = delete;

    int Add(TClientTrayIcon entry);
    // False outside the list.
    bool Delete(int index);
    void Clear();
    // Null outside the list.
    TClientTrayIcon* Get(int index);
    int Count() const { return static_cast<int>(entries_.size()); }
    // The entry whose icon has this notification window; -1 for none or 0.
    int IndexOfIcon(std::uintptr_t notifyWindow) const;
    // The first entry of `ownerWindow` that has the same identifier or the
    // same match key, or any when the identifier is below 0x400 or the match
    // key is 0; -1 when none.
    int Find(std::uint32_t ownerWindow, std::uint32_t iconId, std::uint16_t matchKey) const;

private:
    TrayPlatform& platform_;
    std::vector<TClientTrayIcon> entries_;
};

class TMsgTray : public TMsgBase {
public:
#ifdef _WIN32
    // The platform's own notification-area icons.
    explicit TMsgTray(TMsgBase::Host& host);
#endif
    TMsgTray(TMsgBase::Host& host, std::unique_ptr<TrayPlatform> platform);
    // Every local icon leaves the notification area.
    ~TMsgTray() override;

    void OnRecvbuffer(std::string_view text) override;
    void ProcessTrayMsg(const TrayServerMessage& message);

    // The local icons' mouse events.
    void TrayIconClick(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor);
    void TrayIconDblClick(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor);
    void TrayIconMouseDown(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor);
    void TrayIconMouseUp(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor);

    static void FillTrayBuffer(TTrayClientRecord& record, const TClientTrayIcon& entry, std::uint32_t mouseMessage,
                               ScreenPoint cursor);
    // 0 when sent, -1 when there was nothing to send, -2 after an error; an
    // error also removes the first icon of the record's owner.
    int SendTrayBuffer(const TTrayClientRecord& record);

    TClientTrayIconList& Icons() { return icons_; }

private:
    void OnMouse(const TrayIconComponent& sender, TrayMouseEvent event, TrayMouseButton button, ScreenPoint cursor);

    // Declared first: the list gives its icons back to the platform when it goes.
    std::unique_ptr<TrayPlatform> platform_;
    TClientTrayIconList icons_;
};
