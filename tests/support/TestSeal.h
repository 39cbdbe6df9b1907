// Stand-ins for the user's data protection in tests: one whose sealed form
// is predictable, and one of a machine where protection fails.
#pragma once

#include "SecretStore.h"

#include <optional>
#include <string>
#include <string_view>

// Reversible, visibly not the secret, and refuses what it did not make.
class TestSeal final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view secret) const override {
        std::string blob = "SEAL";
        for (char c : secret) blob += static_cast<char>(c ^ 0x2A);
        return blob;
    }
    std::optional<std::string> Unprotect(std::string_view blob) const override {
        if (!blob.starts_with("SEAL")) return std::nullopt;
        std::string secret;
        for (char c : blob.substr(4)) secret += static_cast<char>(c ^ 0x2A);
        return secret;
    }
};

class BrokenSeal final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> Unprotect(std::string_view) const override { return std::nullopt; }
};
