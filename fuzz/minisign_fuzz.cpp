// The update's minisign public key and signature files: parsed or refused
// with one of our texts, and a signature never verifies for data it wasn't
// made over. The input is key text, a 0 byte, signature text, a 0, data.

#include "platform/plugins/minisign.h"
#include "support/check.h"

#include <cstdint>

namespace {

std::string_view piece(std::string_view& rest) {
    const auto end = rest.find('\0');
    const auto out = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const auto key_text = piece(rest);
    const auto signature_text = piece(rest);
    const auto signed_data = rest;

    (void)pendro::platform::decode_base64(key_text);
    const auto key = pendro::platform::parse_minisign_key(key_text);
    if (!key) FUZZ_CHECK(key.error().starts_with("the update public key "));
    const auto signature = pendro::platform::parse_minisign_signature(signature_text);
    if (!signature) FUZZ_CHECK(signature.error().starts_with("the update signature"));
    if (!key || !signature) return 0;

    const auto verdict = pendro::platform::verify_minisign(key.value(), signature.value(), signed_data);
    if (verdict) FUZZ_CHECK(verdict->message.starts_with("the update"));
    return 0;
}
