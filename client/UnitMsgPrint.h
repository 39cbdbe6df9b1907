// Virtual printing: the outside library Quintara, bound by its entry 1 to
// channel "CSML", whose messages carry the tag "EO4D". The library expects the
// folder "\vpdf" under the folder named by TEMP.
#pragma once

#include "UnitMsgBridge.h"

inline constexpr const char* kPrintLibraryFile = "Quintara.dll";

#ifdef _WIN32
class TMsgVPrint : public TMsgBridge {
public:
    TMsgVPrint(TMsgBase::Host& host, HWND application);
};

// The library's text after a trip through the system's ANSI code page, as
// the wide string's bytes: characters outside the code page do not survive.
std::string ThroughAnsiCodePage(BSTR text);
#endif
