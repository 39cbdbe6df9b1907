// A scripted remote notification-area icon: it appears as a local icon of
// KelClient, and a click on it goes back to the server as a mouse record.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Encoding.h"
#include "IconFileBytes.h"
#include "ProgramHarness.h"
#include "ShellTray.h"
#include "SessionHarness.h"

namespace {

// Opening lines of every server script in this file; the icon records and the close are appended
// after them.
const std::string kShellStarted = "connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\n";

// The record of one icon operation (0 add, 1 modify, 2 delete): owner
// 0x00C0FFEE, identifier 0x5001, match key 3.
std::string TrayRecord(std::uint8_t operation, std::string_view tip, const std::string& icon) {
    // The head is 86 bytes: owner at 3, operation at 7, identifier at 8, match key at 12, tip from
    // 16 and the icon's length at 80, with the icon bytes appended after it; the three leading
    // bytes are the ones mouseRecords later looks for as 03EF01.
    std::string b(86, '\0');
    b[0] = '\x03';
    b[1] = '\xEF';
    b[2] = '\x01';
    PutU32(b, 3, 0x00C0FFEE);
    b[7] = static_cast<char>(operation);
    PutU32(b, 8, 0x5001);
    PutU16(b, 12, 3);
    b.replace(16, tip.size(), tip);
    PutU16(b, 80, static_cast<std::uint16_t>(icon.size()));
    return b + icon;
}

// Skips this process's windows and any the shell does not hold; returning FALSE stops EnumWindows
// at the first match, written through found.
BOOL CALLBACK TakeForeignTrayIcon(HWND w, LPARAM found) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() || !ShellHolds(w)) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

// The window of another process's notification-area icon.
HWND FindForeignTrayIcon() {
    HWND found = nullptr;
    EnumWindows(TakeForeignTrayIcon, reinterpret_cast<LPARAM>(&found));
    return found;
}

class TraySession : public SessionTest {};

TEST_F(TraySession, RemoteIconAppearsAndItsClickGoesBack) {
    LocalSettings settings;
    const std::string added = TrayRecord(0, "Remote mail", IconFileBytes(16, 32));
    // Modify and delete carry no icon, so their length field is 0 and each record is exactly 86
    // bytes.
    const std::string modified = TrayRecord(1, "Remote mail: 3 new", {});
    const std::string deleted = TrayRecord(2, "", {});
    // The modify is sent only after the client has sent something on CSML, and the delete a while
    // later, so the icon exists before it is changed.
    ServerScript script(kShellStarted + "send-record CSML " + StrToHex(added) + "\nwait-channel CSML A+8B\n" +
                        "send-record CSML " + StrToHex(modified) + "\nsleep 1500\nsend-record CSML " +
                        StrToHex(deleted) + "\nsleep 3000\nclose\n");
    const std::string kel = WriteKel(Session{});
    const int n = ConnectionCount() + 1;
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(kel));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();

    HWND icon = nullptr;
    // Up to 400 tries, each also waiting 50 ms on the client; if the client has exited, the search
    // stops and the assertion below fails.
    for (int i = 0; i < 400 && !icon; ++i) {
        icon = FindForeignTrayIcon();
        if (!icon && client.WaitExit(50) != STILL_ACTIVE) break;
    }
    ASSERT_TRUE(icon) << "no mirrored icon appeared";

    POINT cursor{};
    GetCursorPos(&cursor);
    // Each callback carries wParam 1 and the mouse message as lParam.
    constexpr UINT kTrayCallback = WM_APP + 1;
    // A left click, then a middle press that marks the end of what it sent.
    SendMessageA(icon, kTrayCallback, 1, WM_LBUTTONDOWN);
    SendMessageA(icon, kTrayCallback, 1, WM_LBUTTONUP);
    SendMessageA(icon, kTrayCallback, 1, WM_MBUTTONDOWN);

    auto mouseRecords = [&] {
        std::vector<std::string> payloads;
        for (const std::string& line : ConnectionLines(n)) {
            const std::size_t at = line.find("payload=03EF01");
            if (line.rfind("channel CSML ", 0) != 0 || at == std::string::npos) continue;
            // The +8 skips "payload=". With no space after the payload, find returns npos and
            // substr takes the rest of the line.
            payloads.push_back(line.substr(at + 8, line.find(' ', at) - at - 8));
        }
        return payloads;
    };
    std::vector<std::string> payloads;
    // Waits up to 200 × 50 ms for the three records.
    for (int i = 0; i < 200; ++i) {
        payloads = mouseRecords();
        if (payloads.size() >= 3) break;
        Sleep(50);
    }
    std::vector<std::string> expected;
    for (std::uint32_t message : {0x201u, 0x202u, 0x207u}) {
        // A 25-byte mouse record with the message at 17 and the cursor at 21 and 23, read before
        // the clicks. The messages are WM_LBUTTONDOWN, WM_LBUTTONUP and WM_MBUTTONDOWN.
        std::string record(25, '\0');
        record.replace(0, 3, "\x03\xEF\x01");
        PutU32(record, 3, 0x00C0FFEE);
        PutU32(record, 7, 0x5001);
        PutU32(record, 17, message);
        PutU16(record, 21, static_cast<std::uint16_t>(cursor.x));
        PutU16(record, 23, static_cast<std::uint16_t>(cursor.y));
        expected.push_back(StrToHex(record));
    }
    EXPECT_EQ(payloads, expected) << "the mouse records that reached the server";

    // Changed, then deleted by the server: the local icon goes away.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // Gone once the window is destroyed or the shell no longer holds it; polled for up to 5
        // seconds.
        gone = !IsWindow(icon) || !ShellHolds(icon);
        if (!gone) Sleep(50);
    }
    EXPECT_TRUE(gone) << "the mirrored icon stayed after the server deleted it";
}

}  // namespace
