// The traffic list's decisions: the byte-count formatter, the per-session
// rows keyed by session id and the commands a row's window may receive.
// Portable; the window lives in ufmClt_win.cpp.
#pragma once

#include "SessionTraffic.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A byte count with the unit G, M or K ("1.46K"); the caller adds "B/s" or
// "Byte". Halves round away from zero, the same in every build.
std::string FormatTraffic(std::int64_t value);

// Decimal text read as a 64-bit number: blanks before it and one sign are
// allowed, nothing after it; nullopt when it is not a number or out of range.
std::optional<std::int64_t> ParseInt64(std::string_view text);

// The grid's columns, in order.
enum CltColumn : int {
    ColNumber,        // row number, 1-based
    ColSession,       // session number
    ColServer,        // server name
    ColSentBar,       // last-second bytes sent, for the progress bar
    ColSentRate,      // the same formatted, "B/s"
    ColRecvBar,       // last-second bytes received, for the progress bar
    ColRecvRate,      // the same formatted, "B/s"
    ColTotalSent,     // "Byte"
    ColTotalRecv,     // "Byte"
    ColClientWindow,  // hidden: the session client's window as unsigned decimal
    ColKey,           // hidden: the row key, TrafficRowKey of the first record
    CltColumnCount
};

struct CltColumnLook {
    int width;    // pixels; 0 for the hidden ones
    bool centred;
    bool progress;
};
const std::array<CltColumnLook, CltColumnCount>& CltColumns();

// Rows whose session client is gone are dropped this often.
inline constexpr unsigned CltSweepMs = 5000;

// A progress column is full at this many bytes per second.
inline constexpr int CltProgressMax = 10000;
// How full a progress cell is, 0 to 1, from its text.
double CltProgressFraction(std::string_view cell);

using TCltRow = std::array<std::string, CltColumnCount>;

// The list's rows. Every change runs under one guard; a change asked for
// while another is running (a message handled inside it) waits until that
// one has ended, so nothing ever blocks on the guard.
class TCltGrid {
public:
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const TCltRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

    // Adds the session's row (keyed by TrafficRowKey), or refreshes its
    // traffic columns. A new row is made only for a window that
    // acceptWindow takes, when one is given: a row for a window that is
    // not a session client of ours would only come and go.
    void UpdateSession(const TSessionTraffic& record,
                       std::function<bool(std::uint32_t window)> acceptWindow = {});
    // The first row whose key, trimmed, equals the trimmed key exactly; -1 when none.
    int FindSessionRow(std::string_view key) const;
    bool HasSession(std::string_view key) const { return FindSessionRow(key) >= 0; }
    void RemoveSession(std::string_view key);
    // Drops the rows whose window `alive` refuses, then renumbers.
    void Sweep(const std::function<bool(std::uint32_t window)>& alive);

    // The low 32 bits of the row's window column; 0 when it is not a number
    // or there is no such row.
    std::uint32_t ClientWindowOf(int row) const;

    // After every change of the rows.
    std::function<void()> onChanged;
    // True while a change runs; for tests that change the grid from inside one.
    bool Busy() const { return busy_; }

private:
    void Guarded(std::function<void()> change);
    void UpdateSessionRow(TCltRow& row, const TSessionTraffic& record);
    void RenumberRows();

    std::vector<TCltRow> rows_;
    bool busy_ = false;
    std::deque<std::function<void()>> waiting_;
};

// The row commands and the message each posts to a session client's window.
enum class CltCommand { Show, Disconnect, Logoff, Close };
struct CltCommandMessage {
    std::uint32_t message;
    bool bringToTop;  // the window comes to the top first
};
CltCommandMessage CommandMessage(CltCommand command);

// The menu's items are enabled only with a row selected.
bool CltCommandsEnabled(int rowCount, int selectedRow);

#ifdef _WIN32
#include <windows.h>

#include "Controls.h"
#include "FlatButton.h"
#include "Menu.h"
#include "Panel.h"
#include "Wnd.h"

#include <memory>

// The traffic list: a borderless pop-up that the bar shows under itself.
class TfmClt : public Wnd {
public:
    struct CreateArgs {
        // The program whose folder holds the session clients we command;
        // empty: this process's own executable.
        std::string ownProgram;
        // Where the pictures come from; null: this program.
        HMODULE resources = nullptr;
    };
    TfmClt();
    ~TfmClt() override;
    bool Create(const CreateArgs& args);

    // Rows are made only for our own session clients.
    void UpdateSession(const TSessionTraffic& record);
    bool HasSession(std::string_view key) const { return grid_.HasSession(key); }
    void RemoveSession(std::string_view key) { grid_.RemoveSession(key); }
    const TCltGrid& Grid() const { return grid_; }

    // The selected row's window; false when no row is selected or it holds none.
    bool GetSelectedClientWindow(HWND& window) const;
    void SelectRow(int row);
    // Posts the command to the selected row's window once that window has
    // passed IsOurSessionClient; false when nothing was posted.
    bool RunCommand(CltCommand command);
    // Drops the rows whose window is no longer one of our session clients.
    void Sweep();

    // Set while the pointer is inside the list or the list is pinned.
    bool KeepOpen() const { return keepOpen_; }
    bool Pinned() const { return pinned_; }
    void TogglePin();
    // The pointer came into or left the list.
    void MouseEnter();
    void MouseLeave();

    // The bar's auto-hide switch.
    std::function<void(bool on)> setAutoHide;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    class GridView;
    // Row handles come from other processes' records: stale or forged ones
    // name windows that are not our session clients.
    bool IsOurSessionClient(HWND window) const;
    void ApplyLanguage();
    void FormShow();
    void ShowRows();
    void PopupMenu(POINT screen);
    void WatchPointer();

    std::string ownProgram_;
    TCltGrid grid_;
    Panel title_;
    FlatButton pin_;
    HICON pinIcons_[2] = {};
    std::vector<std::unique_ptr<Label>> headers_;
    std::unique_ptr<GridView> view_;
    // The sessions the view shows, in its order.
    std::vector<std::string> shownKeys_;
    Menu pm1_;
    Timer sweep_;
    Timer pointerWatch_;
    bool keepOpen_ = false;
    bool pinned_ = false;
    bool pointerInside_ = false;
    bool menuOpen_ = false;
    HFONT font_ = nullptr;
};
#endif
