// Which Remote Desktop control is installed: its major file version, read from
// the path that its type library registers.
#pragma once

#include <string>
#include <string_view>

// The registered path lower-cased, with every "%systemroot%" replaced by the
// Windows folder, as the control's type library key writes it.
std::string ExpandTypeLibPath(std::string_view registered, std::string_view windowsFolder);

// The major file version of the installed control; 5 when the type library is
// not registered or its file has no version information.
int GetRdpControlVersion();

#ifdef _WIN32
#include <windows.h>
// The class to host for a version: MsRdpClient3 below 6, MsRdpClient4 from 6 on.
const CLSID& RdpControlClassFor(int version);
#endif
