/*
 * Wraps the common-controls date and time picker. Create registers the control class once, makes
 * the child window and seeds it with the current local time. Value and SetValue pass a SYSTEMTIME
 * through the picker's DTM messages. Text formats the value in the user's locale, as a time or a
 * short date depending on the flag kept from Create.
 */
#include "DateTimePicker.h"

#include <commctrl.h>

HWND DateTimePicker::Create(const CreateArgs& args) {
    // The lambda runs once per process; if registering the date classes fails, that result is kept
    // and every later Create returns null.
    static const bool initialised = [] {
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_DATE_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
    }();
    // A picker already bound to a window is not created a second time.
    if (!initialised || hwnd_) return nullptr;
    time_ = args.time;
    const DWORD style = WS_CHILD | WS_TABSTOP | (args.visible ? WS_VISIBLE : 0) | args.extraStyle |
                        (args.time ? DTS_TIMEFORMAT : DTS_SHORTDATEFORMAT);
    HWND hwnd = CreateWindowExA(0, DATETIMEPICK_CLASSA, "", style, args.x, args.y, args.width, args.height, args.parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), GetModuleHandleA(nullptr),
                                nullptr);
    if (!hwnd) return nullptr;
    if (!Attach(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    SetValue(now);
    return hwnd;
}

SYSTEMTIME DateTimePicker::Value() const {
    SYSTEMTIME value{};
    // With no window the zero-filled SYSTEMTIME is returned; the message's own GDT_VALID or
    // GDT_NONE result is not checked.
    if (hwnd_) SendMessageA(hwnd_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&value));
    return value;
}

void DateTimePicker::SetValue(const SYSTEMTIME& value) {
    if (hwnd_) SendMessageA(hwnd_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value));
}

std::string DateTimePicker::Text() const { return time_ ? TimeText(Value()) : ShortDateText(Value()); }

std::string ShortDateText(const SYSTEMTIME& value) {
    char text[128] = {};
    const int length = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &value, nullptr, text, sizeof text);
    // A zero length means the formatting failed, for instance when the text would not fit the 128
    // characters, and gives an empty string.
    return length > 0 ? std::string(text) : std::string();
}

std::string TimeText(const SYSTEMTIME& value) {
    char text[128] = {};
    const int length = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &value, nullptr, text, sizeof text);
    return length > 0 ? std::string(text) : std::string();
}
