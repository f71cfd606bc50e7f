#pragma once
// Verification of minisign signatures (Ed25519; the prehashed "ED" form over
// BLAKE2b-512 of the data and the legacy "Ed" form over the data itself),
// including the global signature over the trusted comment.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pendro::platform {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without the "trusted comment: " prefix
    std::array<std::uint8_t, 64> global_signature{};
};

// The public-key file's text (comment line and key line), or the key line alone.
Result<MinisignKey> parse_minisign_key(std::string_view text);
// The signature file's four lines.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);
// Nothing when `data` carries a valid signature by `key`.
std::optional<Error> verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view data);

// Standard base64 with padding; nothing for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace pendro::platform
