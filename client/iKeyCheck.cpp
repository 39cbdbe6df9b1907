/*
 * Passes on only the first token change after arming; disarmed, changes are ignored.
 */
#include "iKeyCheck.h"

int TKeyWatchState::OnChange(Change change) {
    if (reported_) return 0;
    reported_ = true;
    return change;
}
