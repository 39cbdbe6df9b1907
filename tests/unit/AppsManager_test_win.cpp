/*
 * Windows tests of TAppsManager with real windows: a DesktopOwner popup takes the main window's
 * place and paints one wallpaper colour on WM_PRINTCLIENT. The manager places a picture control
 * and a label control for each record inside a 400 x 272 area of it. Launches go through
 * AppsLaunchServices lambdas in the fixture, which count farm requests and opened files, return
 * the reply set by the test and record default IDs. A MessageBoxes poller answers error boxes and
 * keeps their texts. Pixels are read either by having a control print itself into a bitmap or from
 * the screen after painting. Clicks and pointer moves are sent as messages straight to the child
 * under a rectangle's centre.
 */
#include "AppImage_win.h"
#include "CapturedExceptions.h"
#include "Controls.h"
#include "GraphicControls.h"
#include "IconFileBytes.h"
#include "LanguageStyle.h"
#include "Menu.h"
#include "ProgramFolder.h"
#include "ScratchFolder.h"
#include "UnitAppsManager.h"
#include "UnitProxyClient.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The owner's wallpaper, which tests read wherever a transparent control shows its parent.
const COLORREF kWallpaper = RGB(0, 128, 0);
// The colour the tests expect inside RedIcon's picture.
const COLORREF kIconRed = RGB(255, 0, 0);

// A main window in small: its background layers are one colour, painted on
// WM_PRINTCLIENT as the transparent controls ask for it.
class DesktopOwner : public Wnd {
public:
    // Tests change this and then tell the manager, so the next WM_PRINTCLIENT paints the new
    // colour.
    COLORREF wallpaper = kWallpaper;

protected:
    // Fills the whole client area into the DC passed in wParam, so any point a transparent child
    // asks for comes back in the wallpaper colour; other messages go to the base class.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_PRINTCLIENT) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            HBRUSH brush = CreateSolidBrush(wallpaper);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            DeleteObject(brush);
            return 0;
        }
        return Wnd::WndProc(msg, wParam, lParam);
    }
};

// Built once and returned by every call, so IconHandle of any result names the same icon that the
// menu test compares with.
std::shared_ptr<const AppImage> RedIcon() {
    static std::shared_ptr<const AppImage> icon =
        SystemAppImageMaker().MakeIcon(CheckIconFile(IconFileBytes({{32, 32}})));
    return icon;
}

// Only non-folders get an icon here; folders get the one the manager was given by SetFolderIcon.
// Names are "Name " plus the ID, which the menu test reads back.
std::unique_ptr<TAppRecord> Entry(std::string id, std::string parent = {}, bool isDir = false,
                                  std::string url = {}, int type = 0) {
    auto record = std::make_unique<TAppRecord>();
    record->ID = id;
    record->Name = "Name " + id;
    record->ParentID = parent;
    record->IsDir = isDir;
    record->AppType = type;
    record->SetUrl(url);
    if (!isDir) record->Icon = RedIcon();
    return record;
}

// The bitmap is selected into a memory DC only for the read. The old object is put back before
// DeleteDC, so the bitmap is no longer selected when the caller deletes it.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF pixel = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return pixel;
}

// Has a control draw itself as it looks (WM_PRINTCLIENT) into a bitmap and
// reads pixels of it.
template <typename Read>
auto ReadPrinted(HWND control, Read read) {
    // The bitmap is made compatible with the screen DC because a new memory DC starts with a
    // one-pixel monochrome bitmap, and a bitmap compatible with that would lose the colours.
    RECT client{};
    GetClientRect(control, &client);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // read runs while the bitmap is still selected; its result is kept and returned after the DC
    // and the bitmap are released.
    const auto result = read(dc, client);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return result;
}

COLORREF PrintedPixel(HWND control, int x, int y) {
    return ReadPrinted(control, [x, y](HDC dc, const RECT&) { return GetPixel(dc, x, y); });
}

