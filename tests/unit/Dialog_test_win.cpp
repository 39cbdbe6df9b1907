#include "CapturedExceptions.h"
#include "Controls.h"
#include "Dialog.h"

#include <gtest/gtest.h>

#include <dlgs.h>

#include <stdexcept>

namespace {

// The system's own Find dialog template: a real dialog resource with known
// control ids, so the tests need no resource file of their own.
HINSTANCE DialogModule() { return LoadLibraryA("comdlg32.dll"); }

class FindDialog : public Dialog {
public:
    bool throwOnInit = false;
    bool sawFindEdit = false;
    Button cancel;

protected:
    bool OnInitDialog() override {
        sawFindEdit = Item(edt1) != nullptr;
        cancel.Attach(Item(IDCANCEL));
        cancel.onClick = [this] { EndModal(42); };
        // Ends the dialog once its loop runs, even when the code below throws.
        PostMessageA(Item(IDCANCEL), BM_CLICK, 0, 0);
        if (throwOnInit) throw std::runtime_error("init failed");
        return true;
    }
};

class DialogTest : public testing::Test {
protected:
    CapturedExceptions captured;
};

TEST_F(DialogTest, ModalDialogFromResourceFindsControlsAndEnds) {
    FindDialog dialog;
    EXPECT_EQ(dialog.RunModal({DialogModule(), FINDDLGORD, nullptr}), 42);
    EXPECT_TRUE(dialog.sawFindEdit);
    EXPECT_FALSE(dialog.IsAlive());
    EXPECT_FALSE(dialog.cancel.IsAlive());
}

TEST_F(DialogTest, ThrowingInitIsReportedAndTheDialogStillRuns) {
    FindDialog dialog;
    dialog.throwOnInit = true;
    EXPECT_EQ(dialog.RunModal({DialogModule(), FINDDLGORD, nullptr}), 42);
    ASSERT_EQ(captured.reports.size(), 1u);
    EXPECT_EQ(captured.reports[0].what, "init failed");
}

TEST_F(DialogTest, MissingTemplateFails) {
    Dialog dialog;
    EXPECT_EQ(dialog.RunModal({nullptr, 31999, nullptr}), -1);
    EXPECT_FALSE(dialog.CreateModeless({nullptr, 31999, nullptr}));
}

TEST_F(DialogTest, ModelessDialogIsDestroyedAfterItsHandler) {
    Dialog dialog;
    ASSERT_TRUE(dialog.CreateModeless({DialogModule(), FINDDLGORD, nullptr}));
    EXPECT_FALSE(dialog.IsModal());
    ASSERT_NE(dialog.Item(IDOK), nullptr);
    SendMessageA(dialog.Handle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(dialog.IsAlive());
    EXPECT_TRUE(PumpUntil([&] { return !dialog.IsAlive(); }, 5000));
}

TEST_F(DialogTest, MessageBoxReturnsTheButtonPressed) {
    const char* caption = "KelWndMessageBoxTest";
    Timer answer(50, [caption] {
        if (HWND box = FindWindowA(nullptr, caption)) PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(answer.Start());
    EXPECT_EQ(ShowMessageBox(nullptr, "Close?", caption, MB_OKCANCEL), IDCANCEL);
}

}  // namespace
