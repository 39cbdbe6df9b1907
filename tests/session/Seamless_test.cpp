// A scripted remote application in the seamless display mode: its window
// appears on the local desktop as a proxy window with the remote title and a
// taskbar button, and goes away when the server reports it destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Encoding.h"
#include "IconFileBytes.h"
#include "ProgramHarness.h"
#include "SessionHarness.h"

namespace {

// The main form's region box, once it holds more than the corner pixel or
// the time is up.
RECT RegionBox(HWND form, LONG wantedRight) {
    RECT box{};
    for (int i = 0; i < 60; ++i) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetWindowRgn(form, region);
        GetRgnBox(region, &box);
        DeleteObject(region);
        if (box.right == wantedRight) break;
        Sleep(50);
    }
    return box;
}

class SeamlessSession : public SessionTest {};

// The proxy window once it shows: it can be found between its creation and
// its showing.
HWND WaitProxy(const char* className, const char* title, Process& client, DWORD ms) {
    HWND found = nullptr;
    for (DWORD waited = 0; waited < ms; waited += 50) {
        found = FindWindowA(className, title);
        if (found && IsWindowVisible(found)) return found;
        if (client.WaitExit(50) != STILL_ACTIVE) break;
    }
    return found;
}

TEST_F(SeamlessSession, RemoteWindowAppearsAsALocalWindowAndGoesAway) {
    LocalSettings settings;
    // Signature, server handle 4242, command 0x2000 (close), no data.
    const std::string closeRecord = HexDecode("3FEE03921000000000000000200000000000000000");
    const std::string script = "connected\nlogon\nshell 0x1000 0\nshell 0x2000 7\nshell 0x4000\nshell 0x4001\n"
                               "wait-shell 4\n"
                               "send-record CSML " +
                               SeamlessRecordHex(4242, "Remote Ledger", 0x0001 | 0x0004, {100, 80, 500, 380},
                                                 IconFileBytes(32)) + "\n"
                               "sleep 2000\n"
                               "send-record CSML " + SeamlessRecordHex(4242, "Remote Ledger - April", 0x0001) + "\n"
                               "send-record CSML " + SeamlessRecordHex(4242, "Remote Ledger - April", 0x0004, {200, 100, 640, 420}) + "\n"
                               "sleep 2000\n"
                               "send-record CSML " + SeamlessRecordHex(4242, "Remote Ledger - April", 0x0400, {-32000, -32000, -31840, -31970}) + "\n"
                               // The remote application takes its time over the close.
                               "timeout 30000\nwait-channel CSML " + Base64Encode(closeRecord) + "\nsleep 1500\n"
                               "send-record CSML " + SeamlessRecordHex(4242, "Remote Ledger", 0x0010) + "\n";
    ServerScript server(script);
    Session s;
    s.screenFull = 3;
    const std::string kel = WriteKel(s);
    AgentPresent agent;
    Process client('"' + ProgramPath("KelClient.exe") + "\" " + Quoted(kel));
    ASSERT_TRUE(client.started()) << "CreateProcess error " << client.error();

    // The window comes with an icon: the taskbar button's picture is checked
    // where the window lives (the unit tests); here it must not stop the window.
    HWND proxy = WaitProxy("TKel4242", "Remote Ledger", client, 30000);
    ASSERT_NE(proxy, nullptr) << "no local window for the remote one";
    EXPECT_TRUE(IsWindowVisible(proxy));
    EXPECT_EQ(GetWindow(proxy, GW_OWNER), nullptr);

    // The session's own window shows only the remote window's rectangle
    // (and the corner pixel that every seamless region keeps).
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    HWND form = FindWindowA(nullptr, "##[Remote application]\\Text Editor");
    ASSERT_NE(form, nullptr);
    RECT box = RegionBox(form, 500 - work.left);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 500 - work.left);
    EXPECT_EQ(box.bottom, 380 - work.top);

    // Retitled and moved, then minimised out of sight.
    bool retitled = false;
    for (int i = 0; i < 60 && !retitled; ++i) {
        retitled = WindowText(proxy) == "Remote Ledger - April";
        if (!retitled) Sleep(50);
    }
    EXPECT_TRUE(retitled);
    box = RegionBox(form, 640 - work.left);
    EXPECT_EQ(box.right, 640 - work.left);
    EXPECT_EQ(box.bottom, 420 - work.top);
    box = RegionBox(form, 1);
    EXPECT_EQ(box.right, 1);
    EXPECT_EQ(box.bottom, 1);

    // Closing the local window asks the server to close the remote one; the
    // window keeps its taskbar button until the server has destroyed it.
    PostMessageA(proxy, WM_CLOSE, 0, 0);
    bool asked = false;
    for (int i = 0; i < 100 && !asked; ++i) {
        for (const std::string& line : RecordLines())
            if (line.find("payload=" + StrToHex(closeRecord)) != std::string::npos) asked = true;
        if (!asked) Sleep(50);
    }
    EXPECT_TRUE(asked) << "no close request reached the simulator";
    EXPECT_TRUE(IsWindow(proxy) && IsWindowVisible(proxy)) << "the local close took the taskbar button away";

    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = !IsWindow(proxy);
        Sleep(50);
    }
    EXPECT_TRUE(gone) << "the local window stayed after the server destroyed the remote one";
}

}  // namespace
