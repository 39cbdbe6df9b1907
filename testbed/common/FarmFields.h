// The farm's side of the connection data: the logon fields hex of Base64 of
// the cipher bytes, the shell path Base64 of them. The programs only ever
// decode these; the tests and the demo play the farm.
#pragma once

#include <string>
#include <string_view>

#include "ByteCipher.h"
#include "Encoding.h"
#include "FixedValues.h"

inline std::string FieldEncode(std::string_view plain) {
    return StrToHex(Base64Encode(CryptString(plain, CurrentFixedValues().FieldKey, CipherMode::Encipher)));
}
inline std::string ShellEncode(std::string_view plain) {
    return Base64Encode(CryptString(plain, CurrentFixedValues().FieldKey, CipherMode::Encipher));
}
