#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace pendro {

// SHA-256 of the build-time vault prefix followed by the password: the key
// bytes the encrypted vault derives from a vault password.
std::vector<std::uint8_t> hash_vault_password(std::string_view password);

}  // namespace pendro
