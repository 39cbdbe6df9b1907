// The bulletin-board window: the farm's board page for the logged-on user in
// the web-browser control, in a small stay-on-top window dragged by its header.
#pragma once

#include <string>

struct TFarm;

// The farm's board page for the farm's user: the farm's base address, as
// every farm request has it, with the user name percent-encoded so that it
// cannot add a parameter or end the address. Empty when the farm has no host.
std::string BoardAddress(const TFarm& farm);

#ifdef _WIN32
#include <windows.h>

#include <memory>

inline constexpr int BoardClientWidth = 581;
inline constexpr int BoardClientHeight = 388;
inline constexpr int BoardHeaderHeight = 24;

class TfrmBoard {
public:
    TfrmBoard();
    ~TfrmBoard();
    TfrmBoard(const TfrmBoard&) = delete;
    TfrmBoard& operator=(const TfrmBoard&) = delete;

    // Made hidden, owned by `owner`; false when the window cannot be made.
    bool Create(HWND owner, HICON closeGlyph);
    HWND Handle() const;
    // Opens the address in the browser control, made at the first call;
    // throws ComError when the platform has no browser control.
    void Navigate(const std::string& address);
    void Show();
    // The header's text, for a change of language.
    void SetCaption(const std::string& caption);
    void SetHeaderFont(HFONT font);

private:
    class Form;
    std::unique_ptr<Form> form_;
};
#endif
