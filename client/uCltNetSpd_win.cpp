#include "uCltNetSpd.h"

#include <string>
#include <string_view>

#include "IPC.h"
#include "Wnd.h"
#include "uTransRateHookNew.h"

namespace {

constexpr UINT kTickMs = 1000;

}  // namespace

HWND VerifiedTrafficBar(const TShareMem& shareMem) {
    // Any process of the desktop can write the block, and a bar that ended
    // leaves its handle behind for the system to give to another window:
    // the handle is trusted only when it names the bar of our own agent.
    HWND bar = shareMem.GetHandle();
    if (!IsOurProgramWindow(bar, TrafficBarWindowClass, "KelAgent.exe")) return nullptr;
    // The agent's other windows share the class: only the bar takes records.
    // The text of another process's window is read without asking it.
    char title[sizeof TrafficBarWindowTitle + 1] = {};
    GetWindowTextA(bar, title, sizeof title);
    return std::string_view(title) == TrafficBarWindowTitle ? bar : nullptr;
}

TCltNetSpd::TCltNetSpd(HWND clientWindow, int rdpControlVersion, const TKELFile& connection)
    : clientWindow_(clientWindow), connection_(connection), meter_(ProcessTraffic(), GetTickCount()) {
    InstallTrafficHooks(rdpControlVersion);
    // The tick runs from the start and reports from the first counted byte:
    // a hook on another thread cannot start a timer of this thread.
    timer_.onTick = [this] { Guarded("TCltNetSpd.TimerTick", [this] { TimerTick(); }); };
    timer_.SetInterval(kTickMs);
    timer_.Start();
}

TCltNetSpd::~TCltNetSpd() {
    timer_.Stop();
    RemoveTrafficHooks();
    if (HWND bar = VerifiedTrafficBar(shareMem_)) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(bar, WM_CLOSE, SessionEndWParam,
                            static_cast<LPARAM>(SessionEndNoticeParam(connection_.SessionID.view())),
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, TrafficBarSendTimeoutMs, &ignored);
        // Without a session id the bar knows the session by its window only.
        if (IsDefaultSessionId(connection_.SessionID.view()))
            SendMessageTimeoutA(bar, WM_CLOSE, SessionEndByWindowWParam,
                                static_cast<LPARAM>(TShareMem::ToBlock(clientWindow_)), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                TrafficBarSendTimeoutMs, &ignored);
    }
}

void TCltNetSpd::TimerTick() {
    // Modules that came in without passing the loader hooks.
    RefreshTrafficHooks(true);
    if (!meter_.Started()) return;
    ReportToAgent(meter_.Tick(GetTickCount()));
}

void TCltNetSpd::ReportToAgent(const TrafficSample& sample) {
    HWND bar = VerifiedTrafficBar(shareMem_);
    if (!bar) return;
    const SessionTrafficBytes bytes =
        EncodeSessionTraffic(MakeSessionTraffic(TShareMem::ToBlock(clientWindow_), connection_, sample));
    COPYDATASTRUCT data{};
    data.dwData = SessionTrafficDataTag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<std::uint8_t*>(bytes.data());
    // Synchronous, so the bytes stay valid while the bar copies them; a
    // hung agent costs the session at most the time-out.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(bar, WM_COPYDATA, SessionTrafficWParam, reinterpret_cast<LPARAM>(&data),
                        SMTO_ABORTIFHUNG | SMTO_BLOCK, TrafficBarSendTimeoutMs, &ignored);
}
