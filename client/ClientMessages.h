// The window messages that KelClient's main form obeys. Their numbers are
// fixed: KelAgent's traffic list and KelClient's own token watch send them.
#pragma once

inline constexpr unsigned WM_CLIENT_LAUNCH = 0x1850;
inline constexpr unsigned WM_CLIENT_LOGOFF = 0x1851;
inline constexpr unsigned WM_CLIENT_DISCONNECT = 0x1852;
inline constexpr unsigned WM_CLIENT_SHOW = 0x1853;
inline constexpr unsigned WM_CLIENT_SHOWWORKAREA = 0x1854;
inline constexpr unsigned WM_CLIENT_FORMTEST = 0x1855;
inline constexpr unsigned WM_CLIENT_DEBUGAPP = 0x1856;

// Registered by name; recognised whatever window of the process they reach.
inline constexpr const char* WM_MSG_LOGOFF_DEBUG = "WM_MSG_LOGOFF_DEBUG";
inline constexpr const char* WM_MSG_DISCONNECT_DEBUG = "WM_MSG_DISCONNECT_DEBUG";

// The launch that WM_CLIENT_DEBUGAPP asks for.
inline constexpr const char* DebugAppId = "APP_DEBUG01";
