// Where the programs find the files installed beside them ("KelClient.ini",
// "Resource.ini", the language files, the other program). Win32 only.
#pragma once

#include <string>

// The folder of the running executable, ending in "\"; empty when the
// system cannot tell.
std::string ProgramFolder();