// How many pixels of the control show the colour.
int PrintedPixelsOf(HWND control, COLORREF colour) {
    return ReadPrinted(control, [colour](HDC dc, const RECT& client) {
        // Scans every pixel of the client area, so a non-zero count shows that some text or
        // picture in that colour was drawn.
        int count = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) count += GetPixel(dc, x, y) == colour;
        return count;
    });
}

// Answers the message boxes that a launch shows and keeps their texts.
class MessageBoxes {
public:
    // Polling starts as soon as the object exists. Execute does not return until its box closes,
    // so the answer has to come while the box is up.
    MessageBoxes() : timer_(30, [this] { Answer(); }) { timer_.Start(); }
    // One entry per answered box, in order; the text joins the text of every Static child.
    std::vector<std::string> texts;
    // The same texts as the box shows them, whatever the system's code page.
    std::vector<std::u16string> wideTexts;
    std::vector<std::string> captions;

private:
    void Answer() {
        // #32770 is the dialog class that message boxes use; boxes of other threads are left
        // alone.
        HWND box = FindWindowA("#32770", nullptr);
        if (!box || GetWindowThreadProcessId(box, nullptr) != GetCurrentThreadId()) return;
        char caption[256] = {};
        GetWindowTextA(box, caption, sizeof caption);
        std::string text;
        std::u16string wideText;
        // Static children hold the message, and one with no text, such as the one for the box's
        // icon, adds nothing.
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char cls[32] = {};
            GetClassNameA(child, cls, sizeof cls);
            if (lstrcmpiA(cls, "Static") != 0) continue;
            char buffer[1024] = {};
            if (GetWindowTextA(child, buffer, sizeof buffer) > 0) text += buffer;
            wchar_t wide[1024] = {};
            const int length = GetWindowTextW(child, wide, 1024);
            // GetWindowTextW returns 0 on failure, and the max keeps a negative length out.
            // wchar_t and char16_t are both 16 bits on Windows, so the cast reads the same units.
            wideText.append(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(std::max(length, 0)));
        }
        captions.push_back(caption);
        texts.push_back(text);
        wideTexts.push_back(wideText);
        // Posted rather than sent, so the box handles OK in its own loop after Answer returns.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    // Declared last, so it is destroyed before the vectors that Answer fills.
    Timer timer_;
};

class AppsManagerTest : public testing::Test {
protected:
    // The owner is a visible 440 x 362 popup at the screen's origin, so the area {20, 30, 420,
    // 302} lies inside its client area.
    void SetUp() override {
        Wnd::CreateArgs args;
        args.title = "apps desktop owner";
        args.style = WS_POPUP | WS_VISIBLE;
        args.x = args.y = 0;
        args.width = 440;
        args.height = 362;
        ASSERT_NE(owner.Create(args), nullptr);

        // Counts each request, hands back replyDesc and replyResult as the test set them, and
        // fills in a host that openApplication checks it was given.
        services.getApplication = [this](TKELFile& kel, std::string& msgId, std::string& msgDesc) {
            ++requests;
            msgDesc = replyDesc;
            kel.FarmHost = "farm.example";
            return replyResult;
        };
        // Throws openError when one is set, which a launch must then report in a message box.
        services.openApplication = [this](const TKELFile& kel) {
            ++opened;
            EXPECT_EQ(kel.FarmHost, "farm.example");
            if (!openError.empty()) throw std::runtime_error(openError);
        };
        services.setDefaultAppId = [this](const std::string& id) { defaultIds.push_back(id); };
        services.programFolder = ProgramFolder();
        // The manager's picture and label controls are children of the owner, which is how ChildAt
        // finds them.
        manager = std::make_unique<TAppsManager>(owner.Handle(), scratch.File("Farms.ini"), services);
        HICON folder = IconHandle(RedIcon().get());
        // Folders show the same red icon as apps.
        manager->SetFolderIcon(folder);
        manager->SetArea({20, 30, 420, 302});

        // Sorted by ID (the default): F, a1, a2, a3, f1, t2.
        list.push_back(Entry("a2"));
        list.push_back(Entry("F", {}, true));
        list.push_back(Entry("f1", "F"));
        list.push_back(Entry("a1"));
        // a3's address holds a blank, which IsSafeLaunchArgument refuses.
        list.push_back(Entry("a3", {}, false, "KEL://farm/a b"));
        // t2 is type 2, so its address goes to the download program.
        list.push_back(Entry("t2", {}, false, "KEL://farm:80/app?id=2", 2));
    }

