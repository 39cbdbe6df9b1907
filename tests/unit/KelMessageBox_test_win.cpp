/*
 * Runs the real message box, step window and form test window inside their message loops.
 * RunWatchedBox sets a 50 ms timer that finds the box by caption, records what it shows, toggles
 * the details twice and posts an OK click, while ShowClientMessage blocks until the box closes.
 * Other tests check that the box disables the program's other windows, that the step window
 * animates and turns compact, that its panel paints a loaded bitmap, and that the form lists what
 * its source returns.
 */
#include "Controls.h"
#include "SetpInfo.h"
#include "UnitFormTest.h"
#include "UnitKelMessageBox.h"
#include "ScratchFolder.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string ChildText(HWND parent, int id) {
    // The buffer starts zeroed, so a failed read returns an empty string.
    char text[2048] = {};
    GetWindowTextA(GetDlgItem(parent, id), text, sizeof text);
    return text;
}

int ClientHeight(HWND hwnd) {
    RECT c{};
    GetClientRect(hwnd, &c);
    // The client rectangle's top is always 0, so bottom is the height.
    return c.bottom;
}

// What the watcher saw of the box while it was up.
struct BoxSeen {
    bool found = false;
    std::string caption, text, link, linkShown, linkHiddenAgain, memo;
    // memoVisibleAtStart starts true so that a watcher that never ran cannot pass the
    // hidden-at-start check.
    bool glyphVisible = false, memoVisibleAtStart = true, memoVisibleAfterClick = false;
    int heightAtStart = 0, heightShown = 0, heightHiddenAgain = 0;
    LONG_PTR exStyle = 0;
};

void ClickLink(HWND box) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(KelMsgDetailLinkId, STN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, KelMsgDetailLinkId)));
}

// Runs the box with a watcher that inspects it and presses OK; a second timer
// closes it should the watcher never find it, so the test cannot hang.
int RunWatchedBox(std::string_view text, std::string_view caption, const TKELFile* kel, int icon,
                  const char* expectedCaption, BoxSeen& seen) {
    Timer watch(50);
    watch.onTick = [&] {
        HWND box = FindWindowA(nullptr, expectedCaption);
        // The box can exist before it is shown; waiting until it is visible means the reads below
        // see its final layout.
        if (!box || !IsWindowVisible(box)) return;
        // The timer is stopped first so a later tick cannot repeat the checks while the box is
        // closing.
        watch.Stop();
        seen.found = true;
        seen.caption = Wnd::FromHandle(box) ? Wnd::FromHandle(box)->GetText() : "";
        seen.text = ChildText(box, KelMsgTextId);
        seen.link = ChildText(box, KelMsgDetailLinkId);
        seen.glyphVisible = IsWindowVisible(GetDlgItem(box, KelMsgGlyphId));
        seen.memoVisibleAtStart = IsWindowVisible(GetDlgItem(box, KelMsgDetailMemoId));
        seen.memo = ChildText(box, KelMsgDetailMemoId);
        seen.exStyle = GetWindowLongPtrA(box, GWL_EXSTYLE);
        seen.heightAtStart = ClientHeight(box);
        // SendMessage runs the click handler before returning, so the reads right after see the
        // toggled state.
        ClickLink(box);
        seen.memoVisibleAfterClick = IsWindowVisible(GetDlgItem(box, KelMsgDetailMemoId));
        seen.heightShown = ClientHeight(box);
        seen.linkShown = ChildText(box, KelMsgDetailLinkId);
        ClickLink(box);
        seen.heightHiddenAgain = ClientHeight(box);
        seen.linkHiddenAgain = ChildText(box, KelMsgDetailLinkId);
        // The click is posted, not sent, so the box's own loop handles it after this handler
        // returns.
        PostMessageA(GetDlgItem(box, KelMsgOkId), BM_CLICK, 0, 0);
    };
    Timer guard(10000);
    guard.onTick = [&] {
        // The guard stops itself so that it acts only once; closing the box makes
        // ShowClientMessage return with seen.found still false.
        guard.Stop();
        if (HWND box = FindWindowA(nullptr, expectedCaption)) PostMessageA(box, WM_CLOSE, 0, 0);
    };
    watch.Start();
    guard.Start();
    // Both timers must be running before this call, because it does not return until the box
    // closes.
    return ShowClientMessage(text, caption, kel, icon);
}

