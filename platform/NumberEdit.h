// A box for a number: it refuses, as they are typed, characters that no
// number of its kind holds, and once the user leaves it shows what its owner
// makes of the text (the number brought into its range, say). Win32 only.
#pragma once

#include "Controls.h"

#include <functional>
#include <string>

class NumberEdit : public Edit {
public:
    struct CreateArgs : Edit::CreateArgs {
        bool allowNegative = false;
        bool allowFraction = false;  // "." and ","
        // The text to show for what was typed; `before` is what the box
        // showed when the user came into it.
        std::function<std::string(const std::string& typed, const std::string& before)> normalise;
    };
    HWND Create(const CreateArgs& args);
    // The text as it stands once the user has left the box; for reading its
    // value while the user may still be in it.
    std::string NormalisedText() const;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnReflectedCommand(int code) override;

private:
    bool Accepts(unsigned ch) const;
    bool allowNegative_ = false;
    bool allowFraction_ = false;
    std::function<std::string(const std::string&, const std::string&)> normalise_;
    std::string before_;
};
