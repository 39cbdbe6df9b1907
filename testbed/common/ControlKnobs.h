// What a test can ask of the stand-in Remote Desktop control through the
// environment, which KelClient hands on to the control it hosts.
#pragma once

// Milliseconds the control waits between Connect and opening its socket, so
// that a test can be at the relay before the control's own connection.
inline constexpr const char* kControlConnectDelayVariable = "KEL_RDPCONTROL_CONNECT_DELAY_MS";
