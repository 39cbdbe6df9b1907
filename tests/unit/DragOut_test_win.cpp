// The drag-out of a desktop item, carried by a hand of input events from the
// desktop's picture to another program's drop target.
#include "AppImage_win.h"
#include "CapturedExceptions.h"
#include "IconFileBytes.h"
#include "ProgramFolder.h"
#include "ScratchFolder.h"
#include "UnitAppShortcuts.h"
#include "UnitAppsManager.h"

#include <gtest/gtest.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// Absolute input coordinates run from 0 to 65535 across the primary screen, so each pixel is
// scaled by 65535 over the last pixel's index: on a 1920-wide screen, x 959 becomes MulDiv(959,
// 65535, 1919) = 32750.
void MoveMouseTo(POINT screen) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void LeftButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

// GetWindowRect gives screen coordinates, so the centre can be passed to MoveMouseTo as it is.
POINT CentreOf(HWND window) {
    RECT box{};
    GetWindowRect(window, &box);
    return {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

}  // namespace

// The user's hand: press on the icon, move it, carry it over the other
// program's window and let go; the drop target there gets the shortcut.
TEST(DragOut, DraggingAnIconDropsItsShortcutOnAnotherProgram) {
    // As KelAgent does at its start: the drag's loop lives in OLE.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // An ASSERT that fails returns from the test body early, so OleUninitialize is left to a
    // destructor, which runs on every way out.
    struct OleEnd {
        ~OleEnd() { OleUninitialize(); }
    } oleEnd;
    ScratchFolder scratch;
    ShortcutPlace place;
    // The folder ends in a backslash because the shortcut's file name is appended to it directly
    // further down.
    place.farmFolder = scratch.File("farm]80") + "\\";
    place.programFolder = "C:\\Program Files\\Kel\\";
    auto item = std::make_unique<TAppRecord>();
    item->ID = "APP0007";
    item->Name = "Text Editor";
    item->SetUrl("KEL://4142");
    item->Icon = SystemAppImageMaker().MakeIcon(CheckIconFile(IconFileBytes({{32, 32}})));
    CapturedExceptions exceptions;
    const std::string record = scratch.File("drops.txt");
    PROCESS_INFORMATION target{};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The program path and the record path are quoted, followed by four numbers the drop target
    // receives unchanged.
    std::string command = '"' + ProgramFolder() + "keldroptarget.exe\" \"" + record + "\" 520 120 200 160";
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &target))
        << command;
    struct EndTarget {
        PROCESS_INFORMATION& p;
        // The helper's window is asked to close, the process is killed if it has not ended within
        // 5000 milliseconds, and both handles are closed.
        ~EndTarget() {
            if (HWND window = FindWindowA("KelDropTarget", nullptr)) PostMessageA(window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(p.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(p.hProcess, 1);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
    } endTarget{target};
    HWND dropWindow = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dropWindow = FindWindowA("KelDropTarget", nullptr)) != nullptr; }, 20000));

    Wnd owner;
    Wnd::CreateArgs args;
    args.style = WS_POPUP | WS_VISIBLE;
    // Topmost, so the window carrying the icon is not covered by another window where the press
    // lands.
    args.exStyle = WS_EX_TOPMOST;
    args.x = 40;
    args.y = 120;
    args.width = 300;
    args.height = 200;
    ASSERT_NE(owner.Create(args), nullptr);
    AppsLaunchServices services;
    services.programFolder = place.programFolder;
    services.farmFolder = [&place] { return place.farmFolder; };
    int launches = 0;
    // Counts every launch; the drag must not also be taken as a click that starts the application.
    services.setDefaultAppId = [&launches](const std::string&) { ++launches; };
    TAppsManager apps(owner.Handle(), scratch.File("Farms.ini"), services);
    apps.SetArea(RECT{0, 0, 300, 200});
    TAppList list;
    list.push_back(std::move(item));
    apps.Load(list);
    apps.Arrange(0, "");
    ASSERT_EQ(apps.ItemCount(), 1u);
    const RECT picture = apps.Item(0).PictureBounds();
    POINT icon{(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
    // The picture's centre is in client coordinates and becomes screen coordinates for SendInput.
    ClientToScreen(owner.Handle(), &icon);
    const POINT drop = CentreOf(dropWindow);
    PumpMessages();

    // The drag runs its own loop on this thread, so the hand is another thread.
    std::thread hand([icon, drop] {
        MoveMouseTo(icon);
        Sleep(200);
        LeftButton(true);
        Sleep(200);
        for (int step = 1; step <= 10; ++step) {
            // Multiplying before dividing keeps the ten steps on a straight line: from x 190 to x
            // 620, step 5 gives 190 + 430 * 5 / 10 = 405.
            MoveMouseTo({icon.x + (drop.x - icon.x) * step / 10, icon.y + (drop.y - icon.y) * step / 10});
            Sleep(100);
        }
        Sleep(300);
        LeftButton(false);
    });
    // The record counts only once it holds "end\n"; this thread keeps pumping messages while it
    // waits, since the drag's loop runs here.
    const bool dropped = PumpUntil([&] { return ScratchFolder::Read(record).find("end\n") != std::string::npos; }, 20000);
    // A std::thread still joinable when destroyed calls std::terminate, so it is joined before any
    // ASSERT can leave the test.
    hand.join();
    // Whether the shortcut file exists tells how far the drag got before nothing arrived.
    ASSERT_TRUE(dropped) << "nothing reached the drop target; the drag "
                         << (GetFileAttributesA((place.farmFolder + "Text Editor.lnk").c_str()) != INVALID_FILE_ATTRIBUTES
                                 ? "began"
                                 : "never began");
    EXPECT_EQ(ScratchFolder::Read(record), place.farmFolder + "Text Editor.lnk\nend\n");
    EXPECT_EQ(launches, 0) << "the drag launched the application as well";
    EXPECT_TRUE(exceptions.reports.empty());
}
