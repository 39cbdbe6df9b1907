/*
 * Converts secrets to and from their stored text form. Sealing puts the marker in front of the
 * Base64 text of the protector's blob, and opening reverses this. A text without the marker passes
 * through as plain.
 */
#include "SecretStore.h"

#include "Encoding.h"

bool IsSealedSecret(std::string_view stored) { return stored.starts_with(SealedSecretMarker); }

std::string SealSecret(std::string_view secret, const SecretProtector& protector) {
    if (secret.empty()) return {};
    const std::optional<std::string> blob = protector.Protect(secret);
    // A failed or empty protection stores nothing, so a marker is never written with an empty
    // payload.
    if (!blob || blob->empty()) return {};
    return std::string(SealedSecretMarker) + Base64Encode(*blob);
}

std::string OpenStoredSecret(std::string_view stored, const SecretProtector& protector) {
    if (!IsSealedSecret(stored)) return std::string(stored);
    const std::string blob = Base64Decode(stored.substr(SealedSecretMarker.size()));
    // An empty decode result gives an empty secret without asking the protector.
    if (blob.empty()) return {};
    return protector.Unprotect(blob).value_or(std::string());
}

#ifndef _WIN32
namespace {

class NoProtection final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> Unprotect(std::string_view) const override { return std::nullopt; }
};

}  // namespace

const SecretProtector& UserSecretProtector() {
    static const NoProtection none;
    return none;
}
#endif
