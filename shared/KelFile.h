// The connection file (".kel"): the farm's connection data of one application
// as KelAgent writes it and KelClient reads it, plus the "DefaultFarm.ini"
// side file that KelAgent writes at every such launch.
#pragma once

#include "ClientDefine.h"
#include "IniFile.h"

#include <string>
#include <string_view>

// The two programs read the same text into different forms of the record.
enum class KelFileReader {
    // Passes the logon fields and the shell path on in the farm's encoded form.
    Agent,
    // Decodes the logon fields and the shell path, and takes the session id.
    Client,
};

// Where the server-side shell lives when the connection data names none.
inline constexpr std::string_view DefaultKelShellPath =
    "C:\\Program Files\\Lindqvale\\Kel Server\\bin\\KelShell.exe";
inline constexpr std::string_view DefaultKelShell64Name = "KelShell64.exe";
inline constexpr std::string_view DefaultSessionID = "SID00000000";
inline constexpr int DefaultServerPort = 5872;

// Replaces the whole document by the record's connection-file text (saving it
// is the caller's step). The logon fields and the shell path are written from
// kel.Encoded while it still holds the uncut text of the field, otherwise from
// the field itself.
void WriteKelFile(IniFile& doc, const TKELFile& kel);

// Fills the record's connection fields from the document; fields that no key
// covers (proxy, PIN, session number, KelClient's local switches, the file to
// open) stay as they were. ClientDrvType always gets this machine's drive
// codes (GetDriveCodes), never the file's value. 0 on success; -1 when
// reading failed, with the fields read until then keeping their new values.
int ReadKelFile(const IniFile& doc, TKELFile& kel, KelFileReader reader);

// "DefaultFarm.ini" of the data folder, updated key by key in the document:
// the connection file's [Farm], [Session], [Application] and [Server] values,
// each section named after its connection-file section followed by the farm
// address. Nothing reads this file, so no password is written into it.
void PutDefaultFarm(IniFile& doc, const TKELFile& kel);
// The farm folder's "DefaultFarm.ini": section "ProxySet" followed by the
// farm address of kel, holding farm's proxy settings without the password.
void PutDefaultFarmProxy(IniFile& doc, const TKELFile& kel, const TFarm& farm);
// Loads the file at path, puts the values and saves it; true once saved.
bool WriteDefaultFarm(const TKELFile& kel, const std::string& path);

#ifdef _WIN32
// "DefaultFarm.ini" in the per-user data folder.
bool WriteDefaultFarm(const TKELFile& kel);
// WriteDefaultFarm, then the proxy section into doc (the farm folder's file,
// saved by the caller); WriteDefaultFarm's result.
bool WriteDefaultFarmProxy(IniFile& doc, const TKELFile& kel, const TFarm& farm);
#endif
