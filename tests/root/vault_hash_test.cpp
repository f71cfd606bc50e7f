/*
 * Checks the vault password hash against libsodium's single-call SHA-256 over the configured
 * prefix followed by the password. Lengths around the block size are tried, and one fixed digest
 * guards against both sides changing together.
 */
#include "base/build_settings.h"
#include "root/vault_hash.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace pendro {
namespace {

std::vector<std::uint8_t> one_shot(std::string_view password) {
    const std::string whole = std::string(build::kVaultPrefix) + std::string(password);
    std::vector<std::uint8_t> digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
    return digest;
}

TEST(VaultPasswordHash, EqualsOneShotDigestOfPrefixAndPassword) {
    // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so 1 is
    // fine too.
    ASSERT_GE(sodium_init(), 0);
    // 33 + 31 bytes fill the first 64-byte block exactly.
    for (std::size_t length : {0u, 1u, 30u, 31u, 32u, 95u, 200u}) {
        // With a 33-byte prefix, lengths 30, 31 and 32 hash 63, 64 and 65 bytes, and 95 makes 128,
        // two full blocks.
        const std::string password(length, 'p');
        const auto digest = hash_vault_password(password);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest, one_shot(password)) << length << " bytes";
    }
    EXPECT_NE(hash_vault_password("a"), hash_vault_password("b"));
}

TEST(VaultPasswordHash, KnownAnswerForTheDefaultPrefix) {
    if (build::kVaultPrefix != "pendro-desktop-vault-prefix-v001:") GTEST_SKIP() << "a custom prefix is configured";
    // printf 'pendro-desktop-vault-prefix-v001:' | sha256sum
    const auto digest = hash_vault_password("");
    // 32 bytes make 64 hex digits, plus the closing zero.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest.data(), digest.size());
    EXPECT_STREQ(hex, "3014773060d4304bb187818878a781bf6520f459f57bce8b2b3b92784eab2ca0");
}

}  // namespace
}  // namespace pendro
