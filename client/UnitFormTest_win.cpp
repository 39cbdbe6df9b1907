/*
 * Builds the diagnostic window as an owned frame without a maximise box, holding a count box, a
 * list button and a multi-line box. The button asks the record source for the seamless-window
 * records and fills both boxes. Closing only hides the window.
 */
#include "UnitFormTest.h"

TFormTest::TFormTest(HWND owner, RecordSource records) : records_(std::move(records)) {
    CreateArgs args;
    args.parent = owner;
    args.title = "Test";
    args.style = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX;
    args.width = 520;
    args.height = 360;
    // If the window cannot be made, no child is created and ShowForm then does nothing.
    if (!Create(args)) return;

    Edit::CreateArgs count;
    count.parent = hwnd_;
    count.x = 8;
    count.y = 8;
    count.width = 120;
    count.height = 22;
    edt1_.Create(count);

    Button::CreateArgs list;
    list.parent = hwnd_;
    list.x = 136;
    list.y = 7;
    list.width = 100;
    list.height = 24;
    list.text = FormTestListCaption;
    btn1_.Create(list);
    btn1_.onClick = [this] { btn1Click(); };

    Edit::CreateArgs memo;
    memo.parent = hwnd_;
    memo.x = 8;
    memo.y = 38;
    memo.width = 490;
    memo.height = 270;
    memo.multiLine = true;
    memo.extraStyle = WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL;
    mmo1_.Create(memo);
}

TFormTest::~TFormTest() = default;

void TFormTest::ShowForm() {
    if (!hwnd_) return;
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
}

bool TFormTest::OnClose() {
    ShowWindow(hwnd_, SW_HIDE);
    return true;
}

void TFormTest::btn1Click() {
    // An empty source or a null answer shows a count of 0 and an empty list.
    const std::vector<SeamlessWindowView>* records = records_ ? records_() : nullptr;
    if (!records) {
        edt1_.SetText("0");
        mmo1_.SetText("");
        return;
    }
    edt1_.SetText(std::to_string(records->size()));
    std::string text;
    for (const std::string& line : FormTestLines(*records)) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    mmo1_.SetText(text);
}
