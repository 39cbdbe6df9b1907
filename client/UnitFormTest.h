// The diagnostic window's list of seamless windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the list shows of one seamless-window record.
struct SeamlessWindowView {
    std::int64_t serverHandle = 0;
    std::uintptr_t clientHandle = 0;
    bool topWindow = false;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One line per record, in list order (ANSI text of the Chinese code page).
std::vector<std::string> FormTestLines(const std::vector<SeamlessWindowView>& records);

// The list button's caption.
extern const char* const FormTestListCaption;

#ifdef _WIN32
#include <functional>
#include <memory>

#include "Wnd.h"
#include "Controls.h"

// The diagnostic window; `records` answers null when the main form has no
// seamless-window handler (any display mode but seamless).
class TFormTest : public Wnd {
public:
    using RecordSource = std::function<const std::vector<SeamlessWindowView>*()>;
    TFormTest(HWND owner, RecordSource records);
    ~TFormTest() override;

    void ShowForm();
    void btn1Click();
    std::string CountText() const { return edt1_.GetText(); }
    std::string ListText() const { return mmo1_.GetText(); }

protected:
    // Hidden, not destroyed: the form lives as long as the main form.
    bool OnClose() override;

private:
    RecordSource records_;
    Edit edt1_;
    Button btn1_;
    Edit mmo1_;
};
#endif
