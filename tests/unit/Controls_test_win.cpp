#include "CapturedExceptions.h"
#include "Controls.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class ControlsTest : public testing::Test {
protected:
    void SetUp() override {
        Wnd::CreateArgs args;
        args.title = "controls";
        args.style = WS_OVERLAPPEDWINDOW;
        args.width = 400;
        args.height = 300;
        ASSERT_NE(parent.Create(args), nullptr);
    }

    template <typename Control>
    typename Control::CreateArgs Place(int id) {
        typename Control::CreateArgs args;
        args.parent = parent.Handle();
        args.id = id;
        args.x = 10;
        args.y = 10;
        args.width = 200;
        args.height = 24;
        return args;
    }

    // What the control itself tells its parent when the user acts on it.
    void Notify(Wnd& control, int code) {
        SendMessageA(parent.Handle(), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(control.Handle()), code), reinterpret_cast<LPARAM>(control.Handle()));
    }

    CapturedExceptions captured;
    Wnd parent;
};

TEST_F(ControlsTest, ButtonClickReachesItsCallbackAndAThrowIsContained) {
    Button button;
    auto args = Place<Button>(101);
    args.text = "OK";
    ASSERT_NE(button.Create(args), nullptr);
    EXPECT_EQ(GetParent(button.Handle()), parent.Handle());
    int clicks = 0;
    button.onClick = [&] {
        if (++clicks == 1) throw std::runtime_error("click failed");
    };
    SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(captured.reports.size(), 1u);
    EXPECT_EQ(captured.reports[0].what, "click failed");
    EXPECT_TRUE(button.IsAlive());
}

