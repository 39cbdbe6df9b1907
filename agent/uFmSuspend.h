// The floating traffic bar's decisions: which delivered records it takes,
// the totals it keeps, what its two labels read, the row key of a session-end
// notice, and where the bar and its list go on the screen. Portable; the
// window lives in uFmSuspend_win.cpp.
#pragma once

#include "SessionTraffic.h"
#include "uShareMemCommon.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bar's client size and its labels' places.
inline constexpr int SuspendWidth = 121;
inline constexpr int SuspendHeight = 32;
inline constexpr int SuspendLabelLeft = 51;
inline constexpr int SuspendLabelTops[2] = {5, 19};
inline constexpr int SuspendLabelWidth = 70;
inline constexpr int SuspendLabelHeight = 12;

// The refresh period of the labels and the auto-hide delay of the list.
inline constexpr unsigned SuspendRefreshMs = 1000;
inline constexpr unsigned CltAutoHideMs = 500;

// A delivered WM_COPYDATA as a traffic record: only wParam 1 with data of
// exactly the record's size is one; anything else is not read at all.
std::optional<TSessionTraffic> TakeTrafficRecord(std::uintptr_t wParam, const void* data, std::size_t size);

// The session id with every lower-case "sid" removed.
std::string SessionKey(std::string_view sessionId);
// Whether a record's key names a session: a 64-bit decimal number that is not 0.
bool SessionKeyUsable(std::string_view key);
// The row key of a session-end notice: "sid" and the number, zero-padded to
// at least 8 characters.
std::string NoticeKey(std::int32_t lParam);

// What became of a record.
enum class RecordUse {
    Ignored,  // no usable session id: neither counted nor listed
    Counted,  // in the totals only (no positive session number, or nothing to key its row by)
    Listed,   // in the totals, and the list gets it
};

// The bar's four counters.
class TSuspendTotals {
public:
    // A record of the default session id counts too; its row is keyed by its
    // window (TrafficRowKey), so it is listed only with a window.
    RecordUse Accept(const TSessionTraffic& record);

    struct Rates {
        std::int32_t sent = 0;
        std::int32_t received = 0;
    };
    // The bytes reported since the previous refresh.
    Rates Refresh();

    std::int64_t TotalSent() const { return sent_; }
    std::int64_t TotalReceived() const { return received_; }

private:
    std::int64_t sent_ = 0;
    std::int64_t received_ = 0;
    std::int64_t sentBefore_ = 0;
    std::int64_t receivedBefore_ = 0;
};

// A label's text for a rate: "0.500KB/s".
std::string RateText(std::int32_t bytesPerSecond);

struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Under the main window, at the right edge of the screen, clear of a scroll
// bar's width and the frame metrics.
ScreenPoint BarPlace(int mainTop, int mainHeight, int screenWidth, int barWidth, int cyBorder, int cyEdge,
                     int cxHScroll);

// Under the bar, left-aligned with it, or right-aligned when it would leave
// the screen.
ScreenPoint ListPlace(int screenWidth, int barLeft, int barTop, int barWidth, int barHeight, int listWidth);

#ifdef _WIN32
#include <windows.h>

#include "Controls.h"
#include "GraphicControls.h"
#include "Wnd.h"

#include <functional>
#include <memory>

class TfmClt;

// The floating traffic bar. It publishes its window in the shared block for
// the session clients' reports and takes the block back at its end.
class TFmSuspend : public Wnd {
public:
    // What the bar asks of the main window.
    struct Host {
        std::function<void()> showMainWindow;              // double click
        std::function<void(POINT screen)> popupStartMenu;  // right click
    };
    struct CreateArgs {
        int mainTop = 0;
        int mainHeight = 0;
        std::string farmsIni;    // [ClientSet] SpdFrm; empty: shown
        std::string ownProgram;  // for the list's command check; empty: this process
        HMODULE resources = nullptr;  // where the pictures come from; null: this program
        Host host;
    };
    TFmSuspend();
    ~TFmSuspend() override;
    bool Create(const CreateArgs& args);

    // Shows or hides the bar without taking the focus.
    void SetShown(bool shown);
    TfmClt& List() { return *list_; }
    std::string LabelText(int index) const;
    // The refresh, as the 1 s timer runs it.
    void RefreshLabels();

    // The list's auto-hide timer.
    void SetCltAutoHide(bool on);
    // The pointer came onto or left one of the two labels.
    void LabelEnter();
    void LabelLeave();

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool WMCopyData(WPARAM wParam, const COPYDATASTRUCT* data);
    void WMClose(WPARAM wParam, LPARAM lParam);
    void PlaceList();
    void Paint(HDC dc);
    void ApplyShape();
    void WatchPointer();

    Host host_;
    TSuspendTotals totals_;
    std::unique_ptr<TShareMem> shareMem_;
    std::unique_ptr<TfmClt> list_;
    TextLabel labels_[2];
    HBITMAP picture_ = nullptr;
    HFONT font_ = nullptr;
    Timer tmrSpeed_;
    Timer tmrClt_;
    Timer pointerWatch_;
    bool overLabel_ = false;
};
#endif