    void TearDown() override {
        // The manager goes first, and the messages left in the queue are then handled while the
        // owner still exists.
        manager.reset();
        PumpMessages();
    }

    std::string ExpectedErrorCaption() const {
        // The caption is the current language's Agent_ErrorTip text, or "Error" when there is no
        // language or no text.
        const std::string text = CurrentLanguage ? CurrentLanguage->GetText("Agent_ErrorTip") : std::string();
        return text.empty() ? "Error" : text;
    }

    // The child window under the centre of a rectangle of the owner.
    HWND ChildAt(const RECT& box) const {
        // Coordinates are the owner's client coordinates, and CWP_SKIPINVISIBLE passes over hidden
        // controls, so a hidden icon's window is never returned.
        const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        return ChildWindowFromPointEx(owner.Handle(), centre, CWP_SKIPINVISIBLE);
    }

    // Press at (5, 5), move by moveX and release, each sent so it is handled before Click returns;
    // moveX tests how far a press may move and still count as a click.
    void Click(HWND target, int moveX = 0) {
        SendMessageA(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageA(target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5 + moveX, 5));
        SendMessageA(target, WM_LBUTTONUP, 0, MAKELPARAM(5 + moveX, 5));
    }

    // Tests that launch end by expecting no reports here.
    CapturedExceptions captured;
    ScratchFolder scratch;
    DesktopOwner owner;
    AppsLaunchServices services;
    std::unique_ptr<TAppsManager> manager;
    TAppList list;
    // Counters and replies shared with the services lambdas; a test sets the replies before the
    // launch that reads them.
    int requests = 0;
    int opened = 0;
    int replyResult = 0;
    std::string replyDesc;
    std::string openError;
    std::vector<std::string> defaultIds;
};

TEST_F(AppsManagerTest, LoadedIconsSitOnTheDesktopArea) {
    EXPECT_EQ(manager->Load(list), 5);  // the folder is not counted
    ASSERT_EQ(manager->ItemCount(), 6u);
    std::vector<std::string> ids;
    for (size_t i = 0; i < manager->ItemCount(); ++i) ids.push_back(manager->Item(i).AppRecord().ID.str());
    EXPECT_EQ(ids, (std::vector<std::string>{"F", "a1", "a2", "a3", "f1", "t2"}));
    // Loading alone shows nothing until Arrange places the items.
    for (size_t i = 0; i < manager->ItemCount(); ++i) EXPECT_FALSE(manager->Item(i).IsShown()) << i;

    // Layout 0 fills columns from the top left. f1 (item 4) is inside F and stays hidden, so t2
    // takes the top of the second column.
    manager->Arrange(0, "");
    // Column from the top left of the 400 x 272 area at (20, 30); f1 is in the folder.
    struct Place {
        size_t item;
        RECT picture;
        RECT label;
    };
    for (const Place& p : {Place{0, {44, 40, 76, 72}, {30, 72, 90, 96}},
                           Place{1, {44, 106, 76, 138}, {30, 138, 90, 162}},
                           Place{2, {44, 172, 76, 204}, {30, 204, 90, 228}},
                           Place{3, {44, 238, 76, 270}, {30, 270, 90, 294}},
                           Place{5, {114, 40, 146, 72}, {100, 72, 160, 96}}}) {
        TVULApplication& item = manager->Item(p.item);
        EXPECT_TRUE(item.IsShown()) << p.item;
        const RECT picture = item.PictureBounds();
        const RECT label = item.LabelBounds();
        EXPECT_TRUE(EqualRect(&picture, &p.picture)) << p.item << ": " << picture.left << "," << picture.top;
        EXPECT_TRUE(EqualRect(&label, &p.label)) << p.item << ": " << label.left << "," << label.top;
        char text[64] = {};
        // The label control under the label's rectangle carries the record's name as its window
        // text.
        GetWindowTextA(ChildAt(label), text, sizeof text);
        EXPECT_EQ(std::string(text), item.AppRecord().Name.str());
    }
    EXPECT_FALSE(manager->Item(4).IsShown());
    EXPECT_NE(manager->Item(0).AppRecord().Icon, nullptr);  // the folder picture
    EXPECT_EQ(manager->PageCount(), 1);

    // A new area re-arranges at once.
    manager->SetArea({0, 0, 400, 272});
    // With the area {0, 0, 400, 272} the first picture goes to 0 + 10 + 14 = 24 across and 0 + 10
    // = 10 down.
    const RECT moved = manager->Item(0).PictureBounds();
    EXPECT_EQ(moved.left, 24);
    EXPECT_EQ(moved.top, 10);
}

