/*
 * Drives the property dialog through its real modal loop. Keys and messages are posted before
 * ShowModal starts, so the loop dispatches them in the order they were posted, and a hidden Probe
 * window's WM_APP runs a check at a chosen point in that order. RunWithKeys guards each run with a
 * timer that ends a stuck dialog, reaching the form through a global because the timer callback
 * gets no pointer of its own. Controls are found by their text, or by their class and style, by
 * walking every descendant of the form.
 */
#include "AppImage_win.h"
#include "CapturedExceptions.h"
#include "IconFileBytes.h"
#include "UnitAppProperty.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::string TextOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    // GetWindowTextA ends the buffer with a null, so texts longer than 511 characters come back
    // cut.
    return text;
}

// The shown child window whose text is `text`.
HWND ChildWithText(HWND parent, const std::string& text) {
    struct Search {
        const std::string* text;
        HWND found;
        static BOOL CALLBACK Visit(HWND child, LPARAM param) {
            auto* s = reinterpret_cast<Search*>(param);
            // Returning FALSE stops the walk at the first match; if nothing matches, found stays
            // nullptr. EnumChildWindows also visits children of children.
            if (TextOf(child) != *s->text) return TRUE;
            s->found = child;
            return FALSE;
        }
    } search{&text, nullptr};
    EnumChildWindows(parent, Search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The shown child window whose class and style are these.
HWND ChildOfClass(HWND parent, const char* className, LONG_PTR style) {
    struct Search {
        const char* className;
        LONG_PTR style;
        HWND found;
        static BOOL CALLBACK Visit(HWND child, LPARAM param) {
            auto* s = reinterpret_cast<Search*>(param);
            char name[32] = {};
            GetClassNameA(child, name, sizeof name);
            // A window matches only when every bit of style is set in its own style, so
            // ES_MULTILINE picks the multi-line edit over single-line ones.
            if (lstrcmpiA(name, s->className) != 0 || (GetWindowLongPtrA(child, GWL_STYLE) & s->style) != s->style)
                return TRUE;
            s->found = child;
            return FALSE;
        }
    } search{className, style, nullptr};
    EnumChildWindows(parent, Search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A hidden window whose posted WM_APP runs a check inside the dialog's loop.
class Probe : public Wnd {
public:
    Probe() {
        CreateArgs args;
        // Without WS_VISIBLE the window never shows and only handles the messages posted to it.
        args.style = WS_POPUP;
        Create(args);
    }
    std::function<void()> onProbe;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != WM_APP) return Wnd::WndProc(msg, wParam, lParam);
        if (onProbe) onProbe();
        return 0;
    }
};

// The timer callback receives no user data, so it reaches the running form through this pointer.
TfrmAppProperty* gRunning = nullptr;

void CALLBACK EndRunning(HWND, UINT, UINT_PTR, DWORD) {
    // Neither case expects IDRETRY, so a dialog that the keys did not end fails the comparison
    // instead of hanging the test.
    if (gRunning) gRunning->EndModal(IDRETRY);
}

// The dialog's loop for the keys posted before it: a dialog that the keys
// fail to end is ended after a while with IDRETRY.
INT_PTR RunWithKeys(TfrmAppProperty& form, HWND focus) {
    gRunning = &form;
    // A timer with no window runs EndRunning when the modal loop dispatches its WM_TIMER, 3000 ms
    // after the start.
    const UINT_PTR timer = SetTimer(nullptr, 0, 3000, EndRunning);
    const INT_PTR result = form.ShowModal(nullptr, focus);
    // Cleared as soon as the run returns, so a later tick finds no form to end.
    gRunning = nullptr;
    KillTimer(nullptr, timer);
    return result;
}

TAppRecord EditorRecord() {
    TAppRecord record;
    record.ID = "APP0007";
    record.Name = "Text Editor";
    record.SetUrl("KEL://41424344");
    return record;
}

}  // namespace

// The dialog is modal for the whole program; Enter and Escape close it from
// the address box too, and Tab leaves that box.
TEST(AppPropertyForm, IsModalForTheProgramAndItsKeysWorkFromTheAddressBox) {
    CapturedExceptions exceptions;
    Wnd beneath;
    Wnd::CreateArgs window;
    window.title = "beneath";
    window.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    window.width = 200;
    window.height = 100;
    // This visible top-level window of the same program must be disabled while the dialog runs and
    // enabled again afterwards.
    ASSERT_NE(beneath.Create(window), nullptr);
    Probe probe;

    struct Case {
        const char* what;
        UINT key;
        INT_PTR result;
    } cases[] = {
        {"Escape", VK_ESCAPE, IDCANCEL},
        {"Enter", VK_RETURN, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmAppProperty form;
        ASSERT_TRUE(form.Build());
        form.ShowRecord(EditorRecord(), "");
        HWND memo = ChildOfClass(form.Handle(), "Edit", ES_MULTILINE);
        ASSERT_NE(memo, nullptr);
        HWND panel = GetWindow(form.Handle(), GW_CHILD);
        bool beneathEnabled = true;
        probe.onProbe = [&] { beneathEnabled = IsWindowEnabled(beneath.Handle()) != FALSE; };
        // The probe is posted before the key, so it reads the window's state while the dialog is
        // up and before the key ends it.
        PostMessageA(probe.Handle(), WM_APP, 0, 0);
        // The key goes straight to the multi-line edit, with a repeat count of 1 in lParam.
        PostMessageA(memo, WM_KEYDOWN, c.key, 1);
        EXPECT_EQ(RunWithKeys(form, memo), c.result);
        EXPECT_FALSE(beneathEnabled) << "the windows beneath took input";
        EXPECT_TRUE(IsWindowEnabled(beneath.Handle()));
        // The panel is the form's first child, and both it and the edit must survive the key's
        // handling.
        EXPECT_TRUE(IsWindow(panel) && IsChild(form.Handle(), memo)) << "the dialog lost its controls";
    }

    TfrmAppProperty form;
    ASSERT_TRUE(form.Build());
    form.ShowRecord(EditorRecord(), "");
    HWND memo = ChildOfClass(form.Handle(), "Edit", ES_MULTILINE);
    HWND ok = ChildOfClass(form.Handle(), "Button", BS_DEFPUSHBUTTON);
    ASSERT_NE(ok, nullptr);
    HWND focused = nullptr;
    probe.onProbe = [&] {
        focused = GetFocus();
        form.EndModal(IDOK);
    };
    // Tab is posted before the probe, so the probe reads the focus after Tab has been handled,
    // then ends the run itself.
    PostMessageA(memo, WM_KEYDOWN, VK_TAB, 1);
    PostMessageA(probe.Handle(), WM_APP, 0, 0);
    EXPECT_EQ(RunWithKeys(form, memo), IDOK);
    EXPECT_EQ(focused, ok) << "Tab stayed in the address box";

    // The close message that a multi-line edit sends its parent leaves the
    // panel and its controls in place.
    HWND panel = GetWindow(form.Handle(), GW_CHILD);
    SendMessageA(panel, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(panel) && IsWindow(memo));
    EXPECT_TRUE(exceptions.reports.empty());
}

TEST(AppPropertyForm, ShowsTheItemsValuesInItsControls) {
    CapturedExceptions exceptions;
    TAppRecord record;
    record.ID = "APP0007";
    record.Name = "Text Editor";
    record.ParentID = "dirA";
    record.SetUrl("KEL://41424344");
    record.Icon = SystemAppImageMaker().MakeIcon(CheckIconFile(IconFileBytes({{32, 32}})));

    TfrmAppProperty form;
    ASSERT_TRUE(form.Build());
    RECT client{};
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(client.right, TfrmAppProperty::ClientWidth);
    EXPECT_EQ(client.bottom, TfrmAppProperty::ClientHeight);
    EXPECT_EQ(TextOf(form.Handle()), "frmAppProperty");

    form.ShowRecord(record, "Office");
    for (const char* shown : {"Text Editor", "APP0007", "Office\\", "KEL://41424344"})
        EXPECT_NE(ChildWithText(form.Handle(), shown), nullptr) << shown;
    EXPECT_NE(form.ShownIcon(), nullptr);

    TAppRecord bare;
    bare.ID = "dirB";
    bare.IsDir = true;
    // A folder with no icon and no address must clear what the previous record put in place, and
    // its empty location shows as a lone backslash.
    form.ShowRecord(bare, "");
    EXPECT_EQ(form.ShownIcon(), nullptr);
    EXPECT_NE(ChildWithText(form.Handle(), "\\"), nullptr);
    EXPECT_EQ(ChildWithText(form.Handle(), "KEL://41424344"), nullptr);

    // OK ends the modal run.
    PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
    // The WM_CLOSE posted before the loop starts is dispatched inside it and ends the run with
    // IDCANCEL.
    EXPECT_EQ(form.ShowModal(nullptr), IDCANCEL);
    EXPECT_TRUE(exceptions.reports.empty());
}
