// Sets the machine's debug-log switch for one test and puts back what was
// there, removing the keys again that the test made. Win32 only.
#pragma once

#include "Registry.h"
#include "RegistryTrail.h"

#include <optional>
#include <string>

class DebugSwitch {
public:
    static constexpr const char* kKey = "SoftWare\\Lindqvale\\Debug";

    // No value: the switch is absent during the test.
    explicit DebugSwitch(std::optional<std::string> value = std::nullopt)
        : saved_(RegistryKey::Open(HKEY_LOCAL_MACHINE, kKey).ReadString("KelClient")) {
        Set(value);
    }
    ~DebugSwitch() { Set(saved_); }
    DebugSwitch(const DebugSwitch&) = delete;
    DebugSwitch& operator=(const DebugSwitch&) = delete;

    bool Set(const std::optional<std::string>& value) {
        RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kKey);
        return value ? key.WriteString("KelClient", *value) : key.DeleteValue("KelClient");
    }

private:
    RegistryTrail trail_{HKEY_LOCAL_MACHINE, kKey};
    std::optional<std::string> saved_;
};
