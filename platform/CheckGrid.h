// A report list whose chosen columns show check boxes: a cell of such a
// column holds "1" (ticked) or "0" and is drawn as a box that a click or
// the space bar (on the focused row's first check column) toggles. Win32
// only.
#pragma once

#include "Controls.h"

#include <functional>
#include <vector>

class CheckGrid : public ListView {
public:
    struct CreateArgs : ListView::CreateArgs {
        std::vector<int> checkColumns;
        bool gridLines = true;
    };
    HWND Create(const CreateArgs& args);
    bool IsChecked(int row, int column) const;
    void SetChecked(int row, int column, bool checked);
    void SetColumnTitle(int column, const std::string& title);
    // After the user toggled a box.
    std::function<void(int row, int column, bool checked)> onCheckChanged;

protected:
    bool OnReflectedNotify(NMHDR* header, LRESULT& result) override;

private:
    bool IsCheckColumn(int column) const;
    void Toggle(int row, int column);
    void DrawCheck(HDC dc, int row, int column);
    std::vector<int> checkColumns_;
};
