/*
 * Wraps the ANSI Win32 registry calls behind RegistryKey, which owns one HKEY. Open and Create
 * hand back either an owning object or an empty one. Each read and write first checks that a key
 * is held, and reads report absence with std::nullopt instead of an error code. String and binary
 * reads share QueryValue, which sizes its buffer by asking first and asks again while the value
 * keeps growing. Moving a key passes the handle on and empties the source, so only one object ever
 * closes it.
 */
#include "Registry.h"

#include <cstring>
#include <utility>

namespace {

// Queries a value's type and bytes; a value that grows between the size query
// and the read is asked for again.
bool QueryValue(HKEY key, const std::string& name, DWORD& type, std::vector<unsigned char>& data) {
    DWORD size = 0;
    // The first call passes no buffer and only learns the type and size; a missing value fails
    // here and skips the loop.
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        // One spare zero byte: a string stored without its terminator still ends.
        data.assign(size + 1, 0);
        // Only size is offered, not size + 1, so the spare byte stays zero even when the value
        // fills the buffer.
        DWORD got = size;
        rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_SUCCESS) {
            // Drops the spare byte again, so binary reads return exactly the stored bytes.
            data.resize(got);
            return true;
        }
        if (rc != ERROR_MORE_DATA) break;
        // On ERROR_MORE_DATA, got holds the size now needed. If that does not exceed the old size,
        // the buffer still grows (40 becomes 144), so the loop never repeats the same size.
        size = got > size ? got : size * 2 + 64;
    }
    return false;
}

}  // namespace

RegistryKey::~RegistryKey() {
    if (key_) RegCloseKey(key_);
}

// The source is left empty, so its destructor closes nothing and the handle is closed once.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    // A self-move would otherwise close the very handle it is about to keep.
    if (this != &other) {
        if (key_) RegCloseKey(key_);
        key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
}

RegistryKey RegistryKey::Open(HKEY root, const std::string& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return RegistryKey();
    return RegistryKey(key);
}

RegistryKey RegistryKey::Create(HKEY root, const std::string& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return RegistryKey();
    }
    return RegistryKey(key);
}

bool RegistryKey::DeleteTree(HKEY root, const std::string& path) {
    // An empty path would name the root itself and wipe everything below it.
    if (path.empty()) return false;
    LONG rc = RegDeleteTreeA(root, path.c_str());
    // A key that was already absent counts as deleted.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool RegistryKey::ValueExists(const std::string& name) const {
    return key_ && RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<DWORD> RegistryKey::ValueType(const std::string& name) const {
    DWORD type = 0;
    if (!key_ || RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return type;
}

std::optional<std::string> RegistryKey::ReadString(const std::string& name) const {
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!key_ || !QueryValue(key_, name, type, data)) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // The text ends at its first zero byte, stored terminator or not.
    const char* text = reinterpret_cast<const char*>(data.data());
    // strnlen stops at the buffer's end, so "abc" stored without a terminator still reads as three
    // characters.
    return std::string(text, strnlen(text, data.size()));
}

std::optional<DWORD> RegistryKey::ReadDword(const std::string& name) const {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!key_ || RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                     ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Refuses a REG_DWORD of the wrong size, and any other type that happens to be four bytes; a
    // longer value has already failed the query with ERROR_MORE_DATA.
    if (type != REG_DWORD || size != sizeof value) return std::nullopt;
    return value;
}

std::optional<std::vector<unsigned char>> RegistryKey::ReadBinary(const std::string& name) const {
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!key_ || !QueryValue(key_, name, type, data)) return std::nullopt;
    return data;
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value) {
    // The byte count includes the terminator; the limit keeps size + 1 within a DWORD.
    if (!key_ || value.size() >= MAXDWORD) return false;
    return RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool RegistryKey::WriteDword(const std::string& name, DWORD value) {
    return key_ && RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                  sizeof value) == ERROR_SUCCESS;
}

bool RegistryKey::WriteBinary(const std::string& name, const std::vector<unsigned char>& value) {
    if (!key_ || value.size() > MAXDWORD) return false;
    return RegSetValueExA(key_, name.c_str(), 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())) ==
           ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const std::string& name) {
    if (!key_) return false;
    LONG rc = RegDeleteValueA(key_, name.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    std::vector<std::string> names;
    if (!key_) return names;
    // A key name holds at most 255 characters.
    char name[256];
    for (DWORD index = 0;; ++index) {
        // The length is both input and output: it is reset to the buffer size on each pass, and on
        // success it holds the name's length without the terminator.
        DWORD length = sizeof name;
        LONG rc = RegEnumKeyExA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Ends at ERROR_NO_MORE_ITEMS after the last key, and also at any other failure.
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> names;
    DWORD longest = 0;
    if (!key_ || RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest,
                                  nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    // The longest value name is reported without its terminator, hence one more.
    std::string name(longest + 1, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueA(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name.data(), length);
    }
    return names;
}
