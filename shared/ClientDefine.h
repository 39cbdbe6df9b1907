// The farm and connection records. One declaration serves both programs:
// KelClient's extra fields are present in KelAgent too and left alone there.
// The records never leave a process as bytes (they meet the other program
// only as the text of a connection file, "Farm.ini" or the settings XML), so
// they are not packed: the PIN is a heap string that must stay aligned.
#pragma once

#include "ShortString.h"

#include <cstdint>
#include <string>

// How a farm is reached.
enum TProxyType : std::int32_t {
    ProxyNone = 0,
    ProxyBrowser = 1,  // the browser's own proxy settings
    ProxyHttp = 2,
    ProxySocks4 = 3,   // SOCKS4A when a user name is set
    ProxySocks5 = 4,
};

struct TProxySet {
    std::int32_t ProxyType = ProxyNone;
    ShortString<255> ProxyServer;
    std::int32_t ProxyPort = 0;
    ShortString<50> ProxyUser;  // empty: no authentication
    ShortString<50> ProxyPwd;
};

// KelAgent's logon state of the current farm.
enum TLoginState : std::int32_t {
    LoginLoggedOut = 0,
    LoginAutoPending = 1,
    LoginLoggedOn = 2,
};

// The farm manager's connection test.
enum TFarmStatus : std::int32_t {
    FarmNotTested = 0,
    FarmReachable = 1,
    FarmTestFailed = 2,
};

struct TFarm {
    ShortString<50> FarmName;
    TProxySet ProxySet;
    ShortString<20> FarmProtocol;
    ShortString<255> FarmHost;
    std::int32_t FarmPort = 0;
    ShortString<255> UserName;
    // What goes out as "PWD": the MD5 hex of the typed password for type 0,
    // otherwise what the authentication type yields.
    ShortString<255> PassWord;
    std::int32_t AuthType = 0;  // 0 password, 1 MW token, 2 iKey token, 3 text message; -1 unknown
    ShortString<50> AuthFlag;
    ShortString<255> DefaultAppID;
    std::int32_t SessionType = 0;
    ShortString<50> ClientDrvType;  // always computed locally, never taken from a file
    ShortString<30> SessionTTL;
    ShortString<11> SessionID;  // KelClient only: "SID00000000" when the file has none
    ShortString<255> CRC;
    bool AutoLogin = false;
    std::int32_t ConnectType = 0;
    std::int32_t LoginState = LoginLoggedOut;
    ShortString<255> ClientLogoURL;
    std::string PIN;  // the one field without a fixed capacity
    std::int32_t Status = FarmNotTested;
    ShortString<20> PwdPolicy;
};

struct TKELFile : TFarm {
    std::int32_t SessionNumber = 0;
    std::int32_t Shortcut = 0;
    std::int32_t Hide_title = 0;
    bool Delete_After_Read = false;
    std::int32_t Enable_SSL = 0;
    std::int32_t Encrypt_level = 0;
    std::int32_t Redirect_audio = 0;
    std::int32_t Redirect_drive = 0;
    std::int32_t Redirect_printer = 0;
    std::int32_t Redirect_port = 0;
    std::int32_t Redirect_usb = 0;  // smart cards
    std::int32_t Redirect_clip = 0;
    // KelClient's local switches: no connection file fills them.
    std::int32_t MapDDE = 0;
    std::int32_t MapIME = 0;
    std::int32_t MapTray = 0;
    std::int32_t UseServerIME = 0;
    std::int32_t CodeConversion = 0;
    std::int32_t Wait_printer_create = 0;
    std::int32_t Height = 0;
    std::int32_t Width = 0;
    std::int32_t Color = 0;        // 0 8 bits, 1 15 bits, 2 16 bits, 3 24 bits
    std::int32_t Screen_FULL = 0;  // 0/4 window, 1 work area, 2 proportion, 3 seamless
    ShortString<50> App_protocol;
    ShortString<50> Network_Protocol;
    std::int32_t Proportion = 0;
    bool ShareSession = false;
    ShortString<255> Server_Address;
    ShortString<50> ServerIP;
    std::int32_t ServerPort = 0;
    ShortString<50> Server_Name;
    // The logon fields travel in the farm's encoded form through KelAgent;
    // KelClient holds them decoded.
    ShortString<50> Login_domain;
    ShortString<250> Login_User;
    ShortString<250> Login_PassWord;
    ShortString<250> KelShellPath;
    // The farm's encoded texts, uncut: cutting one to its field corrupts it.
    struct {
        std::string Login_domain, Login_User, Login_PassWord, KelShellPath;
    } Encoded;
    ShortString<255> App_ID;
    ShortString<255> App_name;
    std::int32_t App_type_mode = 0;  // 1 full desktop, 5 drives forced on
    ShortString<255> Description;
    std::int32_t Maxed = 0;
    std::int32_t x64 = 0;
    ShortString<255> OpenFilePath;  // KelClient: the "/open" file
};

// The display modes of Screen_FULL.
enum TScreenMode : std::int32_t {
    ScreenWindow = 0,
    ScreenWorkArea = 1,
    ScreenProportion = 2,
    ScreenSeamless = 3,
    ScreenWindowAlt = 4,
};
