#include "UnitRePWD.h"

CharClassCounts CountCharClasses(std::string_view password) {
    CharClassCounts counts;
    for (const char c : password) {
        if (c >= '0' && c <= '9')
            ++counts.digit;
        else if (c >= 'A' && c <= 'Z')
            ++counts.upper;
        else if (c >= 'a' && c <= 'z')
            ++counts.lower;
        else
            ++counts.other;
    }
    return counts;
}

std::string PasswordProfile(std::string_view password) {
    const CharClassCounts counts = CountCharClasses(password);
    std::string profile = std::to_string(password.size());
    for (const int n : {counts.upper, counts.lower, counts.digit, counts.other}) profile += n > 0 ? ",y" : ",n";
    return profile;
}
