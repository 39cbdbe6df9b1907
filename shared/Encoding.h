// Hex and Base64 texts of byte strings, as the stored settings, the farm's
// replies and the connection file carry them. Every decoder accepts any input
// and never reads outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Two upper-case hex digits per byte, high nibble first.
std::string StrToHex(std::string_view bytes);
// Takes the text in pairs from the start (an odd last character is ignored)
// and stops at the first pair that is not two hex digits of either case; the
// bytes converted until then are the result, zero bytes included.
std::string HexToStr(std::string_view hex);
// The same reading in two steps, for large texts whose bytes are needed in
// parts: how many bytes the text holds, and count of them from byte position
// at (both within that number) written to out.
std::size_t HexByteCount(std::string_view hex);
void HexToBytes(std::string_view hex, std::size_t at, std::size_t count, char* out);

// The names under which the farm store calls the two above.
inline std::string HexEncode(std::string_view bytes) { return StrToHex(bytes); }
inline std::string HexDecode(std::string_view hex) { return HexToStr(hex); }

// Standard Base64 (RFC 4648): "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Lenient: the trailing "=" may be present or not, and every character outside
// the alphabet ("=" anywhere, line breaks, blanks, anything else) is skipped,
// as MIME readers do. The 6-bit values left are cut into bytes from the start;
// a final incomplete byte is dropped.
std::string Base64Decode(std::string_view text);
