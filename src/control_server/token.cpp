#include "control_server/token.h"

#include "base/panic.h"

#include <sodium.h>

#include <array>

namespace pendro {

std::string random_token_hex() {
    // sodium_init is idempotent and thread-safe; tests call this without run().
    static const bool ready = sodium_init() >= 0;
    if (!ready) panic("libsodium failed to initialise");

    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, bytes.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    return std::string(hex.data(), bytes.size() * 2);
}

}  // namespace pendro
