// Sets the machine's debug-log switch for one test and puts back what was
// there, removing the key again when the test made it. Win32 only.
#pragma once

#include "Registry.h"

#include <optional>
#include <string>

class DebugSwitch {
public:
    static constexpr const char* kKey = "SoftWare\\Lindqvale\\Debug";

    // No value: the switch is absent during the test.
    explicit DebugSwitch(std::optional<std::string> value = std::nullopt)
        : keyExisted_(RegistryKey::Open(HKEY_LOCAL_MACHINE, kKey).IsOpen()) {
        if (keyExisted_) saved_ = RegistryKey::Open(HKEY_LOCAL_MACHINE, kKey).ReadString("KelClient");
        Set(value);
    }
    ~DebugSwitch() {
        Set(saved_);
        if (!keyExisted_) RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kKey);
    }
    DebugSwitch(const DebugSwitch&) = delete;
    DebugSwitch& operator=(const DebugSwitch&) = delete;

    bool Set(const std::optional<std::string>& value) {
        RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kKey);
        return value ? key.WriteString("KelClient", *value) : key.DeleteValue("KelClient");
    }

private:
    bool keyExisted_;
    std::optional<std::string> saved_;
};
