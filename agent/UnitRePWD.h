// The password rules shared by the password change and the logon: the byte
// classes of a typed password and the profile that tells the farm which
// classes a password holds without giving the password away.
#pragma once

#include <string>
#include <string_view>

struct CharClassCounts {
    int upper = 0;
    int lower = 0;
    int digit = 0;
    int other = 0;  // everything else, each byte of a double-byte character too
};

CharClassCounts CountCharClasses(std::string_view password);

// The length in bytes, then ",y" or ",n" for upper case, lower case, digit
// and other character present, in this order.
std::string PasswordProfile(std::string_view password);
