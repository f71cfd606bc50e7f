/*
 * Hashes the build-time prefix and then the password with libsodium's SHA-256 and returns the raw
 * digest.
 */
#include "root/vault_hash.h"

#include "base/build_settings.h"

#include <sodium.h>

namespace pendro {

std::vector<std::uint8_t> hash_vault_password(std::string_view password) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(build::kVaultPrefix.data()),
                              build::kVaultPrefix.size());
    // Continues the same hash: prefix "ab" and password "c" give the digest of "abc".
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    std::vector<std::uint8_t> digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

}  // namespace pendro
