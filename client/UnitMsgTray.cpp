/*
 * Turns shell records into changes to the local notification-area icons, and local mouse events
 * into client records. OnRecvbuffer decodes and parses a record, then ProcessTrayMsg uses Find to
 * create, update or delete an entry in icons_. Mouse handlers go through OnMouse, which finds the
 * entry by its icon's notification window, builds a record and sends it with SendTrayBuffer. The
 * list hands every removed icon back to platform_, so the platform must outlive the list.
 */
#include "UnitMsgTray.h"

#include <cstring>
#include <exception>
#include <utility>

#include "DebugLog.h"
#include "RemoteIcon.h"

std::optional<TrayServerMessage> ParseTrayServerRecord(std::string_view bytes) {
    TTrayServerRecord header;
    // The header is copied out before it is read. Example: IconSize 300 requires exactly 86 + 300
    // = 386 bytes, and one byte more or less drops the whole message.
    if (bytes.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.Signature, kTraySignature, sizeof kTraySignature) != 0) return std::nullopt;
    const std::size_t iconSize = header.IconSize;
    if (bytes.size() != sizeof header + iconSize) return std::nullopt;
    const std::string_view icon = bytes.substr(sizeof header);
    // Empty icon bytes are not refused: they mean no picture, and ProcessTrayMsg then keeps the
    // icon's current one.
    const bool iconRefused = !icon.empty() && !IsValidRemoteIcon(icon);

    TrayServerMessage message;
    message.OwnerWindow = header.OwnerWindow;
    message.Operation = header.Operation;
    message.IconID = header.IconID;
    message.MatchKey = header.MatchKey;
    message.Tip = std::string(RecordText(header.Tip, sizeof header.Tip));
    message.IconRefused = iconRefused;
    if (!iconRefused) message.Icon = std::string(icon);
    return message;
}

std::uint32_t TrayMouseMessage(TrayMouseEvent event, TrayMouseButton button) {
    // Both tables are indexed in the enum order Left, Right, Middle, so `button` must be one of
    // those three.
    constexpr std::uint32_t kDown[] = {0x201, 0x204, 0x207};
    constexpr std::uint32_t kUp[] = {0x202, 0x205, 0x208};
    switch (event) {
    case TrayMouseEvent::Click:
        return 0x201;
    case TrayMouseEvent::DoubleClick:
        return 0x203;
    case TrayMouseEvent::ButtonDown:
        return kDown[static_cast<int>(button)];
    case TrayMouseEvent::ButtonUp:
    // Any other event value is treated as a button release.
    default:
        return kUp[static_cast<int>(button)];
    }
}

TTrayClientRecord MakeTrayClientRecord(std::uint32_t ownerWindow, std::uint32_t iconId, std::uint32_t mouseMessage,
                                       ScreenPoint cursor) {
    TTrayClientRecord record;
    // Zeroing first leaves the reserved bytes defined in all 25 bytes that are sent.
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.Signature, kTraySignature, sizeof kTraySignature);
    record.OwnerWindow = ownerWindow;
    record.IconID = iconId;
    record.MouseMessage = mouseMessage;
    record.CursorPos = static_cast<std::uint32_t>(PackInt16Pair(cursor.x, cursor.y));
    return record;
}

// --- TClientTrayIconList ------------------------------------------------------

int TClientTrayIconList::Add(TClientTrayIcon entry) {
    entries_.push_back(std::move(entry));
    // Entries are only appended, so a new entry's index is always the last one.
    return Count() - 1;
}

bool TClientTrayIconList::Delete(int index) {
    if (index < 0 || index >= Count()) return false;
    // The icon is taken out of the entry before erase, which would otherwise destroy it without a
    // release.
    std::unique_ptr<TrayIconComponent> icon = std::move(entries_[static_cast<std::size_t>(index)].Icon);
    entries_.erase(entries_.begin() + index);
    // Out of the list first: the platform may run handlers that look it up.
    if (icon) platform_.ReleaseTrayIcon(std::move(icon));
    return true;
}

