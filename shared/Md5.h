// MD5 digests of byte strings: the farm compares password digests as 32
// lowercase hex digits, and the client-machine fingerprints use an 8-digit
// short code of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using Md5Digest = std::array<std::uint8_t, 16>;

// RFC 1321 MD5 over the bytes as they are (no terminator, no conversion).
Md5Digest Md5OfString(std::string_view bytes);
// The 16 bytes in order, each as two lowercase hex digits.
std::string Md5DigestToHex(const Md5Digest& digest);
std::string Md5Hex(std::string_view bytes);

// The characters at positions 1, 3, 5, ... (counted from 1); for an odd
// length the last character is left out.
std::string TakeOddChars(std::string_view text);
// Characters 1, 5, 9, ..., 29 of the MD5 hex, upper-cased: 8 hex digits.
std::string ShortMd5Code(std::string_view bytes);
