/*
 * Turns the seamless channel's decoded bytes into checked messages, keeps the list of remote
 * windows they describe, and clips the main form to those windows' union after each message.
 * OnRecvbuffer decodes and parses; ParseSmlServerMessage refuses any message whose signature,
 * sizes or region block disagree, so ProcessServerMsg only sees consistent input. Proxy windows
 * are made and freed through SmlDesktop. Frees that could happen inside a proxy window's own
 * procedure go through Defer, guarded by self_ so that work queued before destruction does
 * nothing. Commands go back to the shell as 21-byte TSmlClientRecord records.
 */
#include "UnitMsgSml.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "DebugLog.h"
#include "RemoteIcon.h"
#include "UnitMsgShell.h"

namespace {

// The log's texts in code page 936, as the log is written.
#define KEL_SML_PREFIX "[\xCE\xDE\xB7\xEC\xB5\xA5\xD4\xAA-\xB4\xA6\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7\xCF\xFB\xCF\xA2]"
// "改变窗口标题："
constexpr std::string_view kLogTitleChange = KEL_SML_PREFIX "\xB8\xC4\xB1\xE4\xB4\xB0\xBF\xDA\xB1\xEA\xCC\xE2\xA3\xBA";
// "创建窗口,改变窗口位置"
constexpr std::string_view kLogAddOrUpdate =
    KEL_SML_PREFIX "\xB4\xB4\xBD\xA8\xB4\xB0\xBF\xDA,\xB8\xC4\xB1\xE4\xB4\xB0\xBF\xDA\xCE\xBB\xD6\xC3";
// "开始图标制作"
constexpr std::string_view kLogIconStart = KEL_SML_PREFIX "\xBF\xAA\xCA\xBC\xCD\xBC\xB1\xEA\xD6\xC6\xD7\xF7";
// "根据需要创建任务栏按钮"
constexpr std::string_view kLogBarButton =
    KEL_SML_PREFIX "\xB8\xF9\xBE\xDD\xD0\xE8\xD2\xAA\xB4\xB4\xBD\xA8\xC8\xCE\xCE\xF1\xC0\xB8\xB0\xB4\xC5\xA5";
// "新窗口处理完成"
constexpr std::string_view kLogNewDone = KEL_SML_PREFIX "\xD0\xC2\xB4\xB0\xBF\xDA\xB4\xA6\xC0\xED\xCD\xEA\xB3\xC9";
// "窗口位置大小改变时，设置任务栏标题"
constexpr std::string_view kLogUpdateTitle =
    KEL_SML_PREFIX "\xB4\xB0\xBF\xDA\xCE\xBB\xD6\xC3\xB4\xF3\xD0\xA1\xB8\xC4\xB1\xE4\xCA\xB1\xA3\xAC\xC9\xE8\xD6\xC3"
                   "\xC8\xCE\xCE\xF1\xC0\xB8\xB1\xEA\xCC\xE2";
// "销毁窗口"
constexpr std::string_view kLogDestroyed = KEL_SML_PREFIX "\xCF\xFA\xBB\xD9\xB4\xB0\xBF\xDA";
// "显示窗口"
constexpr std::string_view kLogShown = KEL_SML_PREFIX "\xCF\xD4\xCA\xBE\xB4\xB0\xBF\xDA";
// "隐藏窗口"
constexpr std::string_view kLogHidden = KEL_SML_PREFIX "\xD2\xFE\xB2\xD8\xB4\xB0\xBF\xDA";
// "窗口ICON改变了"
constexpr std::string_view kLogIconChanged = KEL_SML_PREFIX "\xB4\xB0\xBF\xDA" "ICON\xB8\xC4\xB1\xE4\xC1\xCB";
// "窗口激活"
constexpr std::string_view kLogActivated = KEL_SML_PREFIX "\xB4\xB0\xBF\xDA\xBC\xA4\xBB\xEE";
// "窗口最小化"
constexpr std::string_view kLogMinimised = KEL_SML_PREFIX "\xB4\xB0\xBF\xDA\xD7\xEE\xD0\xA1\xBB\xAF";
#undef KEL_SML_PREFIX

bool SmlLogOn() { return DebugOn(DebugCategory::Sml); }

// Drops the text when the Sml debug category is off; callers that build several lines check
// SmlLogOn once themselves instead.
void SmlLog(std::string_view text) {
    if (SmlLogOn()) WriteDebugLog(text);
}

// Handles in the log's hex: capitals, all 64 bits of a negative handle.
std::string HexText(std::int64_t value) {
    char text[40];
    std::snprintf(text, sizeof text, "%" PRIX64, static_cast<std::uint64_t>(value));
    return text;
}

// "0x%0.4x": at least four digits.
std::string HandleText(std::int64_t handle) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%.4" PRIX64, static_cast<std::uint64_t>(handle));
    return text;
}

