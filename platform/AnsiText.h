// Texts of the system code page (the programs' own strings) to and from the
// wide texts of the shell's and COM's interfaces. Win32 only.
#pragma once

#include <string>
#include <string_view>

std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);
