// KelAgent's settings dialog driven from outside, as the user drives it:
// opened from the main window, its export and import links with their file
// dialogs and message boxes, and its buttons. Win32 only.
#pragma once

#include "AgentHarness.h"

#include <functional>
#include <string>

// A shown top-level window of the process, of the class if one is given,
// that `accept` takes.
inline HWND ShownWindowOf(DWORD process, const char* className, const std::function<bool(HWND)>& accept) {
    for (HWND w = FindWindowExA(nullptr, nullptr, className, nullptr); w;
         w = FindWindowExA(nullptr, w, className, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == process && IsWindowVisible(w) && accept(w)) return w;
    }
    return nullptr;
}

inline HWND ChildWithId(HWND parent, int id) {
    return FindChild(parent, [id](HWND c) { return GetDlgCtrlID(c) == id; });
}

// As a control tells its window that it was clicked.
inline void NotifyClicked(HWND control, WORD code) {
    PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

inline DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// The settings dialog, opened from the main window; null when it did not come.
inline HWND OpenSettings(const Agent& agent) {
    const DWORD process = ProcessOf(agent.Main());
    NotifyClicked(agent.Control(IDC_SBTN_SETTING), BN_CLICKED);
    HWND settings = nullptr;
    WaitFor([&] {
        return (settings = ShownWindowOf(process, nullptr, [](HWND w) { return ChildWithId(w, IDC_SET_LNKSAVE); }));
    });
    return settings;
}

// The message box that ended a step of the dialog, answered with OK.
struct SettingsBox {
    std::string caption;
    std::string text;
};

// The export or import link: `file` typed into the file dialog, and the
// message box with this caption that ends the step (answered with OK); an
// empty caption when either did not come.
inline SettingsBox RunSettingsLinkTo(HWND settings, int link, const std::string& file, const std::string& caption) {
    const DWORD process = ProcessOf(settings);
    NotifyClicked(ChildWithId(settings, link), STN_CLICKED);
    // The file name box: a combo box in the newer file dialog, an edit in the older.
    auto nameBox = [](HWND dialog) {
        HWND name = GetDlgItem(dialog, 0x47c);
        return name ? name : GetDlgItem(dialog, 0x480);
    };
    HWND picker = nullptr;
    if (!WaitFor([&] { return (picker = ShownWindowOf(process, "#32770", nameBox)) != nullptr; })) return {};
    SendMessageTimeoutA(nameBox(picker), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()), SMTO_ABORTIFHUNG,
                        5000, nullptr);
    PostMessageA(picker, WM_COMMAND, IDOK, 0);
    HWND done = WaitForBox(caption);
    if (!done) return {};
    SettingsBox box{caption, BoxText(done)};
    AnswerBox(done, IDOK);
    // Gone before the caller goes on: a later box of the same caption is never this one.
    WaitFor([&] { return !IsWindow(done); });
    return box;
}

// The same for the step's own box: its text; empty when it did not come.
inline std::string RunSettingsLink(HWND settings, int link, const std::string& file) {
    return RunSettingsLinkTo(settings, link, file, AgentText("Agent_Set_fpnlSaveLoad")).text;
}

// Closes the dialog with one of its buttons and waits for it to go.
inline bool CloseSettings(HWND settings, int button) {
    ClickOn(ChildWithId(settings, button), button);
    return WaitFor([&] { return !IsWindow(settings); });
}
