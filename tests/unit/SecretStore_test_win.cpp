// The user's data protection under the real crypt32, and the two readers of
// a sealed proxy password: KelAgent's farm store and KelClient's.
#include "ClientRegister.h"
#include "Encoding.h"
#include "IniFile.h"
#include "ScratchFolder.h"
#include "SecretStore.h"
#include "UnitFarm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretStoreWin, ProtectedSecretsOpenOnlyUnaltered) {
    const SecretProtector& user = UserSecretProtector();
    const std::string secret("pass\0word \xE4\xB8", 12);
    const auto blob = user.Protect(secret);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->find("pass"), std::string::npos);
    EXPECT_EQ(user.Unprotect(*blob), secret);

    // The blob ends in the encrypted data (its length, then the bytes) and
    // the signature (a 4-byte length and 20 bytes): a change to the header,
    // the encrypted secret or the signature must be refused.
    ASSERT_GT(blob->size(), 40u);
    for (std::size_t at : {std::size_t{0}, blob->size() - 30, blob->size() - 1}) {
        std::string tampered = *blob;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
        EXPECT_FALSE(user.Unprotect(tampered)) << "byte " << at;
    }
    EXPECT_FALSE(user.Unprotect(blob->substr(0, blob->size() - 4)));
    EXPECT_FALSE(user.Unprotect("not a blob"));
}

TEST(SecretStoreWin, SealedTextRoundTripsAndRefusesForeignBlobs) {
    const std::string sealed = SealSecret("proxy-pw");
    ASSERT_TRUE(IsSealedSecret(sealed));
    EXPECT_EQ(OpenStoredSecret(sealed), "proxy-pw");
    EXPECT_EQ(SealSecret(""), "");
    EXPECT_EQ(OpenStoredSecret(std::string(SealedSecretMarker) + Base64Encode("garbage")), "");
    EXPECT_EQ(OpenStoredSecret("old-plain"), "old-plain");
}

TEST(SecretStoreWin, FarmStoreAndClientReadTheSealedProxyPassword) {
    ScratchFolder folder;
    const TFarmStore store(folder.File(""), UserSecretProtector());
    TFarm farm;
    farm.FarmProtocol = "http";
    farm.FarmHost = "sealed.lan";
    farm.FarmPort = 80;
    farm.PassWord = "0123456789abcdef0123456789abcdef";
    farm.ProxySet.ProxyType = ProxyHttp;
    farm.ProxySet.ProxyPwd = "proxy-pw";
    ASSERT_TRUE(store.SaveFarm(farm));

    const std::string text = ScratchFolder::Read(store.FarmIniPath(FarmAddress(farm)));
    EXPECT_EQ(text.find("proxy-pw"), std::string::npos);
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos);

    TFarm loaded;
    ASSERT_TRUE(store.LoadFarm(loaded, FarmAddress(farm)));
    EXPECT_EQ(loaded.PassWord, farm.PassWord);
    EXPECT_EQ(loaded.ProxySet.ProxyPwd, "proxy-pw");
    EXPECT_EQ(ProxySetFromIni(IniFile::FromText(text)).ProxyPwd, "proxy-pw");
}

}  // namespace
