// Folder redirection: the outside library Morvelle, bound by its entry 1 to
// channel "CSMT", whose messages carry the tag "P+4E".
#pragma once

#include "UnitMsgBridge.h"

inline constexpr const char* kFolderLibraryFile = "Morvelle.dll";

#ifdef _WIN32
class TMsgFolder : public TMsgBridge {
public:
    TMsgFolder(TMsgBase::Host& host, HWND application);
};
#endif
