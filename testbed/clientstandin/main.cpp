// kelclientstandin --title T --log FILE [--sid ID --session N --server S
//                  --sent BYTES --recv BYTES]
// Shows a window titled T of the session client's class. With --sid it
// reports a traffic record to the bar published in the shared block once a
// second, as a session client's meter does, with the given bytes as the
// second's deltas. Every command message it receives (0x1851 to 0x1853,
// WM_CLOSE) is appended to FILE as "message wParam lParam" in hex; WM_CLOSE
// then sends the bar the session-end notice and ends the program.
#include <windows.h>

#include "SessionTraffic.h"
#include "Controls.h"
#include "TestbedArgs.h"
#include "Wnd.h"
#include "uShareMemCommon.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

std::map<std::string, std::string> gArgs;

void Record(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (FILE* log = std::fopen(gArgs["--log"].c_str(), "ab")) {
        std::fprintf(log, "%x %llx %llx\n", msg, static_cast<unsigned long long>(wParam),
                     static_cast<unsigned long long>(lParam));
        std::fclose(log);
    }
}

class StandIn : public Wnd {
public:
    bool Build() {
        if (!Create({.title = gArgs["--title"], .style = WS_OVERLAPPEDWINDOW, .x = 20, .y = 20, .width = 220,
                     .height = 90}))
            return false;
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        if (gArgs.count("--sid")) {
            report_.onTick = [this] { Report(); };
            report_.Start();
        }
        return true;
    }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg >= 0x1851 && msg <= 0x1853) {
            Record(msg, wParam, lParam);
            return 0;
        }
        if (msg == WM_CLOSE) {
            Record(msg, wParam, lParam);
            report_.Stop();
            if (HWND bar = share_.GetHandle(); bar && gArgs.count("--sid")) {
                DWORD_PTR ignored = 0;
                SendMessageTimeoutA(bar, WM_CLOSE, SessionEndWParam,
                                    static_cast<LPARAM>(SessionEndNoticeParam(gArgs["--sid"])), SMTO_ABORTIFHUNG,
                                    1000, &ignored);
            }
            DestroyWindow(hwnd_);
            return 0;
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return Wnd::WndProc(msg, wParam, lParam);
    }

private:
    void Report() {
        HWND bar = share_.GetHandle();
        if (!bar) return;
        TSessionTraffic record;
        record.ClientWindow = TShareMem::ToBlock(hwnd_);
        record.SessionNumber = gArgs["--session"];
        record.SessionID = gArgs["--sid"];
        record.ServerName = gArgs["--server"];
        record.AppName = "stand-in";
        record.SentDelta = std::stoll(gArgs["--sent"]);
        record.RecvDelta = std::stoll(gArgs["--recv"]);
        totalSent_ += record.SentDelta;
        totalRecv_ += record.RecvDelta;
        record.TotalSent = totalSent_;
        record.TotalRecv = totalRecv_;
        const SessionTrafficBytes bytes = EncodeSessionTraffic(record);
        COPYDATASTRUCT copy{SessionTrafficDataTag, static_cast<DWORD>(bytes.size()),
                            const_cast<std::uint8_t*>(bytes.data())};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(bar, WM_COPYDATA, SessionTrafficWParam, reinterpret_cast<LPARAM>(&copy),
                            SMTO_ABORTIFHUNG, 1000, &ignored);
    }

    TShareMem share_;
    Timer report_{1000};
    long long totalSent_ = 0;
    long long totalRecv_ = 0;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    gArgs = {{"--server", "standin"}, {"--session", "1"}, {"--sent", "0"}, {"--recv", "0"}};
    if (!ReadNamedArgs(__argc, __argv, {"--title", "--log", "--sid", "--session", "--server", "--sent", "--recv"},
                       gArgs) ||
        !gArgs.count("--title") || !gArgs.count("--log"))
        return 2;
    SetExceptionMessageBoxes(false);
    StandIn window;
    if (!window.Build()) return 1;
    return RunMessageLoop();
}
