/*
 * A number box that beeps and drops typed characters its settings refuse. The text it shows when
 * focus arrives is kept, and on leaving, the owner's normalise callback turns the typed text and
 * that kept text into what is shown.
 */
#include "NumberEdit.h"

HWND NumberEdit::Create(const CreateArgs& args) {
    allowNegative_ = args.allowNegative;
    allowFraction_ = args.allowFraction;
    normalise_ = args.normalise;
    HWND hwnd = Edit::Create(args);
    // The starting text is the first "before", so NormalisedText works before the box ever had
    // focus.
    before_ = args.text;
    return hwnd;
}

bool NumberEdit::Accepts(unsigned ch) const {
    // Control characters are editing keys (Backspace, Ctrl+V and the like).
    if (ch < 0x20 || (ch >= '0' && ch <= '9')) return true;
    // A sign is allowed only for negative numbers, and "+" goes with "-".
    if (ch == '-' || ch == '+') return allowNegative_;
    return allowFraction_ && (ch == '.' || ch == ',');
}

std::string NumberEdit::NormalisedText() const {
    const std::string text = GetText();
    return normalise_ ? normalise_(text, before_) : text;
}

LRESULT NumberEdit::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CHAR && !Accepts(static_cast<unsigned>(wParam))) {
        MessageBeep(MB_OK);
        return 0;
    }
    return Edit::WndProc(msg, wParam, lParam);
}

bool NumberEdit::OnReflectedCommand(int code) {
    if (code == EN_SETFOCUS) {
        before_ = GetText();
        return true;
    }
    if (code == EN_KILLFOCUS) {
        const std::string shown = NormalisedText();
        // Set only when it differs, so unchanged text raises no change.
        if (shown != GetText()) SetText(shown);
        before_ = shown;
        return true;
    }
    return Edit::OnReflectedCommand(code);
}