TEST(KelMessageBoxWindow, ShowsTextAndDetailsAndClosesOnOk) {
    TKELFile kel;
    kel.App_ID = "app-42";
    kel.App_name = "Ledger";
    kel.Server_Address = "10.1.2.3";
    kel.UserName = "616C696365";
    BoxSeen seen;
    const int result = RunWatchedBox("The server refused the logon.", "Box under test 1", &kel, 2, "Box under test 1", seen);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.caption, "Box under test 1");
    EXPECT_EQ(seen.text, "The server refused the logon.");
    EXPECT_TRUE(seen.glyphVisible);
    EXPECT_EQ(seen.exStyle & WS_EX_APPWINDOW, WS_EX_APPWINDOW);
    EXPECT_FALSE(seen.memoVisibleAtStart);
    EXPECT_TRUE(seen.memoVisibleAfterClick);
    // Showing the details adds 152 to the client height, going from 172 to 324.
    EXPECT_EQ(seen.heightAtStart, 324 - 152);
    EXPECT_EQ(seen.heightShown, 324);
    EXPECT_EQ(seen.heightHiddenAgain, seen.heightAtStart);
    EXPECT_EQ(seen.linkHiddenAgain, seen.link);
    EXPECT_EQ(seen.link.substr(seen.link.size() - 3), ">>>");
    EXPECT_EQ(seen.linkShown.substr(0, 3), "<<<");

    const std::string expectedStart =
        "The server refused the logon.\r\n\r\n[Application]\r\nAppID=app-42\r\nAppName=Ledger\r\n[Server]\r\n"
        "IP=10.1.2.3\r\n[Client]\r\nUser=alice\r\nComputer=" + GetLocalComputerName() + "\r\nIP=";
    EXPECT_EQ(seen.memo.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(seen.memo.find("\r\nFP="), std::string::npos);
}

TEST(KelMessageBoxWindow, EmptyCaptionAndNoIconNoRecord) {
    BoxSeen seen;
    // Icon 3 has no glyph, and an empty caption must appear under the default title.
    const int result = RunWatchedBox("Plain note", "", nullptr, 3, "Kel Client", seen);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.caption, "Kel Client");
    EXPECT_FALSE(seen.glyphVisible);
    EXPECT_EQ(seen.memo.substr(0, 33), "Plain note\r\n\r\n[Client]\r\nComputer=");
    EXPECT_EQ(seen.memo.find("[Application]"), std::string::npos);
}

TEST(KelMessageBoxWindow, ProgramsOtherWindowsTakeNoInputWhileItShows) {
    Wnd main;
    ASSERT_TRUE(main.Create({.title = "under the box", .style = WS_POPUP | WS_VISIBLE, .x = 0, .y = 0, .width = 200,
                             .height = 100}));
    Wnd disabled;
    ASSERT_TRUE(disabled.Create({.title = "disabled", .style = WS_POPUP | WS_VISIBLE | WS_DISABLED}));
    bool found = false, mainEnabled = true;
    Timer watch(50);
    watch.onTick = [&] {
        HWND box = FindWindowA(nullptr, "Modal box");
        if (!box || !IsWindowVisible(box)) return;
        watch.Stop();
        found = true;
        // Read while the box is up; after it returns, the same window must be enabled again.
        mainEnabled = IsWindowEnabled(main.Handle()) != FALSE;
        PostMessageA(GetDlgItem(box, KelMsgOkId), BM_CLICK, 0, 0);
    };
    watch.Start();
    EXPECT_EQ(ShowClientMessage("Over everything", "Modal box", nullptr, 3), IDOK);
    ASSERT_TRUE(found);
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(IsWindowEnabled(main.Handle()));
    // A window that was disabled before stays so.
    EXPECT_FALSE(IsWindowEnabled(disabled.Handle()));
}

TEST(KelMessageBoxWindow, LocalMachineData) {
    const std::string name = GetLocalComputerName();
    EXPECT_FALSE(name.empty());
    // 15 characters is the NetBIOS computer name limit.
    EXPECT_LE(name.size(), 15u);
    const std::string ips = GetLocalIpList();
    EXPECT_EQ(ips.find(' '), std::string::npos);
}

// Counts the close requests that reach the owner, so the effect of the step window's Cancel can be
// seen.
class CloseCounter : public Wnd {
public:
    int closes = 0;

protected:
    bool OnClose() override {
        ++closes;
        return true;
    }
};

