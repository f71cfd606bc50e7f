// The sign-in callback's query string: read or refused, never anything
// else, and what is read is text the oauth_callback event can carry.

#include "oauth_loopback/callback_query.h"
#include "support/check.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

void check_text(const std::optional<std::string>& value) {
    if (value) (void)nlohmann::json(*value).dump(-1, ' ', true);  // throws on text that isn't UTF-8
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto decoded = pendro::form_decode(query);
    (void)nlohmann::json(decoded).dump(-1, ' ', true);
    FUZZ_CHECK(decoded.size() <= 3 * query.size());  // a byte at most becomes U+FFFD

    const auto parsed = pendro::parse_callback_query(query);
    if (!parsed) {
        FUZZ_CHECK(parsed.error().starts_with("Failed to deserialize query string: duplicate field `"));
        return 0;
    }
    check_text(parsed.value().code);
    check_text(parsed.value().state);
    check_text(parsed.value().error);
    check_text(parsed.value().realm_id);
    return 0;
}
