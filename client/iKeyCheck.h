// The iKey token watch of KelClient: for iKey farms the token must be in
// when the session starts, and the main form hears once when it is inserted
// or removed afterwards.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include "ClientMessages.h"
#endif

// Armed while the token that was present at the start has not come or gone;
// after the first change, or once disarmed because the token was missing at
// the start, every change is ignored.
class TKeyWatchState {
public:
    enum Change { Inserted = 1, Removed = 2 };

    void Arm() { reported_ = false; }
    void Disarm() { reported_ = true; }
    // The wParam of the one notification (1 inserted, 2 removed), or 0 when
    // nothing is to be sent. Marks the watch reported before the caller
    // sends, so a change that arrives while the main form handles the
    // message is not reported a second time.
    int OnChange(Change change);
    bool Reported() const { return reported_; }

private:
    bool reported_ = true;
};

#ifdef _WIN32
// 1 when the token is present (the watch is armed), 0 when it is not, -1 when
// the token control cannot be created or asked. Never throws. COM must be
// initialised on the calling thread; the events arrive through its messages.
int StartKeyWatch(HWND notify);
// Drops the control at program end; errors are ignored.
void FreeKeyWatch();
#endif
