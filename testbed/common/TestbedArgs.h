// The "--name value" command lines of the testbed's peer programs.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

// Reads every "--name value" pair; false on a lone word or a name that is not
// one of the known ones. A later pair of the same name wins.
inline bool ReadNamedArgs(int argc, char** argv, std::initializer_list<std::string_view> known,
                          std::map<std::string, std::string>& values) {
    if (argc % 2 != 1) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view name = argv[i];
        bool isKnown = false;
        for (std::string_view k : known) isKnown = isKnown || k == name;
        if (!isKnown) return false;
        values[std::string(name)] = argv[i + 1];
    }
    return true;
}

// A TCP port in decimal; 0 asks the system for a free one.
inline bool ParsePortArg(const std::string& text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}
