// What a test can ask of the stand-in Remote Desktop control's input window
// ("Input Capture Window") from another process. The window records every
// message it receives, one "message wParam lParam" line (hexadecimal) each,
// and appends the lines to the file that this environment variable names.
#pragma once

#include <cstdint>

inline constexpr const char* kInputCaptureLogVariable = "KEL_INPUT_CAPTURE_LOG";

// WM_COPYDATA requests (dwData), in place of a local input method, which the
// test display lacks:
// - the data becomes the focused window's finished IME composition;
// - the data, one character of one or two bytes, goes to the focused window
//   as the IME's character message (WM_IME_CHAR), lead byte high;
// - one line "ime open=N style=S point=X,Y caret=X,Y" (or "ime none") with the
//   focused window's IME state goes into the log.
inline constexpr std::uintptr_t kInputComposeRequest = 0x4B494D31;   // "KIM1"
inline constexpr std::uintptr_t kInputImeStateRequest = 0x4B494D32;  // "KIM2"
inline constexpr std::uintptr_t kInputImeCharRequest = 0x4B494D33;   // "KIM3"
