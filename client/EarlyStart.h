// The parts of KelClient's start that need neither a window nor the
// connection record run on a thread of their own from the process start,
// beside the creation of the windows, so that the connection does not wait
// for them: the installed control's version and the machine's hard
// fingerprint. All four functions belong to the thread that begins the work.
#pragma once

#include <string>

// Starts that work; once, at the start of the process.
void BeginEarlyStart();

// Waits for the thread; before the process returns from its entry point.
void EndEarlyStart();

// The installed Remote Desktop control's major version, read by the early
// work (waiting for it), or here when none was begun.
int EarlyRdpControlVersion();

// The hard fingerprint the early work computed for the first caller, taken
// once; every later call, and every call when none was computed, computes it
// anew.
std::string TakeEarlyHardFingerprint();
