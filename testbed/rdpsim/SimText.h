// Text helpers of the simulator's script, users file and record file.
#pragma once

#include <string>
#include <string_view>

std::string_view Trim(std::string_view s);
// Splits off the first blank-separated word; rest keeps its inner blanks.
std::string_view NextWord(std::string_view& rest);
bool SameIgnoringCase(std::string_view a, std::string_view b);

// A record token: bytes 0x21..0x7E stay, except "\", and everything else
// becomes "\xHH", so a token never holds a blank or a line break.
std::string EscapeToken(std::string_view bytes);
bool UnescapeToken(std::string_view token, std::string& bytes);

// What the control sends is the UTF-16LE bytes of a wide string; this gives
// its text as UTF-8 (an odd-length block is taken as single-byte text).
std::string WideBytesToText(std::string_view data);

// True when the text holds only the Base64 alphabet, "=" and line breaks, as a
// channel message does.
bool LooksLikeBase64(std::string_view text);

// Standard Base64 cut into lines of 76 characters joined by CR LF, as the
// channel messages travel.
std::string MimeBase64(std::string_view bytes);

// The whole file; false with error "cannot read PATH" when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error);
