// Removes, when it goes, the part of a registry path that a test made: the
// first key of the path that did not exist when the trail was laid, and all
// below it. Keys that were there before stay. Win32 only.
#pragma once

#include "Registry.h"

#include <string>

class RegistryTrail {
public:
    RegistryTrail(HKEY root, const std::string& path) : root_(root) {
        std::string::size_type end = 0;
        while (end != std::string::npos) {
            end = path.find('\\', end + 1);
            const std::string key = path.substr(0, end);
            if (!RegistryKey::Open(root, key).IsOpen()) {
                made_ = key;
                break;
            }
        }
    }
    ~RegistryTrail() {
        if (!made_.empty()) RegistryKey::DeleteTree(root_, made_);
    }
    RegistryTrail(const RegistryTrail&) = delete;
    RegistryTrail& operator=(const RegistryTrail&) = delete;

private:
    HKEY root_;
    std::string made_;
};