// %.4d pads with zeros to at least four digits, after the minus sign for negative values, so
// left=-12 prints as left=-0012; the 160-byte buffer truncates rather than overflows.
std::string RectLine(std::string_view lead, std::int64_t handle, int left, int top, int right, int bottom) {
    char text[160];
    std::snprintf(text, sizeof text, "Handle:%s left=%.4d top=%.4d right=%.4d bottom=%.4d",
                  HandleText(handle).c_str(), left, top, right, bottom);
    return std::string(lead) + text;
}

// memcpy instead of a cast, because offsets in packed records and region blocks need not be
// aligned; the caller must make sure that offset plus 4 bytes lies inside `bytes`.
std::uint32_t U32At(std::string_view bytes, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

std::int32_t I32At(std::string_view bytes, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Adds in 64 bits and clamps, so a shift cannot overflow: 2147483600 moved by 100 gives
// 2147483647, and -2147483600 moved by -100 gives -2147483648.
std::int32_t Moved(std::int32_t value, int by) {
    const std::int64_t moved = static_cast<std::int64_t>(value) + by;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}

// Orders each pair so that a rectangle sent with left greater than right still covers the same
// area: {10, 5, 2, 8} becomes {2, 5, 10, 8}.
SmlRect Normalised(SmlRect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Zero width or height counts as empty, so a one-pixel-wide line {3, 3, 3, 9} adds nothing to the
// clip.
bool IsEmpty(const SmlRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Without overlap the result comes out inverted, e.g. {0,0,5,5} and {8,8,9,9} give {8,8,5,5},
// which IsEmpty then rejects.
SmlRect Intersection(const SmlRect& a, const SmlRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

}  // namespace

// Accepts only a header whose dwSize is 32 and whose type is RDH_RECTANGLES; the nRgnSize field is
// not read, and bytes after the last counted rectangle are ignored.
std::optional<SmlRegion> ParseSmlRegionBlock(std::string_view block, int dx, int dy) {
    if (block.size() < kSmlRegionHeaderSize) return std::nullopt;
    if (U32At(block, 0) != kSmlRegionHeaderSize || U32At(block, 4) != kSmlRegionRectangles) return std::nullopt;
    // The rectangles follow the header at 16 bytes each: an 80-byte block has room for (80 - 32) /
    // 16 = 3, so a count of 4 is refused below.
    const std::uint32_t count = U32At(block, 8);
    // Divided, not multiplied: a count near 2^28 must not wrap into a fit.
    if (count > (block.size() - kSmlRegionHeaderSize) / 16) return std::nullopt;
    SmlRegion region;
    // Only the rectangles are moved by (dx, dy); the bound keeps the shell's coordinates.
    region.bound = {I32At(block, 16), I32At(block, 20), I32At(block, 24), I32At(block, 28)};
    region.rects.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kSmlRegionHeaderSize + static_cast<std::size_t>(i) * 16;
        region.rects.push_back({Moved(I32At(block, at), dx), Moved(I32At(block, at + 4), dy),
                                Moved(I32At(block, at + 8), dx), Moved(I32At(block, at + 12), dy)});
    }
    return region;
}

// The header is copied out with memcpy because the packed record sits at an arbitrary address.
// `out` is written only once every check has passed, so a refused message leaves it unchanged.
bool ParseSmlServerMessage(std::string_view bytes, SmlServerMessage& out) {
    if (bytes.size() < kSmlHeaderSize) return false;
    TSmlServerRecord header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.Signature, kSmlSignature, sizeof kSmlSignature) != 0) return false;
    // In 64 bits the two 32-bit sizes cannot wrap around to the real length.
    const std::uint64_t expected =
        std::uint64_t{kSmlHeaderSize} + std::uint64_t{header.IconSize} + std::uint64_t{header.RegionSize};
    // Example: IconSize 100 and RegionSize 64 require exactly 235 + 100 + 64 = 399 bytes; one byte
    // more or less refuses the message.
    if (expected != bytes.size()) return false;
    // A view into `bytes`, not a copy, which is why `bytes` must outlive `out`.
    std::string_view icon = bytes.substr(kSmlHeaderSize, header.IconSize);
    // A refused icon empties the view but keeps the message: the window is still added, only
    // without its picture.
    const bool iconRefused = !icon.empty() && !IsValidRemoteIcon(icon);
    if (iconRefused) icon = {};
    std::optional<SmlRegion> region;
    if (header.RegionSize > 0) {
        // The region block starts right after the icon bytes and is moved by the window's Left and
        // Top, so its rectangles land in the main form's coordinates; a malformed block refuses
        // the whole message.
        region = ParseSmlRegionBlock(bytes.substr(kSmlHeaderSize + header.IconSize), header.Left, header.Top);
        if (!region) return false;
    }
    out.header = header;
    out.icon = icon;
    out.iconRefused = iconRefused;
    out.region = std::move(region);
    return true;
}

std::string SmlClientRecordBytes(std::int64_t serverHandle, std::uint16_t command, std::uint64_t data) {
    TSmlClientRecord record;
    TMsgSml::InitClientBuffer(record);
    record.ServerHandle = serverHandle;
    record.Command = command;
    // The eight data bytes are written in machine order, which the header's static_assert pins to
    // little-endian.
    std::memcpy(record.Data, &data, sizeof record.Data);
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

std::uint64_t SmlPointData(int x, int y) {
    // The cast to uint32 keeps the upper 32 bits zero: a negative y makes the packed value
    // negative, and widening it directly would fill them with ones.
    return static_cast<std::uint32_t>(PackInt16Pair(x, y));
}

std::uint64_t SmlRectData(int left, int top, int right, int bottom) {
    // Left and top fill the low four bytes, right and bottom the high four; each half goes through
    // uint32 for the same reason as in SmlPointData.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(PackInt16Pair(left, top))) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(PackInt16Pair(right, bottom))) << 32);
}

// Windows are taken in list order, so once the clip bound is reached it is the later windows that
// fall back to their plain rectangles.
std::vector<SmlRect> SmlClipRects(const std::vector<TClientSMLWindow>& windows) {
    // Never empty: an empty region would give the main form back its whole area.
    std::vector<SmlRect> rects{{0, 0, 1, 1}};
    for (const TClientSMLWindow& w : windows) {
        // All four coordinates below zero mark a window parked off screen; it takes no area.
        if (w.Left < 0 && w.Top < 0 && w.Right < 0 && w.Bottom < 0) continue;
        const SmlRect frame = Normalised({w.Left, w.Top, w.Right, w.Bottom});
        if (!w.Region) {
            if (!IsEmpty(frame)) rects.push_back(frame);
            continue;
        }
        // Past the bound a window shows as its whole rectangle.
        if (rects.size() + w.Region->rects.size() > kSmlMaxClipRects) {
            // Example: with 8190 rectangles so far, a region of 5 would make 8195, so only the
            // window's frame is added.
            if (!IsEmpty(frame)) rects.push_back(frame);
            continue;
        }
        // Each region part is cut to the window's own frame, so a region reaching past the window
        // cannot uncover more of the main form.
        for (const SmlRect& part : w.Region->rects) {
            const SmlRect cut = Intersection(frame, Normalised(part));
            if (!IsEmpty(cut)) rects.push_back(cut);
        }
    }
    return rects;
}

// --- the list ---------------------------------------------------------------

TClientSMLWindowList::TClientSMLWindowList(Disposer disposer) : disposer_(std::move(disposer)) {}

TClientSMLWindowList::~TClientSMLWindowList() { Clear(); }

// Returns the new entry's index, which is always the last one.
int TClientSMLWindowList::Add(TClientSMLWindow entry) {
    entries_.push_back(std::move(entry));
    return Count() - 1;
}

bool TClientSMLWindowList::Delete(int index) {
    if (index < 0 || index >= Count()) return false;
    // The proxy is moved out before erase so that it survives the entry and reaches the disposer;
    // without a disposer it is destroyed when this function returns.
    std::unique_ptr<SmlProxyWindow> proxy = std::move(entries_[static_cast<std::size_t>(index)].Proxy);
    entries_.erase(entries_.begin() + index);
    // Out of the list first: the proxy's window may still see messages while it goes.
    if (proxy) {
        if (disposer_) disposer_(std::move(proxy));
    }
    return true;
}

void TClientSMLWindowList::Clear() {
    // Going from the end keeps every index still to be visited valid after each erase.
    for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

// Returns the first match in arrival order, or -1; Get(-1) then yields null, which callers rely
// on.
int TClientSMLWindowList::IndexOfServer(std::int64_t serverHandle) const {
    for (int i = 0; i < Count(); ++i)
        if (entries_[static_cast<std::size_t>(i)].ServerHandle == serverHandle) return i;
    return -1;
}

int TClientSMLWindowList::IndexOfClient(std::int64_t clientHandle) const {
    for (int i = 0; i < Count(); ++i)
        if (entries_[static_cast<std::size_t>(i)].ClientHandle == clientHandle) return i;
    return -1;
}

// The pointer points into the vector and stops being valid after any Add or Delete.
TClientSMLWindow* TClientSMLWindowList::Get(int index) {
    return index >= 0 && index < Count() ? &entries_[static_cast<std::size_t>(index)] : nullptr;
}

const TClientSMLWindow* TClientSMLWindowList::Get(int index) const {
    return index >= 0 && index < Count() ? &entries_[static_cast<std::size_t>(index)] : nullptr;
}

// --- TMsgSml ----------------------------------------------------------------

TMsgSml::TMsgSml(Host& host, SmlDesktop& desktop)
    : TMsgBase(host, std::string(kChannelCsml), std::string(kTagSeamless)),
      host_(host),
      desktop_(desktop),
      list_([this](std::unique_ptr<SmlProxyWindow> proxy) { desktop_.Dispose(std::move(proxy)); }),
      self_(std::make_shared<TMsgSml*>(this)) {}

// Order matters. First the proxy procedure is unbound. Then self_ is dropped, so deferred work
// already queued sees the object as gone. Only then are the proxies disposed.
TMsgSml::~TMsgSml() {
#ifdef _WIN32
    UnbindProxyProcedure();
#endif
    self_.reset();
    list_.Clear();
}

// Every field other than the signature starts at zero, so a command that leaves Data unset sends
// eight zero bytes.
void TMsgSml::InitClientBuffer(TSmlClientRecord& record) {
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.Signature, kSmlSignature, sizeof kSmlSignature);
}

void TMsgSml::OnRecvbuffer(std::string_view text) {
    try {
        const std::string bytes = DecodeChannelMessage(text);
        SmlServerMessage message;
        // A message that fails any check is dropped without a log line.
        if (!ParseSmlServerMessage(bytes, message)) return;
        // A picture that cannot be read must not cost the window itself.
        if (message.iconRefused)
            WriteExceptionLog(DebugExceptionText::kSeamlessMessage, "the window's icon cannot be loaded");
        std::shared_ptr<void> icon;
        if (!message.icon.empty()) {
            // The platform's loader can refuse bytes that the checker took:
            // that too costs the picture only.
            try {
                icon = desktop_.LoadRemoteIcon(message.icon);
            } catch (const std::exception& e) {
                WriteExceptionLog(DebugExceptionText::kSeamlessMessage, e.what());
            }
        }
        ProcessServerMsg(message, icon);
        // Drops this function's hold on the icon before clipping; a proxy that kept the icon still
        // holds its own.
        icon.reset();
        // Every message except one whose flags are exactly kSmlTitleOrCreate reapplies the region,
        // even when nothing visible changed.
        if (message.header.Flags != kSmlTitleOrCreate) DoClip();
    } catch (const std::exception& e) {
        WriteExceptionLog(DebugExceptionText::kSeamlessMessage, e.what());
    } catch (...) {
        WriteExceptionLog(DebugExceptionText::kSeamlessMessage, "unknown error");
    }
}

void TMsgSml::ReplaceShape(TClientSMLWindow& entry, const SmlServerMessage& message) {
    entry.Left = message.header.Left;
    entry.Top = message.header.Top;
    entry.Right = message.header.Right;
    entry.Bottom = message.header.Bottom;
    entry.RegionSize = message.header.RegionSize;
    entry.Region = message.region;
}

void TMsgSml::ProcessServerMsg(const SmlServerMessage& message, const std::shared_ptr<void>& icon) {
    const TSmlServerRecord& h = message.header;
    const std::int64_t server = h.ServerHandle;
    const std::uint16_t flags = h.Flags;
    // The title field need not be zero-terminated; RecordText stops at its 201st byte.
    const std::string_view rawTitle = RecordText(h.Title, sizeof h.Title);
    std::optional<std::string> title;
    // Decodes the title at most once per message, and only if some branch needs it.
    auto localTitle = [&]() -> const std::string& {
        if (!title) title = host_.DecodeTitle(rawTitle);
        return *title;
    };
    // Null for a missing entry, an entry without a proxy, or a proxy whose window the user has
    // closed locally.
    auto liveProxy = [](TClientSMLWindow* entry) {
        return entry && entry->Proxy && entry->Proxy->Exists() ? entry->Proxy.get() : nullptr;
    };

    // A title message for a top-level window only retitles a live proxy and then returns, so no
    // other flag in it is acted on; any exception from decoding or SetTitle is swallowed.
    if (flags == kSmlTitleOrCreate && h.TopWindow != 0) {
        try {
            if (SmlProxyWindow* proxy = liveProxy(list_.Get(list_.IndexOfServer(server)))) {
                proxy->SetTitle(localTitle());
                SmlLog(std::string(kLogTitleChange) + localTitle());
            }
        } catch (...) {
            // A title that cannot be shown must not cost the window.
        }
        return;
    }

    // kSmlChanged covers the four low bits, so 0x0002 (icon changed) and a title message for a
    // non-top window also land here: a known window has its shape replaced, and an unknown one is
    // added.
    if (flags & kSmlChanged) {
        if (SmlLogOn()) {
            WriteDebugLog(kLogAddOrUpdate);
            WriteDebugLog(RectLine({}, server, h.Left, h.Top, h.Right, h.Bottom));
        }
        if (TClientSMLWindow* entry = list_.Get(list_.IndexOfServer(server))) {
            ReplaceShape(*entry, message);
            if (entry->TopWindow) {
                if (SmlProxyWindow* proxy = liveProxy(entry)) {
                    SmlLog(kLogUpdateTitle);
                    proxy->SetTitle(localTitle());
                }
            }
        } else if (static_cast<std::size_t>(list_.Count()) >= kSmlMaxWindows) {
            SmlLog("[ProcessServerMsg]window list full, window ignored");
        } else {
            if (icon) SmlLog(kLogIconStart);
            TClientSMLWindow fresh;
            fresh.ServerHandle = server;
            fresh.TopWindow = h.TopWindow != 0;
            ReplaceShape(fresh, message);
            SmlLog(kLogBarButton);
            // Only a non-zero, top-level window whose style is not kSmlPopupMenuStyle gets a proxy
            // and a taskbar button; the others are kept just for clipping.
            if (server != 0 && h.TopWindow != 0 && h.Style != kSmlPopupMenuStyle) {
                SmlLog("[processBarWindow]Title=" + localTitle());
                fresh.Proxy = desktop_.CreateProxyWindow(server, localTitle(), icon);
                // When the proxy is null the entry is still added, with ClientHandle 0, so the
                // window is clipped but gets no button.
                if (fresh.Proxy) {
                    fresh.ClientHandle = fresh.Proxy->Handle();
                    SmlLog("[processBarWindow]Before Create Window: ServerHandle=" + HandleText(server) +
                           ",ClientHanlde=" + HandleText(fresh.ClientHandle));
                }
            }
            list_.Add(std::move(fresh));
            SmlLog(kLogNewDone);
        }
    }

    // The flags are handled one after another on the same message, so 0x0011 first adds or updates
    // the window and then deletes it. An unknown handle leads to Delete(-1), which does nothing.
    if (flags & kSmlDestroyed) {
        if (SmlLogOn()) {
            WriteDebugLog(kLogDestroyed);
            WriteDebugLog("Handle:" + HandleText(server));
        }
        list_.Delete(list_.IndexOfServer(server));
    }

    if (flags & kSmlShown) {
        SmlLog(kLogShown);
        SmlLog("w:" + std::string(rawTitle) + ",show");
        // Shown and hidden move the shape only when a live proxy exists; a window without one
        // keeps its last shape.
        TClientSMLWindow* entry = list_.Get(list_.IndexOfServer(server));
        if (SmlProxyWindow* proxy = liveProxy(entry)) {
            proxy->Show(true);
            ReplaceShape(*entry, message);
        }
    }

    if (flags & kSmlHidden) {
        SmlLog(kLogHidden);
        SmlLog("w:" + std::string(rawTitle) + ",hide");
        TClientSMLWindow* entry = list_.Get(list_.IndexOfServer(server));
        if (SmlProxyWindow* proxy = liveProxy(entry)) {
            proxy->Show(false);
            ReplaceShape(*entry, message);
        }
    }

    if (flags & kSmlIconChanged) SmlLog(kLogIconChanged);

    // When the window has no live proxy, or its proxy is not the active window, the main form,
    // which takes the foreground for the remote windows, is forced forward.
    if (flags & kSmlActivated) {
        SmlLog(kLogActivated);
        if (TClientSMLWindow* entry = list_.Get(list_.IndexOfServer(server))) {
            SmlProxyWindow* proxy = liveProxy(entry);
            if (proxy) ReplaceShape(*entry, message);
            if (!proxy || !proxy->IsActive()) {
                desktop_.ForceMainForeground();
                if (SmlLogOn()) WriteDebugLog("-Client Recv MSG ClientHandle=" + HexText(entry->ClientHandle));
            }
        }
    }

    if (flags & kSmlMinimised) {
        if (SmlLogOn()) {
            WriteDebugLog(kLogMinimised);
            WriteDebugLog(RectLine({}, server, h.Left, h.Top, h.Right, h.Bottom));
        }
        if (TClientSMLWindow* entry = list_.Get(list_.IndexOfServer(server))) {
            ReplaceShape(*entry, message);
            // After a minimise the foreground goes to the window right above the proxy in the Z
            // order.
            if (SmlProxyWindow* proxy = liveProxy(entry)) proxy->ActivateWindowAbove();
        }
    }
}

// The region is set on every call; clipped_ only limits the initial log line to the first call.
void TMsgSml::DoClip() {
    const std::vector<SmlRect> rects = SmlClipRects(list_.Entries());
    if (SmlLogOn()) {
        WriteDebugLog("[DoClip]...");
        for (const TClientSMLWindow& w : list_.Entries())
            WriteDebugLog(RectLine("Clip...", w.ServerHandle, w.Left, w.Top, w.Right, w.Bottom));
    }
    desktop_.SetMainRegion(rects);
    if (!clipped_) {
        clipped_ = true;
        SmlLog("[InitMainWindow]...");
    }
}

int TMsgSml::IndexOfLiveClient(std::int64_t clientHandle) const {
    // 0 never matches, since every entry without a proxy carries ClientHandle 0.
    if (clientHandle == 0) return -1;
    for (int i = 0; i < list_.Count(); ++i) {
        const TClientSMLWindow* w = list_.Get(i);
        if (w->ClientHandle == clientHandle && w->Proxy && w->Proxy->Exists()) return i;
    }
    return -1;
}

// Only entries with a live proxy are searched, so a command for a closed or unknown window returns
// -1 without sending.
int TMsgSml::SendCommand(std::int64_t clientHandle, std::uint16_t command, std::uint64_t data) {
    const TClientSMLWindow* entry = list_.Get(IndexOfLiveClient(clientHandle));
    if (!entry) return -1;
    TSmlClientRecord record;
    InitClientBuffer(record);
    record.ServerHandle = entry->ServerHandle;
    record.Command = command;
    std::memcpy(record.Data, &data, sizeof record.Data);
    if (SmlLogOn()) {
        char text[96];
        std::snprintf(text, sizeof text, "[SetClientToServerBuf]...Command=0x%.4X", command);
        WriteDebugLog(std::string(text) + " ServerHandle=" + HandleText(record.ServerHandle));
    }
    const int result = SendBufferToSvr(record);
    // On -2 the entry is dropped later rather than here, since the caller may be that proxy's own
    // procedure.
    if (result == -2) DeleteLater(record.ServerHandle);
    return result;
}

// Any exception from SendRecord becomes -2 after a log line; its other results pass through
// unchanged.
int TMsgSml::SendBufferToSvr(const TSmlClientRecord& record) {
    try {
        SmlLog("[SendBufferToSvr]...");
        return SendRecord(record);
    } catch (const std::exception& e) {
        SmlLog(std::string("[SendBufferToSvr]Exception:") + e.what());
    } catch (...) {
        SmlLog("[SendBufferToSvr]Exception");
    }
    return -2;
}

void TMsgSml::DeleteLater(std::int64_t serverHandle) {
    // Sending runs inside the proxy window's own procedure: the entry and its
    // window go once that has returned.
    desktop_.Defer([weak = std::weak_ptr<TMsgSml*>(self_), serverHandle] {
        // Locking comes first: after the destructor has reset self_, the lock fails and the queued
        // work does nothing.
        const std::shared_ptr<TMsgSml*> alive = weak.lock();
        if (!alive) return;
        TMsgSml& self = **alive;
        // Clips again only when an entry was really removed; a handle already gone gives
        // Delete(-1) and false.
        if (self.list_.Delete(self.list_.IndexOfServer(serverHandle))) self.DoClip();
    });
}

// Empties the list and clips down to the pixel at (0, 0), deferred for the same reason as
// DeleteLater.
void TMsgSml::ClearLater() {
    desktop_.Defer([weak = std::weak_ptr<TMsgSml*>(self_)] {
        const std::shared_ptr<TMsgSml*> alive = weak.lock();
        if (!alive) return;
        (*alive)->list_.Clear();
        (*alive)->DoClip();
    });
}

// views_ is rebuilt on every call, so a returned reference is good only until the next call.
const std::vector<SeamlessWindowView>& TMsgSml::WindowViews() {
    views_.clear();
    for (const TClientSMLWindow& w : list_.Entries()) {
        SeamlessWindowView view;
        view.serverHandle = w.ServerHandle;
        view.clientHandle = static_cast<std::uintptr_t>(w.ClientHandle);
        view.topWindow = w.TopWindow;
        view.left = w.Left;
        view.top = w.Top;
        view.right = w.Right;
        view.bottom = w.Bottom;
        views_.push_back(view);
    }
    return views_;
}
