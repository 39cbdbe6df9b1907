// The system's reversible byte cipher, shared with the farm: it enciphers
// connection-file credentials, the shell path and automatic-logon values.
// It is obfuscation, not encryption: the key and constants live in both
// programs, so anyone with a copy of them can read the values back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class CipherMode { Encipher, Decipher };

// Built-in cipher values; section [Cipher] of "KelClient.ini" can replace
// them (FixedValues.h) so that they can follow a farm that uses others.
inline constexpr std::uint16_t BuiltInFieldKey = 27541;
inline constexpr std::uint16_t BuiltInCipherMultiplier = 40503;
inline constexpr std::uint16_t BuiltInCipherAddend = 13849;

// Each output byte is the source byte XOR the running key's high byte; the
// key then advances by the enciphered byte, so a common beginning enciphers to
// a common beginning. Multiplier and addend come from CurrentFixedValues().
std::string CryptString(std::string_view source, std::uint16_t startKey, CipherMode mode);

// A [Server] logon field as the farm writes it: hex text of the Base64 of the
// value's cipher bytes under the field key. Gives the plain value.
std::string DescrambleField(std::string_view encoded);
