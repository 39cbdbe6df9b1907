/*
 * Shows the local time as HH:MM, centred both ways, and re-reads the clock once a second through a
 * timer started only after the label's window exists.
 */
#include "ClockLabel.h"

#include <cstdio>

HWND ClockLabel::Create(const CreateArgs& args) {
    CreateArgs centred = args;
    centred.extraStyle |= SS_CENTER | SS_CENTERIMAGE;
    HWND hwnd = Label::Create(centred);
    if (!hwnd) return nullptr;
    Refresh();
    // Once a second: the minute changes when the system's does.
    timer_.SetInterval(1000);
    timer_.onTick = [this] { Refresh(); };
    timer_.Start();
    return hwnd;
}

void ClockLabel::Refresh() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[8];
    // Modulo 100 caps each field at two digits, so five characters and the terminator always fit
    // the 8-byte buffer.
    std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(now.wHour) % 100u,
                  static_cast<unsigned>(now.wMinute) % 100u);
    if (GetText() != text) SetText(text);
}