void TClientTrayIconList::Clear() {
    // Deleting from the end keeps the remaining indexes valid, and each icon is still released
    // through Delete.
    for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

TClientTrayIcon* TClientTrayIconList::Get(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    return &entries_[static_cast<std::size_t>(index)];
}

int TClientTrayIconList::IndexOfIcon(std::uintptr_t notifyWindow) const {
    // Icons without a notification window report 0, so they never match.
    if (notifyWindow == 0) return -1;
    for (int i = 0; i < Count(); ++i) {
        const TClientTrayIcon& entry = entries_[static_cast<std::size_t>(i)];
        if (entry.Icon && entry.Icon->NotifyWindow() == notifyWindow) return i;
    }
    return -1;
}

int TClientTrayIconList::Find(std::uint32_t ownerWindow, std::uint32_t iconId, std::uint16_t matchKey) const {
    for (int i = 0; i < Count(); ++i) {
        const TClientTrayIcon& entry = entries_[static_cast<std::size_t>(i)];
        if (entry.OwnerWindow != ownerWindow) continue;
        // Example for owner 5 holding an entry with ID 0x500 and key 7: ID 0x10 matches it
        // whatever the key, ID 0x600 with key 7 matches it by key, and key 0 matches it by itself;
        // the earliest such entry wins.
        if (entry.IconID == iconId || iconId < kTrayAnyIconIdBelow || entry.MatchKey == matchKey || matchKey == 0)
            return i;
    }
    return -1;
}

// --- TMsgTray -----------------------------------------------------------------

TMsgTray::TMsgTray(TMsgBase::Host& host, std::unique_ptr<TrayPlatform> platform)
    : TMsgBase(host, std::string(kChannelCsml), std::string(kTagTray)), platform_(std::move(platform)),
      icons_(*platform_) {}

// The list also clears itself when destroyed, so it is already empty by then.
TMsgTray::~TMsgTray() { icons_.Clear(); }

void TMsgTray::OnRecvbuffer(std::string_view text) {
    try {
        const std::optional<TrayServerMessage> message = ParseTrayServerRecord(DecodeChannelMessage(text));
        // Short or inconsistent messages are not the shell's: dropped without a trace.
        if (!message) return;
        // A picture that cannot be read must not cost the icon's tip and entry.
        if (message->IconRefused) WriteExceptionLog(DebugExceptionText::kTrayMessage, "the icon cannot be loaded");
        ProcessTrayMsg(*message);
    } catch (const std::exception& e) {
        WriteExceptionLog(DebugExceptionText::kTrayMessage, e.what());
    } catch (...) {
        WriteExceptionLog(DebugExceptionText::kTrayMessage, "unknown error");
    }
}

void TMsgTray::ProcessTrayMsg(const TrayServerMessage& message) {
    // The lookup happens once, before the switch. An Add that matches an entry acts as a Modify,
    // and a Modify with no match creates an entry.
    const int index = icons_.Find(message.OwnerWindow, message.IconID, message.MatchKey);
    switch (static_cast<TrayOperation>(message.Operation)) {
    case TrayOperation::Add:
    case TrayOperation::Modify:
        if (index >= 0) {
            TrayIconComponent& icon = *icons_.Get(index)->Icon;
            // A message without a picture changes only the tip, and the icon keeps its picture and
            // active state.
            if (!message.Icon.empty()) {
                icon.SetIcon(message.Icon);
                icon.SetActive(true);
            }
            icon.SetHint(message.Tip);
        } else if (static_cast<std::size_t>(icons_.Count()) < kTrayMaxIcons) {
            TClientTrayIcon entry;
            entry.OwnerWindow = message.OwnerWindow;
            entry.IconID = message.IconID;
            entry.MatchKey = message.MatchKey;
            // If CreateTrayIcon throws, no entry exists yet and the error reaches OnRecvbuffer's
            // handlers.
            entry.Icon = platform_->CreateTrayIcon(*this);
            try {
                entry.Icon->SetHint(message.Tip);
                if (!message.Icon.empty()) {
                    entry.Icon->SetIcon(message.Icon);
                    entry.Icon->SetActive(true);
                }
            } catch (...) {
                // An icon that failed setup leaves the notification area before the error is
                // logged.
                platform_->ReleaseTrayIcon(std::move(entry.Icon));
                throw;
            }
            // Only fully set-up icons enter the list.
            icons_.Add(std::move(entry));
        }
        break;
    case TrayOperation::Delete:
        if (index >= 0) icons_.Delete(index);
        break;
    default:
        break;
    }
}

void TMsgTray::TrayIconClick(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor) {
    OnMouse(sender, TrayMouseEvent::Click, button, cursor);
}

void TMsgTray::TrayIconDblClick(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor) {
    OnMouse(sender, TrayMouseEvent::DoubleClick, button, cursor);
}

void TMsgTray::TrayIconMouseDown(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor) {
    OnMouse(sender, TrayMouseEvent::ButtonDown, button, cursor);
}

void TMsgTray::TrayIconMouseUp(const TrayIconComponent& sender, TrayMouseButton button, ScreenPoint cursor) {
    OnMouse(sender, TrayMouseEvent::ButtonUp, button, cursor);
}

void TMsgTray::OnMouse(const TrayIconComponent& sender, TrayMouseEvent event, TrayMouseButton button,
                       ScreenPoint cursor) {
    // The sender is identified by its notification window, not its address. Get(-1) yields null,
    // so events from unlisted icons are dropped.
    const int index = icons_.IndexOfIcon(sender.NotifyWindow());
    const TClientTrayIcon* entry = icons_.Get(index);
    if (!entry) return;
    TTrayClientRecord record;
    FillTrayBuffer(record, *entry, TrayMouseMessage(event, button), cursor);
    try {
        platform_->ActivateDesktop();
    } catch (...) {
        // Only a courtesy to the remote menu: the click still goes out.
    }
    SendTrayBuffer(record);
}

void TMsgTray::FillTrayBuffer(TTrayClientRecord& record, const TClientTrayIcon& entry, std::uint32_t mouseMessage,
                              ScreenPoint cursor) {
    // The record is overwritten whole, so its earlier content does not matter.
    record = MakeTrayClientRecord(entry.OwnerWindow, entry.IconID, mouseMessage, cursor);
}

int TMsgTray::SendTrayBuffer(const TTrayClientRecord& record) {
    try {
        return SendRecord(record);
    } catch (...) {
        // An owner whose clicks cannot be delivered keeps no icon here.
        const std::uint32_t owner = record.OwnerWindow;
        for (int i = 0; i < icons_.Count(); ++i) {
            // Only the first icon of the owner goes. The break is also needed because Delete
            // shifts later indexes.
            if (icons_.Get(i)->OwnerWindow == owner) {
                icons_.Delete(i);
                break;
            }
        }
    }
    // Reached only when SendRecord threw.
    return -2;
}
