// Fixed values of the farm protocol that both programs and the farm must
// share. The built-in values hold unless section [Cipher] of "KelClient.ini"
// in the program folder replaces them.
#pragma once

#include "ByteCipher.h"

#include <cstdint>

class IniFile;

struct FixedValues {
    std::uint16_t FieldKey = BuiltInFieldKey;  // start key of every byte-cipher call
    std::uint16_t Multiplier = BuiltInCipherMultiplier;
    std::uint16_t Addend = BuiltInCipherAddend;
};

// Set once at start-up, before any other thread runs; read everywhere after.
const FixedValues& CurrentFixedValues();
void SetFixedValues(const FixedValues& values);

// [Cipher] FieldKey, Multiplier and Addend in decimal; a missing,
// non-numeric or out-of-range (outside 0..65535) value keeps the built-in one.
FixedValues FixedValuesFromIni(const IniFile& kelClientIni);

#ifdef _WIN32
// Reads "KelClient.ini" in the program folder into the current values; a
// missing or unreadable file leaves the built-in values.
void LoadFixedValues();
#endif
