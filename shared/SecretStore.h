// Secrets kept in settings files (password digests, token PINs, proxy
// passwords) are sealed for the current user, so that a copied or leaked
// file does not hand them over. A sealed value is a text of its own form, so
// readers tell it from the plain forms that older files hold and still load
// those.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Turns a secret into bytes that only the same user can turn back.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    // nullopt when the secret cannot be protected.
    virtual std::optional<std::string> Protect(std::string_view secret) const = 0;
    // nullopt when the blob was not protected for this user or was altered.
    virtual std::optional<std::string> Unprotect(std::string_view blob) const = 0;
};

// The current user's data protection on Win32. Elsewhere (the native test
// build) there is none: it protects nothing and opens nothing, so tests pass
// a protector of their own.
const SecretProtector& UserSecretProtector();

// The stored form of a sealed value: this marker followed by the Base64 text
// of the protected blob.
inline constexpr std::string_view SealedSecretMarker = "dpapi:";

bool IsSealedSecret(std::string_view stored);

// The text to store for a secret: empty for an empty secret, else the sealed
// form. When the secret cannot be protected the result is empty too: the
// secret is dropped (the user types it again) rather than stored in the clear.
std::string SealSecret(std::string_view secret, const SecretProtector& protector = UserSecretProtector());

// The secret of a sealed value; empty when it cannot be opened (another
// user's or machine's file, an altered value). A value without the marker is
// an older file's plain form and comes back as it is.
std::string OpenStoredSecret(std::string_view stored, const SecretProtector& protector = UserSecretProtector());