TEST(StepInfoWindow, AnimatesToThePastLimitAndSwitchesToCompactOnLogon) {
    CloseCounter owner;
    ASSERT_TRUE(owner.Create({}));
    TfrmStepInfo step;
    ASSERT_TRUE(step.CreateForm());
    step.SetOwnerWindow(owner.Handle());
    step.SetHeaderCaption("Connecting");
    step.SetStatusText("Looking up the server");
    EXPECT_EQ(step.StatusText(), "Looking up the server");

    step.ShowStep("Connect");
    EXPECT_TRUE(step.IsVisible());
    EXPECT_FALSE(step.IsCompact());

    // Starting at the limit, the bar shows 10 at once and the animation runs on to 15.
    step.SetProgress(10, 5, 10);
    EXPECT_TRUE(step.IsAnimating());
    EXPECT_EQ(step.BarPosition(), 10);
    // The animation moves only while messages are pumped, and 20 seconds is the bound before
    // failing.
    ASSERT_TRUE(PumpUntil([&] { return !step.IsAnimating(); }, 20000));
    EXPECT_EQ(step.Position(), 15);
    EXPECT_EQ(step.BarPosition(), 15);

    step.SetProgress(60, 20, 95);
    ASSERT_TRUE(PumpUntil([&] { return !step.IsAnimating(); }, 20000));
    // From 60 in steps of 20, 100 is the first value past 95.
    EXPECT_EQ(step.Position(), 100);

    step.ShowStep("LogOn");
    EXPECT_TRUE(step.IsVisible());
    EXPECT_TRUE(step.IsCompact());
    // Once compact, the window stays compact for a step other than logon.
    step.ShowStep("Connect");
    EXPECT_TRUE(step.IsCompact());

    step.btnCancelClick();
    EXPECT_EQ(owner.closes, 1);
}

// A 24-bit bitmap file of one colour.
std::string SolidBitmapFile(int width, int height, COLORREF color) {
    // Each row is padded to a multiple of 4 bytes: width 40 gives 120 bytes, and width 5 would
    // give 15, rounded up to 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header followed by the 40-byte info header.
    std::string file(54 + static_cast<std::size_t>(stride) * height, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    // One plane and 24 bits per pixel; compression and the other fields stay zero from the initial
    // fill.
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
            // Each pixel is stored as blue, green, red.
            file[at] = static_cast<char>(GetBValue(color));
            file[at + 1] = static_cast<char>(GetGValue(color));
            file[at + 2] = static_cast<char>(GetRValue(color));
        }
    return file;
}

// What the screen shows at a point of the window's client area.
COLORREF ShownAt(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    // Reads the screen, not the window, so it sees what was actually painted.
    const COLORREF color = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return color;
}

// The top panel is white; the step picture shows on it only when the
// language names one.
TEST(StepInfoWindow, ThePanelIsWhiteAndShowsThePictureOnlyWhenThereIsOne) {
    TfrmStepInfo step;
    ASSERT_TRUE(step.CreateForm());
    step.ShowStep("Connect");
    // Pumps messages for 300 ms so the window can paint; the condition is never true.
    PumpUntil([] { return false; }, 300);
    const int panelMiddle = 24 + 25;
    EXPECT_FALSE(step.ShowsStepImage());
    for (int x : {20, 140, 250}) EXPECT_EQ(ShownAt(step.Handle(), x, panelMiddle), RGB(255, 255, 255)) << x;

    EXPECT_FALSE(step.LoadStepImage(""));
    EXPECT_FALSE(step.ShowsStepImage());
    ScratchFolder folder;
    folder.Write("step.bmp", SolidBitmapFile(40, 20, RGB(200, 30, 30)));
    ASSERT_TRUE(step.LoadStepImage(folder.File("step.bmp")));
    EXPECT_TRUE(step.ShowsStepImage());
    PumpUntil([] { return false; }, 300);
    // In the picture's place, left of the icon.
    EXPECT_EQ(ShownAt(step.Handle(), 8 + (309 - 56) / 2, panelMiddle), RGB(200, 30, 30));
}

TEST(FormTestWindow, ListsRecordsOrZeroWithoutSeamlessHandler) {
    std::vector<SeamlessWindowView> records{{0x1A, 0x2B, true, 1, 2, 3, 4}, {0x3C, 0x4D, false, 5, 6, 7, 8}};
    // The form calls the source on each click, so pointing it at records later changes the next
    // listing.
    const std::vector<SeamlessWindowView>* source = nullptr;
    TFormTest form(nullptr, [&] { return source; });
    ASSERT_TRUE(form.IsAlive());
    form.btn1Click();
    EXPECT_EQ(form.CountText(), "0");
    EXPECT_EQ(form.ListText(), "");
    source = &records;
    form.btn1Click();
    EXPECT_EQ(form.CountText(), "2");
    const std::vector<std::string> lines = FormTestLines(records);
    // The list holds the same lines FormTestLines makes, joined with CRLF and no trailing break.
    EXPECT_EQ(form.ListText(), lines[0] + "\r\n" + lines[1]);
}

}  // namespace
