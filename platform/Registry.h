// Owner of one open registry key, with the reads and writes the programs use.
// Win32 only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // An existing key; not open when it is missing or access is refused.
    static RegistryKey Open(HKEY root, const std::string& path, REGSAM access = KEY_READ);
    // The key, created with its missing parents; not open on failure.
    static RegistryKey Create(HKEY root, const std::string& path, REGSAM access = KEY_READ | KEY_WRITE);
    // Removes a key with everything below it; true when it is gone. An empty
    // path is refused: it would name the root itself.
    static bool DeleteTree(HKEY root, const std::string& path);

    bool IsOpen() const { return key_ != nullptr; }
    HKEY Handle() const { return key_; }

    bool ValueExists(const std::string& name) const;
    // The value's registry type (REG_SZ, REG_DWORD, ...), when it exists.
    std::optional<DWORD> ValueType(const std::string& name) const;
    // REG_SZ and REG_EXPAND_SZ (unexpanded) values.
    std::optional<std::string> ReadString(const std::string& name) const;
    std::optional<DWORD> ReadDword(const std::string& name) const;
    // Any value's raw bytes.
    std::optional<std::vector<unsigned char>> ReadBinary(const std::string& name) const;

    bool WriteString(const std::string& name, const std::string& value);
    bool WriteDword(const std::string& name, DWORD value);
    bool WriteBinary(const std::string& name, const std::vector<unsigned char>& value);
    // True when the value is gone, also when it was never there.
    bool DeleteValue(const std::string& name);

    // The names of the sub-keys, in the registry's order.
    std::vector<std::string> SubKeyNames() const;
    // The names of the values, in the registry's order; the default value's
    // is the empty name.
    std::vector<std::string> ValueNames() const;

private:
    explicit RegistryKey(HKEY key) : key_(key) {}
    HKEY key_ = nullptr;
};
