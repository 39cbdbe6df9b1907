// What the traffic bar's tests share: the bar found through the shared block,
// its two labels, and the traffic list's rows read and driven from outside.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <commctrl.h>

#include "AgentHarness.h"
#include "uShareMemCommon.h"
#include "ufmClt.h"

// The bar from the shared block, once KelAgent has published it.
inline HWND WaitForBar(const TShareMem& block) {
    HWND bar = nullptr;
    WaitFor([&] { return (bar = block.GetHandle()) != nullptr; });
    return bar;
}

// The two labels, top first.
inline std::vector<HWND> BarLabels(HWND bar) {
    std::vector<HWND> labels;
    for (HWND child = GetWindow(bar, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) labels.push_back(child);
    std::sort(labels.begin(), labels.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return labels;
}

// A connection file whose session the traffic list counts: the farm's
// session ids are lower-case "sid" and digits, and only those count.
inline std::string CountedSessionKel() {
    std::string kel = KelText(Session{});
    kel.replace(kel.find("SessionID=SID20240517"), 21, "SessionID=sid20240517");
    return kel;
}

// Memory inside the agent's process: the list view reads and writes its
// structures at addresses of its own process.
class AgentMemory {
public:
    explicit AgentMemory(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            base_ = static_cast<char*>(VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~AgentMemory() {
        if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    AgentMemory(const AgentMemory&) = delete;
    AgentMemory& operator=(const AgentMemory&) = delete;

    bool Ready() const { return base_ != nullptr; }

    std::string Cell(HWND view, int row, int column) {
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = base_ + kTextOffset;
        item.cchTextMax = kTextSize;
        char text[kTextSize + 1] = {};
        if (!Put(&item, sizeof item) || !Ask(view, LVM_GETITEMTEXTA, static_cast<WPARAM>(row)) ||
            !ReadProcessMemory(process_, base_ + kTextOffset, text, kTextSize, nullptr))
            return {};
        return text;
    }

    RECT RowRect(HWND view, int row) {
        RECT rect{LVIR_BOUNDS, 0, 0, 0};
        if (!Put(&rect, sizeof rect) || !Ask(view, LVM_GETITEMRECT, static_cast<WPARAM>(row)) ||
            !ReadProcessMemory(process_, base_, &rect, sizeof rect, nullptr))
            return {};
        return rect;
    }

private:
    static constexpr SIZE_T kSize = 4096;
    static constexpr int kTextOffset = 1024;
    static constexpr int kTextSize = 256;

    bool Put(const void* data, SIZE_T size) { return base_ && WriteProcessMemory(process_, base_, data, size, nullptr); }
    bool Ask(HWND view, UINT msg, WPARAM wParam) {
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutA(view, msg, wParam, reinterpret_cast<LPARAM>(base_), SMTO_ABORTIFHUNG, 5000,
                                   &ignored) != 0;
    }

    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

inline int RowCount(HWND view) {
    DWORD_PTR count = 0;
    SendMessageTimeoutA(view, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    return static_cast<int>(count);
}

// The row whose session number column reads `number`; -1 when none.
inline int RowOfSession(AgentMemory& memory, HWND view, const std::string& number) {
    for (int row = 0; row < RowCount(view); ++row)
        if (memory.Cell(view, row, ColSession) == number) return row;
    return -1;
}

// A shown window of the class that the process owns.
inline HWND WindowOfProcess(DWORD pid, const char* className) {
    struct Search {
        DWORD pid;
        const char* className;
        HWND found;
        static BOOL CALLBACK Visit(HWND window, LPARAM param) {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (owner != s->pid || !IsWindowVisible(window) || lstrcmpiA(name, s->className) != 0) return TRUE;
            s->found = window;
            return FALSE;
        }
    } search{pid, className, nullptr};
    EnumWindows(Search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline DWORD ProcessOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// A right click on the row, then the row menu's item chosen by the keyboard,
// as a user does it. False when the menu did not open.
inline bool RunRowCommand(AgentMemory& memory, HWND view, int row, CltCommand command) {
    const RECT rect = memory.RowRect(view, row);
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    PostMessageA(view, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageA(view, WM_RBUTTONUP, 0, at);
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = WindowOfProcess(ProcessOf(view), "#32768")) != nullptr; }, 5000)) return false;
    for (int i = 0; i <= static_cast<int>(command); ++i) PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_CHAR, '\r', 0);
    return WaitFor([&] { return WindowOfProcess(ProcessOf(view), "#32768") == nullptr; }, 5000);
}
