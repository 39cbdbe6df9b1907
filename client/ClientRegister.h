// KelClient's registrations of the ".kel" connection-file type (shell, MIME
// and the Netscape browser family) at every start, and its reading of a
// farm's proxy settings from the farm's "Farm.ini".
#pragma once

#include "ClientDefine.h"
#include "ProxySetIni.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile;

inline constexpr std::string_view kKelExtension = ".kel";
inline constexpr std::string_view kKelFileClass = "Velm_KEL";
inline constexpr std::string_view kKelContentType = "application/x-kel";

// The file type's EditFlags. The "safe to open after download" bit stays
// clear, so that a browser asks before a downloaded connection file starts a
// session.
inline const std::vector<unsigned char> kKelEditFlags = {0, 0, 0, 0};

// "path",0
std::string KelDefaultIcon(std::string_view programPath);
// The open command by the running program's file name (letter case ignored):
// KelClient.exe names itself, Tarvo.exe names KelClient.exe beside it and
// itself; any other name gives none.
std::optional<std::string> KelOpenCommand(std::string_view programPath);
// "path" "%1"
std::string NetscapeViewerCommand(std::string_view programPath);

// The "TYPE<n>" value to write under the Netscape Viewers key, or none when a
// TYPE value already names our content type. n starts at the count of value
// names holding "TYPE" and moves past every name in use, so another viewer's
// entry is never overwritten.
std::optional<std::string> NetscapeTypeValueToWrite(
    const std::vector<std::string>& valueNames,
    const std::function<std::optional<std::string>(const std::string&)>& readValue);

// A farm's folder name from its address: the text after the first "//" cut
// before its next "/", ":" turned into "]". The default-port form adds ":80"
// when no port is given. Empty when the result could leave the data folder
// or is no file name ("\", "..", characters a name cannot hold).
std::string FarmFolderNameDefaultPort(std::string_view address);
std::string FarmFolderName(std::string_view address);

// Type 1 (the browser's settings) becomes an HTTP proxy at the browser's host
// and port when the browser has one, else no proxy; credentials are dropped.
// Other types are left alone.
void ResolveBrowserProxy(TProxySet& proxy, const std::optional<std::pair<std::string, int>>& browserProxy);

#ifdef _WIN32
// HKCR entries of the file type for the program at programPath (the running
// program when empty); description is the language text "KeyDes". Every
// error is ignored and leaves the entries written until then.
void RegisterFileType(std::string_view description, const std::string& programPath = {});
// HKCU entries under the Netscape keys that already exist; errors ignored.
void RegisterNetscapeTypes(const std::string& programPath = {});
// The farm's proxy as stored, the folder named by FarmFolderNameDefaultPort;
// the zero record when there is no such file.
TProxySet ReadFarmProxy(std::string_view farmAddress);
// The same read with FarmFolderName (used by TRdpClient::ReadFarmProxy).
TProxySet ReadFarmProxyExact(std::string_view farmAddress);
#endif
