// Identities of the Remote Desktop control: class ids, its event interface and
// the dispatch ids of its events. Shared by KelClient and the testbed's
// stand-in control, so both sides agree on one set of numbers.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace rdpcontrol {

// The control's type library; its "win32" sub-key names the control's file,
// whose version tells which control class is installed.
inline constexpr const char* kTypeLibKey =
    "TypeLib\\{8C11EFA1-92C3-11D1-BC1E-00C04FA31489}\\1.0\\0\\win32";
inline constexpr const char* kTypeLibId = "{8C11EFA1-92C3-11D1-BC1E-00C04FA31489}";

inline constexpr const char* kMsRdpClient3ClassId = "{7584C670-2274-4EFB-B00B-D6AABA6D3850}";
inline constexpr const char* kMsRdpClient4ClassId = "{6AE29350-321B-42BE-BBE5-12FB5270C0DE}";
inline constexpr const char* kEventInterfaceId = "{336D5562-EFA8-482E-8CB3-C5C0FC7A7DB6}";

// From this major file version on, the MsRdpClient4 class is hosted.
inline constexpr int kFirstClient4Version = 6;

// Dispatch ids of the control's published event interface.
enum EventId : long {
    kOnConnecting = 1,
    kOnConnected = 2,
    kOnLoginComplete = 3,
    kOnDisconnected = 4,
    kOnEnterFullScreenMode = 5,
    kOnLeaveFullScreenMode = 6,
    kOnChannelReceivedData = 7,
    kOnRequestGoFullScreen = 8,
    kOnRequestLeaveFullScreen = 9,
    kOnFatalError = 10,
    kOnWarning = 11,
    kOnRemoteDesktopSizeChange = 12,
    kOnIdleTimeoutNotification = 13,
    kOnRequestContainerMinimize = 14,
    kOnConfirmClose = 15,
    kOnReceivedTSPublicKey = 16,
    kOnAutoReconnecting = 17,
    kOnAuthenticationWarningDisplayed = 18,
    kOnAuthenticationWarningDismissed = 19,
};

// Disconnect reasons (OnDisconnected) that the control reports for local causes.
enum DisconnectReason : long {
    kReasonNone = 0,
    kReasonLocalNotError = 1,   // Disconnect() called on this side
    kReasonRemoteByUser = 2,    // the server side ended the session
    kReasonByServer = 3,
    kReasonDnsLookupFailed = 260,
    kReasonSocketConnectFailed = 516,
    kReasonConnectionLost = 2308,
};

#ifdef _WIN32
inline constexpr CLSID kMsRdpClient3Clsid = {
    0x7584C670, 0x2274, 0x4EFB, {0xB0, 0x0B, 0xD6, 0xAA, 0xBA, 0x6D, 0x38, 0x50}};
inline constexpr CLSID kMsRdpClient4Clsid = {
    0x6AE29350, 0x321B, 0x42BE, {0xBB, 0xE5, 0x12, 0xFB, 0x52, 0x70, 0xC0, 0xDE}};
inline constexpr IID kEventIid = {
    0x336D5562, 0xEFA8, 0x482E, {0x8C, 0xB3, 0xC5, 0xC0, 0xFC, 0x7A, 0x7D, 0xB6}};
#endif

}  // namespace rdpcontrol
