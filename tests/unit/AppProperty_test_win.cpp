#include "AppImage_win.h"
#include "CapturedExceptions.h"
#include "IconFileBytes.h"
#include "UnitAppProperty.h"

#include <gtest/gtest.h>

namespace {

std::string TextOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The shown child window whose text is `text`.
HWND ChildWithText(HWND parent, const std::string& text) {
    struct Search {
        const std::string* text;
        HWND found;
        static BOOL CALLBACK Visit(HWND child, LPARAM param) {
            auto* s = reinterpret_cast<Search*>(param);
            if (TextOf(child) != *s->text) return TRUE;
            s->found = child;
            return FALSE;
        }
    } search{&text, nullptr};
    EnumChildWindows(parent, Search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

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
    form.ShowRecord(bare, "");
    EXPECT_EQ(form.ShownIcon(), nullptr);
    EXPECT_NE(ChildWithText(form.Handle(), "\\"), nullptr);
    EXPECT_EQ(ChildWithText(form.Handle(), "KEL://41424344"), nullptr);

    // OK ends the modal run.
    PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(form.ShowModal(nullptr), IDCANCEL);
    EXPECT_TRUE(exceptions.reports.empty());
}