TEST_F(AppsManagerTest, FolderClickOpensTheFolder) {
    manager->Load(list);
    // Layout 1 fills rows. Opening the folder keeps that layout and starts F's items at the top
    // left, where f1's picture lands at (44, 40).
    manager->Arrange(1, "");
    // Clicking a folder's picture opens the folder instead of launching, so no request is made and
    // no default ID is recorded.
    Click(ChildAt(manager->Item(0).PictureBounds()));
    EXPECT_EQ(manager->CurrentFolder(), "F");
    EXPECT_EQ(manager->Layout(), 1);
    EXPECT_TRUE(manager->Item(4).IsShown());
    EXPECT_FALSE(manager->Item(0).IsShown());
    const RECT first = manager->Item(4).PictureBounds();
    EXPECT_EQ(first.left, 44);
    EXPECT_EQ(first.top, 40);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(defaultIds.empty());
}

// Two clicks in a row on a1 make one launch because the second is dropped; a2's later click still
// counts.
TEST_F(AppsManagerTest, DoubleClickLaunchesOnceAndARealMoveLaunchesNothing) {
    manager->Load(list);
    manager->Arrange(0, "");
    const HWND a1 = ChildAt(manager->Item(1).LabelBounds());
    Click(a1);
    Click(a1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(defaultIds, std::vector<std::string>{"a1"});

    // A tremble within the drag rectangle is still a click...
    Click(ChildAt(manager->Item(2).PictureBounds()), GetSystemMetrics(SM_CXDRAG));
    EXPECT_EQ(requests, 2);
    // ...a move beyond it is not.
    manager->OpenFolder("F");
    // f1 lives in F, so the folder was opened to show it. A move one pixel past SM_CXDRAG makes
    // its press a move rather than a click.
    Click(ChildAt(manager->Item(4).PictureBounds()), GetSystemMetrics(SM_CXDRAG) + 1);
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(captured.reports.empty());
}

TEST_F(AppsManagerTest, FarmRefusalsAndOpenErrorsAreShown) {
    struct Case {
        int result;
        std::string desc;
        std::string openError;
        std::u16string shown;
    };
    // Each case reloads a one-item list and sets the farm's reply. A non-zero result shows its
    // text and skips opening; a zero result opens unless openApplication throws.
    for (const Case& c :
         {Case{5, "No licence left", {}, u"No licence left"}, Case{-1, "", {}, u""},
          // The preset failure text is code page 936 bytes; it must not show
          // as the system code page's reading of them.
          Case{-1, std::string(FarmUnreachableText), {}, u"\u65E0\u6CD5\u8FDE\u63A5\u670D\u52A1\u5668"},
          Case{0, "", "Cannot write the connection file", u"Cannot write the connection file"}}) {
        list.clear();
        list.push_back(Entry("app"));
        manager->Load(list);
        replyResult = c.result;
        replyDesc = c.desc;
        openError = c.openError;
        const int openedBefore = opened;
        // Created before Execute so its polling runs while the launch's box waits for an answer.
        MessageBoxes boxes;
        manager->Item(0).Execute();
        ASSERT_EQ(boxes.wideTexts.size(), 1u) << c.result;
        // Compared as UTF-16, so the check holds whatever the system's ANSI code page is.
        EXPECT_TRUE(boxes.wideTexts[0] == c.shown) << c.desc;
        EXPECT_EQ(boxes.captions[0], ExpectedErrorCaption());
        // Only a zero result reaches openApplication.
        EXPECT_EQ(opened - openedBefore, c.result == 0 ? 1 : 0);
    }
    EXPECT_TRUE(captured.reports.empty());
}

TEST_F(AppsManagerTest, LaunchAddressesStartTheirProgramUnlessUnsafe) {
    // The stand-in download program in the test's folder records how it was started.
    const std::string record = scratch.File("Zandrow.log");
    // Set before the launches so the started programs inherit it; it is cleared once both have
    // written.
    SetEnvironmentVariableA("ZANDROW_RECORD", record.c_str());
    manager->Load(list);
    MessageBoxes boxes;

    manager->Item(3).Execute();  // a3: an address with a blank
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.captions[0], ExpectedErrorCaption());
    // The refused address stops the launch before any request is made.
    EXPECT_EQ(requests, 0);

    // t2's address is safe, so no second box appears.
    manager->Item(5).Execute();  // t2: type 2 goes to the download program
    // This reply is read only by a2's request, which comes after t2's launch.
    replyResult = -9;
    replyDesc = "http://farm.example/Download.XGI?pram=App";
    manager->Item(2).Execute();  // a2 without an address: the farm asks for a download
    // Each start is recorded as the quoted program path, a blank and the argument, followed by
    // CRLF.
    const std::string program = "\"" + ProgramFolder() + "Zandrow.exe\" ";
    const std::string expected = program + "KEL://farm:80/app?id=2\r\n" + program + replyDesc + "\r\n";
    // The started programs run apart from the test, so it waits up to 20000 for the file to reach
    // both lines' total length.
    EXPECT_TRUE(PumpUntil([&] { return ScratchFolder::Read(record).size() >= expected.size(); }, 20000));
    SetEnvironmentVariableA("ZANDROW_RECORD", nullptr);
    // The two starts may finish in either order.
    const std::string written = ScratchFolder::Read(record);
    EXPECT_NE(written.find(program + "KEL://farm:80/app?id=2\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find(program + replyDesc + "\r\n"), std::string::npos) << written;
    EXPECT_EQ(boxes.texts.size(), 1u);
    // a3 is recorded as the default even though its address was refused.
    EXPECT_EQ(defaultIds, (std::vector<std::string>{"a3", "t2", "a2"}));
}

TEST_F(AppsManagerTest, MenuTreeIsBuiltUnderTheRoot) {
    // SetMenu comes before Load so that the load builds the entries under root.
    MenuItem root;
    root.text = "Programs";
    manager->SetMenu(&root);
    manager->Load(list);
    ASSERT_NE(root.subMenu, nullptr);
    Menu& menu = *root.subMenu;
    // f1 is not at the top; it appears in F's submenu.
    ASSERT_EQ(menu.Count(), 5u);  // F, a1, a2, a3, t2
    EXPECT_EQ(menu.Item(0).text, "Name F");
    ASSERT_NE(menu.Item(0).subMenu, nullptr);
    ASSERT_EQ(menu.Item(0).subMenu->Count(), 1u);
    EXPECT_EQ(menu.Item(0).subMenu->Item(0).text, "Name f1");
    EXPECT_EQ(menu.Item(1).text, "Name a1");
    // Menu entries take the record's icon, here the shared RedIcon.
    EXPECT_EQ(menu.Item(1).Icon(), IconHandle(RedIcon().get()));
    // Choosing a menu entry launches its record the way a click does.
    menu.Item(0).subMenu->Item(0).onClick();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(defaultIds, std::vector<std::string>{"f1"});

    manager->Clear();
    EXPECT_EQ(menu.Count(), 0u);
    EXPECT_EQ(manager->ItemCount(), 0u);
    // root is a local that goes before TearDown resets the manager, so the manager is detached
    // from it first.
    manager->SetMenu(nullptr);
}

TEST_F(AppsManagerTest, PointerHighlightsOneIconAndRightClickAsksForTheMenu) {
    manager->Load(list);
    manager->Arrange(0, "");
    TVULApplication* menuFor = nullptr;
    // Records which icon the right click asked a menu for.
    manager->onIconMenu = [&](TVULApplication& item, POINT) { menuFor = &item; };

    const HWND label = ChildAt(manager->Item(1).LabelBounds());
    const HWND picture = ChildAt(manager->Item(1).PictureBounds());
    EXPECT_EQ(PrintedPixel(picture, 16, 16), kIconRed);
    EXPECT_EQ(PrintedPixel(label, 1, 1), kWallpaper);
    // Moving the pointer over an icon selects it, with no button held.
    SendMessageA(label, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(manager->Selected(), &manager->Item(1));
    const RECT grown = manager->Item(1).LabelBounds();
    // Selected, the label takes AppLabelWidth; a short name such as "Name a1" does not widen it
    // further.
    EXPECT_EQ(grown.right - grown.left, AppLabelWidth);
    // Blended with the highlight colour; the label is no longer see-through.
    const COLORREF blended = PrintedPixel(picture, 16, 16);
    EXPECT_NE(blended, kIconRed);
    EXPECT_NE(blended, RGB(0, 0, 0)) << "the icon vanished";
    EXPECT_EQ(PrintedPixel(label, 1, 1), GetSysColor(COLOR_ACTIVECAPTION));

    // Selecting another icon returns the first to its normal height, its plain icon colour and its
    // see-through label.
    SendMessageA(ChildAt(manager->Item(2).PictureBounds()), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(manager->Selected(), &manager->Item(2));
    const RECT back = manager->Item(1).LabelBounds();
    EXPECT_EQ(back.bottom - back.top, AppLabelHeight);
    EXPECT_EQ(PrintedPixel(picture, 16, 16), kIconRed);
    EXPECT_EQ(PrintedPixel(label, 1, 1), kWallpaper);

    // With nothing selected, a right press and release on a3 asks for the menu and selects a3
    // without launching.
    manager->DeselectAll();
    const HWND a3 = ChildAt(manager->Item(3).PictureBounds());
    SendMessageA(a3, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    SendMessageA(a3, WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(menuFor, &manager->Item(3));
    EXPECT_EQ(manager->Selected(), &manager->Item(3));
    EXPECT_EQ(requests, 0);
}

// A word wider than the label ("Spreadsheet") shows whole while the label
// is highlighted, and the label stays centred under its picture.
TEST_F(AppsManagerTest, AHighlightedLabelGrowsToItsWholeName) {
    // In the second column, away from the area's edges.
    list.clear();
    // Two items in layout 1 sit side by side, so item 1 is in the second column.
    list.push_back(Entry("a1"));
    list.push_back(Entry("a2"));
    list[1]->Name = "Spreadsheetworkbooks";
    manager->Load(list);
    manager->Arrange(1, "");
    const RECT picture = manager->Item(1).PictureBounds();
    SendMessageA(ChildAt(manager->Item(1).LabelBounds()), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    ASSERT_EQ(manager->Selected(), &manager->Item(1));
    const RECT grown = manager->Item(1).LabelBounds();
    EXPECT_GT(grown.right - grown.left, AppLabelWidth);
    // Comparing sums of left and right avoids halving; the centres may differ by one pixel when
    // the extra width is odd.
    EXPECT_LE(std::abs((grown.left + grown.right) - (picture.left + picture.right)), 1);
    // Its whole width is the label's, with the highlight colour at both ends.
    const HWND label = ChildAt(grown);
    EXPECT_EQ(PrintedPixel(label, 1, 1), GetSysColor(COLOR_ACTIVECAPTION));
    manager->DeselectAll();
    const RECT back = manager->Item(1).LabelBounds();
    // Deselecting shrinks the label back to AppLabelWidth.
    EXPECT_EQ(back.right - back.left, AppLabelWidth);
}

// The owner's background changes (a colour scheme, a picture) or the icons
// move (a new arrangement or order): every icon shows the background it now
// stands on without the pointer passing over it, and its label a colour
// that reads on it.
TEST_F(AppsManagerTest, IconsShowTheNewBackgroundAtOnce) {
    manager->Load(list);
    manager->Arrange(0, "");
    // UpdateWindow paints the owner at once, and PumpMessages handles the children's paints that
    // follow.
    UpdateWindow(owner.Handle());
    PumpMessages();
    // Reads what is on the screen rather than what a control would print, so the check covers the
    // painting that really happened.
    auto shownPixel = [](HWND window, int x, int y) {
        HDC dc = GetDC(window);
        const COLORREF pixel = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return pixel;
    };
    const HWND label = ChildAt(manager->Item(1).LabelBounds());
    ASSERT_EQ(shownPixel(label, 1, 1), kWallpaper);

    owner.wallpaper = RGB(240, 240, 200);
    // BackgroundChanged tells the icons about the new colour; the owner paints it on the next
    // WM_PRINTCLIENT.
    manager->BackgroundChanged(owner.wallpaper);
    UpdateWindow(owner.Handle());
    PumpMessages();
    EXPECT_EQ(shownPixel(label, 1, 1), owner.wallpaper);

    owner.wallpaper = RGB(0, 0, 96);
    // This time the manager is not told. Re-sorting and re-arranging move the icons, and each
    // shown label must still show the new wallpaper.
    manager->Sort(SortByName);
    manager->Arrange(LayoutKeep, "");
    UpdateWindow(owner.Handle());
    PumpMessages();
    for (size_t i = 0; i < manager->ItemCount(); ++i) {
        if (!manager->Item(i).IsShown()) continue;
        EXPECT_EQ(shownPixel(ChildAt(manager->Item(i).LabelBounds()), 1, 1), owner.wallpaper) << i;
    }
}

// Light letters on a dark desktop, dark ones on a light desktop.
TEST_F(AppsManagerTest, LabelsTakeAColourThatReadsOnTheBackground) {
    manager->Load(list);
    manager->Arrange(0, "");
    const HWND label = ChildAt(manager->Item(1).LabelBounds());
    // Counts the label's pixels of exactly that colour in a printed copy of it.
    auto countPixels = [&](COLORREF colour) { return PrintedPixelsOf(label, colour); };
    // A dark background gives white text and no black.
    manager->BackgroundChanged(RGB(32, 40, 48));
    EXPECT_GT(countPixels(RGB(255, 255, 255)), 0);
    EXPECT_EQ(countPixels(RGB(0, 0, 0)), 0);
    // Highlighted and back, it keeps the colour.
    SendMessageA(label, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    // Selecting and then deselecting the label does not reset its text colour.
    manager->DeselectAll();
    EXPECT_GT(countPixels(RGB(255, 255, 255)), 0);
    // A light background switches the text to black.
    manager->BackgroundChanged(RGB(200, 200, 210));
    EXPECT_EQ(countPixels(RGB(255, 255, 255)), 0);
    EXPECT_GT(countPixels(RGB(0, 0, 0)), 0);
}

TEST_F(AppsManagerTest, ShorterListOnReloadReturnsToAPageThatExists) {
    // app10..app34 keep this order under the ID sort, because two-digit numbers compare byte by
    // byte in numeric order.
    TAppList many;
    for (int i = 0; i < 25; ++i) many.push_back(Entry("app" + std::to_string(10 + i)));
    manager->Load(many);
    EXPECT_EQ(manager->PageCount(), 2);
    // Page 1 shows item 20 onward, and item 19 stays on page 0.
    manager->SetPage(1);
    EXPECT_TRUE(manager->Item(20).IsShown());
    EXPECT_FALSE(manager->Item(19).IsShown());

    // The new list has five root entries, which fit one page, so the load brings the page back to
    // 0.
    manager->Load(list);
    EXPECT_EQ(manager->CurrentPage(), 0);
}

TEST_F(AppsManagerTest, PagePictureShowsTheBackgroundAndTheIcons) {
    manager->Load(list);
    manager->Arrange(0, "");
    // A page past the last one and a negative page both give no bitmap.
    EXPECT_EQ(manager->RenderPage(1), nullptr);
    EXPECT_EQ(manager->RenderPage(-1), nullptr);
    HBITMAP page = manager->RenderPage(0);
    ASSERT_NE(page, nullptr);
    BITMAP info{};
    GetObjectA(page, sizeof info, &info);
    // The bitmap is the area's size, 400 x 272, and shows the wallpaper where no icon is.
    EXPECT_EQ(info.bmWidth, 400);
    EXPECT_EQ(info.bmHeight, 272);
    EXPECT_EQ(PixelOf(page, 2, 2), kWallpaper);
    // a1's picture, the second in the first column, at (24, 76) in the page.
    EXPECT_EQ(PixelOf(page, 24 + 16, 76 + 16), kIconRed);
    // The caller owns the bitmap and deletes it.
    DeleteObject(page);
}

TEST_F(AppsManagerTest, GraphicControlsShowTheParentBeneathWhenTransparent) {
    TextLabel label;
    TextLabel::CreateArgs text;
    text.parent = owner.Handle();
    text.x = 100;
    text.y = 100;
    text.width = 60;
    text.height = 24;
    text.text = "x";
    text.transparent = true;
    text.background = RGB(0, 0, 255);
    ASSERT_NE(label.Create(text), nullptr);
    // At (58, 22), past the text "x", a transparent label shows the owner's wallpaper rather than
    // its own blue.
    EXPECT_EQ(PrintedPixel(label.Handle(), 58, 22), kWallpaper);
    label.SetTransparent(false);
    // Made opaque, the label fills with its background colour.
    EXPECT_EQ(PrintedPixel(label.Handle(), 58, 22), RGB(0, 0, 255));
    label.SetText("a name long enough to need three lines at sixty pixels");
    // AutoSize keeps the given width of 60 and grows the height to fit the wrapped text.
    label.AutoSize(60);
    RECT box{};
    GetClientRect(label.Handle(), &box);
    EXPECT_EQ(box.right, 60);
    EXPECT_GT(box.bottom, 24);

    PictureBox picture;
    PictureBox::CreateArgs image;
    image.parent = owner.Handle();
    image.width = image.height = 40;
    image.icon = IconHandle(RedIcon().get());
    image.transparent = true;
    image.hint = "Opens the ledger";
    ASSERT_NE(picture.Create(image), nullptr);
    // The hint window is made only when the pointer first moves over the picture, and it then
    // holds one tool.
    EXPECT_EQ(picture.HintWindow(), nullptr);
    SendMessageA(picture.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    ASSERT_NE(picture.HintWindow(), nullptr);
    EXPECT_EQ(SendMessageA(picture.HintWindow(), TTM_GETTOOLCOUNT, 0, 0), 1);
    SendMessageA(label.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(label.HintWindow(), nullptr);  // no hint text, no hint window
    EXPECT_EQ(PrintedPixel(picture.Handle(), 10, 10), kIconRed);
    EXPECT_EQ(PrintedPixel(picture.Handle(), 36, 36), kWallpaper);  // beyond the icon's own 32 pixels
    picture.SetStretch(true);
    // Stretched, the icon fills the 40 x 40 box, so (36, 36) is red too.
    EXPECT_EQ(PrintedPixel(picture.Handle(), 36, 36), kIconRed);

    std::vector<MouseButton> pressed;
    // A right press and a left double click are both reported as presses, each with its button.
    picture.onMouseDown = [&](MouseButton button, POINT) { pressed.push_back(button); };
    SendMessageA(picture.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, 0);
    SendMessageA(picture.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    EXPECT_EQ(pressed, (std::vector<MouseButton>{MouseButton::Right, MouseButton::Left}));
    SendMessageA(picture.Handle(), WM_LBUTTONUP, 0, 0);
}

}  // namespace
