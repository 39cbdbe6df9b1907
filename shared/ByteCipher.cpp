/*
 * Runs the system's byte cipher over a text under a running 16-bit key, and unscrambles the farm's
 * encoded logon fields with it.
 */
#include "ByteCipher.h"

#include "Encoding.h"
#include "FixedValues.h"

std::string CryptString(std::string_view source, std::uint16_t startKey, CipherMode mode) {
    const FixedValues& values = CurrentFixedValues();
    std::uint16_t key = startKey;
    std::string output(source.size(), '\0');
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto in = static_cast<std::uint8_t>(source[i]);
        const auto out = static_cast<std::uint8_t>(in ^ (key >> 8));
        output[i] = static_cast<char>(out);
        // Both modes advance the key by the enciphered byte, which is the output when enciphering
        // and the input when deciphering, so the two keys stay in step.
        const std::uint8_t feedback = mode == CipherMode::Encipher ? out : in;
        key = static_cast<std::uint16_t>((key + feedback) * std::uint32_t(values.Multiplier) + values.Addend);
    }
    return output;
}

std::string DescrambleField(std::string_view encoded) {
    return CryptString(Base64Decode(HexToStr(encoded)), CurrentFixedValues().FieldKey, CipherMode::Decipher);
}
