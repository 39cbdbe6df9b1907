#include "SecretStore.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

namespace {

struct LocalFreer {
    void operator()(BYTE* p) const { LocalFree(p); }
};

// Takes over the system's output buffer; a plain secret is wiped before the
// buffer goes back to the heap.
std::optional<std::string> TakeBlob(DATA_BLOB& out, bool wipe) {
    std::unique_ptr<BYTE, LocalFreer> owned(out.pbData);
    if (!owned) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    if (wipe) SecureZeroMemory(out.pbData, out.cbData);
    return bytes;
}

DATA_BLOB InBlob(std::string_view bytes) {
    DATA_BLOB in{};
    in.cbData = static_cast<DWORD>(bytes.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return in;
}

// The user's data protection (DPAPI): the key follows the user's logon
// credentials, and an altered blob fails its integrity check.
class UserDataProtection final : public SecretProtector {
public:
    std::optional<std::string> Protect(std::string_view secret) const override {
        if (secret.size() > MAXDWORD) return std::nullopt;
        DATA_BLOB in = InBlob(secret);
        DATA_BLOB out{};
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        return TakeBlob(out, false);
    }

    std::optional<std::string> Unprotect(std::string_view blob) const override {
        if (blob.empty() || blob.size() > MAXDWORD) return std::nullopt;
        DATA_BLOB in = InBlob(blob);
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        return TakeBlob(out, true);
    }
};

}  // namespace

const SecretProtector& UserSecretProtector() {
    static const UserDataProtection protection;
    return protection;
}