TEST_F(ControlsTest, CheckBoxReportsTheNewState) {
    CheckBox box;
    auto args = Place<CheckBox>(102);
    args.text = "Auto";
    ASSERT_NE(box.Create(args), nullptr);
    std::vector<bool> states;
    box.onChanged = [&](bool checked) { states.push_back(checked); };
    SendMessageA(box.Handle(), BM_CLICK, 0, 0);
    SendMessageA(box.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    box.SetChecked(true);
    EXPECT_TRUE(box.IsChecked());
    EXPECT_EQ(states.size(), 2u);  // only the user's changes are reported
}

TEST_F(ControlsTest, EditReportsChangesAndHidesPasswords) {
    Edit edit;
    auto args = Place<Edit>(103);
    args.password = true;
    ASSERT_NE(edit.Create(args), nullptr);
    int changes = 0;
    edit.onTextChanged = [&] { ++changes; };
    edit.SetText("secret");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit.GetText(), "secret");
    EXPECT_EQ(SendMessageA(edit.Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
}

TEST_F(ControlsTest, ComboBoxHoldsItemsAndReportsTheUsersPick) {
    ComboBox combo;
    auto args = Place<ComboBox>(104);
    args.items = {"None", "Left", "Right"};
    args.selection = 1;
    ASSERT_NE(combo.Create(args), nullptr);
    EXPECT_EQ(combo.Count(), 3);
    EXPECT_EQ(combo.Selection(), 1);
    EXPECT_EQ(combo.ItemText(2), "Right");
    EXPECT_EQ(combo.ItemText(3), "");
    EXPECT_EQ(combo.ItemText(-1), "");
    std::vector<int> picks;
    combo.onSelectionChanged = [&](int index) { picks.push_back(index); };
    combo.SetSelection(2);
    Notify(combo, CBN_SELCHANGE);
    EXPECT_EQ(picks, std::vector<int>{2});
    combo.SetItems({"x"});
    EXPECT_EQ(combo.Count(), 1);
    EXPECT_EQ(combo.Selection(), -1);
}

// The open list is as wide as its widest item, never narrower than the box.
TEST_F(ControlsTest, ComboBoxListFitsItsWidestItem) {
    ComboBox combo;
    auto args = Place<ComboBox>(106);
    args.width = 60;
    args.items = {"None", "A choice far wider than the box"};
    ASSERT_NE(combo.Create(args), nullptr);
    combo.FitDropDownToItems();
    const int widest = combo.WidestItemWidth();
    EXPECT_GT(widest, 60);
    EXPECT_GE(SendMessageA(combo.Handle(), CB_GETDROPPEDWIDTH, 0, 0), widest + 2 * GetSystemMetrics(SM_CXEDGE));
    combo.SetItems({"a", "b"});
    combo.FitDropDownToItems();
    EXPECT_EQ(SendMessageA(combo.Handle(), CB_GETDROPPEDWIDTH, 0, 0), 60);
}

TEST_F(ControlsTest, ListViewRowsAndCells) {
    ListView list;
    auto args = Place<ListView>(105);
    args.height = 200;
    args.columns = {{"Id", 80}, {"Sent", 60}, {"Received", 60}};
    ASSERT_NE(list.Create(args), nullptr);
    EXPECT_EQ(list.AddRow({"sid00000001", "1K", "2K"}), 0);
    EXPECT_EQ(list.AddRow({"SID00000002"}), 1);
    const std::string longText(700, 'x');
    list.SetCell(1, 2, longText);
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Cell(0, 1), "1K");
    EXPECT_EQ(list.Cell(1, 2), longText);
    EXPECT_EQ(list.Cell(1, 1), "");
    EXPECT_EQ(list.Cell(5, 0), "");
    EXPECT_EQ(list.FindRow("sid00000002"), -1);  // keys keep their case
    EXPECT_EQ(list.FindRow("SID00000002"), 1);
    EXPECT_TRUE(list.DeleteRow(0));
    EXPECT_FALSE(list.DeleteRow(7));
    EXPECT_EQ(list.FindRow("SID00000002"), 0);
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}

TEST_F(ControlsTest, ListViewReportsSelectionAndDoubleClick) {
    ListView list;
    auto args = Place<ListView>(106);
    args.columns = {{"Id", 80}};
    ASSERT_NE(list.Create(args), nullptr);
    list.AddRow({"a"});
    list.AddRow({"b"});
    std::vector<int> selected;
    std::vector<int> opened;
    list.onSelectionChanged = [&](int row) { selected.push_back(row); };
    list.onDoubleClick = [&](int row) { opened.push_back(row); };
    list.SelectRow(1);
    EXPECT_EQ(list.SelectedRow(), 1);
    EXPECT_EQ(selected, std::vector<int>{1});
    NMITEMACTIVATE activate{};
    activate.hdr.hwndFrom = list.Handle();
    activate.hdr.idFrom = 106;
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = 1;
    SendMessageA(parent.Handle(), WM_NOTIFY, 106, reinterpret_cast<LPARAM>(&activate));
    EXPECT_EQ(opened, std::vector<int>{1});
}

TEST_F(ControlsTest, LabelShowsItsText) {
    Label label;
    auto args = Place<Label>(107);
    args.text = "Logging on...";
    ASSERT_NE(label.Create(args), nullptr);
    EXPECT_EQ(label.GetText(), "Logging on...");
    label.SetVisible(false);
    EXPECT_FALSE(label.IsVisible());
}

TEST_F(ControlsTest, ControlCannotBeCreatedTwice) {
    Button button;
    auto args = Place<Button>(108);
    ASSERT_NE(button.Create(args), nullptr);
    EXPECT_EQ(button.Create(args), nullptr);
}

TEST(TimerTest, TicksUntilStoppedAndSurvivesAThrowingTick) {
    CapturedExceptions captured;
    int ticks = 0;
    Timer timer(1);
    timer.onTick = [&] {
        ++ticks;
        if (ticks == 1) throw std::runtime_error("tick");
        if (ticks == 3) timer.Stop();
    };
    ASSERT_TRUE(timer.Start());
    EXPECT_TRUE(timer.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }, 5000));
    EXPECT_FALSE(timer.IsRunning());
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 3);
    ASSERT_EQ(captured.reports.size(), 1u);
    EXPECT_EQ(captured.reports[0].what, "tick");
}

TEST(TimerTest, DestroyedTimerNeverTicks) {
    int ticks = 0;
    {
        Timer timer(1, [&] { ++ticks; });
        ASSERT_TRUE(timer.Start());
    }
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
