/*
 * Holds the protocol's fixed values for the whole program and builds a replacement set from the
 * [Cipher] section of an IniFile. Each value read is checked on its own and falls back to its
 * built-in counterpart, so one bad entry never disturbs the others. SetFixedValues replaces the
 * whole set at once, and CurrentFixedValues hands out a reference to it.
 */
#include "FixedValues.h"

#include "IniFile.h"

#include <cctype>

namespace {

// Starts as the built-in values, so a read before any SetFixedValues call sees those.
FixedValues currentValues;

std::uint16_t ReadUint16(const IniFile& ini, const char* key, std::uint16_t builtIn) {
    const int value = ini.ReadInteger("Cipher", key, builtIn);
    // The int is range-checked before narrowing; otherwise 70000 or -1 would wrap to an unrelated
    // 16-bit value.
    return value >= 0 && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : builtIn;
}

// Anything but 20 hex digits would reach the shell's start line unchecked.
std::string ReadShellToken(const IniFile& ini, const std::string& builtIn) {
    const std::string value = ini.ReadString("Cipher", "ShellToken", builtIn);
    if (value.size() != 20) return builtIn;
    for (char c : value)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return builtIn;
    return value;
}

}  // namespace

const FixedValues& CurrentFixedValues() { return currentValues; }

void SetFixedValues(const FixedValues& values) { currentValues = values; }

FixedValues FixedValuesFromIni(const IniFile& kelClientIni) {
    // A default-constructed struct supplies every fallback from its member initializers.
    const FixedValues builtIn;
    FixedValues values;
    values.FieldKey = ReadUint16(kelClientIni, "FieldKey", builtIn.FieldKey);
    values.Multiplier = ReadUint16(kelClientIni, "Multiplier", builtIn.Multiplier);
    values.Addend = ReadUint16(kelClientIni, "Addend", builtIn.Addend);
    values.AddressStart = ReadUint16(kelClientIni, "AddressStart", builtIn.AddressStart);
    values.AddressStep = ReadUint16(kelClientIni, "AddressStep", builtIn.AddressStep);
    values.ShellToken = ReadShellToken(kelClientIni, builtIn.ShellToken);
    return values;
}
