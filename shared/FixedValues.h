// Fixed values of the farm protocol that both programs and the farm must
// share. The built-in values hold unless section [Cipher] of "KelClient.ini"
// in the program folder replaces them.
#pragma once

#include "ByteCipher.h"

#include <cstdint>
#include <string>
#include <string_view>

class IniFile;

inline constexpr std::string_view BuiltInShellToken = "7E3A91C05B28D4F61A09";

struct FixedValues {
    std::uint16_t FieldKey = BuiltInFieldKey;  // start key of every byte-cipher call
    std::uint16_t Multiplier = BuiltInCipherMultiplier;
    std::uint16_t Addend = BuiltInCipherAddend;
    // The launch-address scramble: running key's start value and its step.
    std::uint16_t AddressStart = 0x02B7;
    std::uint16_t AddressStep = 0x0035;
    // The server-side shell's /T: value: 20 hex digits it accepts from us.
    std::string ShellToken = std::string(BuiltInShellToken);
};

// Set once at start-up, before any other thread runs; read everywhere after.
const FixedValues& CurrentFixedValues();
void SetFixedValues(const FixedValues& values);

// [Cipher] FieldKey, Multiplier, Addend, AddressStart and AddressStep in decimal; a missing,
// non-numeric or out-of-range (outside 0..65535) value keeps the built-in one.
// [Cipher] ShellToken: kept only when it is exactly 20 hex digits.
FixedValues FixedValuesFromIni(const IniFile& kelClientIni);

#ifdef _WIN32
// Reads "KelClient.ini" in the program folder into the current values; a
// missing or unreadable file leaves the built-in values.
void LoadFixedValues();
#endif
