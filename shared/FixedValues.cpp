#include "FixedValues.h"

#include "IniFile.h"

namespace {

FixedValues currentValues;

std::uint16_t ReadUint16(const IniFile& ini, const char* key, std::uint16_t builtIn) {
    const int value = ini.ReadInteger("Cipher", key, builtIn);
    return value >= 0 && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : builtIn;
}

}  // namespace

const FixedValues& CurrentFixedValues() { return currentValues; }

void SetFixedValues(const FixedValues& values) { currentValues = values; }

FixedValues FixedValuesFromIni(const IniFile& kelClientIni) {
    const FixedValues builtIn;
    FixedValues values;
    values.FieldKey = ReadUint16(kelClientIni, "FieldKey", builtIn.FieldKey);
    values.Multiplier = ReadUint16(kelClientIni, "Multiplier", builtIn.Multiplier);
    values.Addend = ReadUint16(kelClientIni, "Addend", builtIn.Addend);
    return values;
}
