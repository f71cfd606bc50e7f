/*
 * Turns the query of a sign-in callback into four optional fields. Pairs are cut at "&" and then
 * at their first "=", and only afterwards decoded, so an escaped separator stays part of its
 * value. A field that was not sent stays empty, which differs from one sent without text.
 */
#include "oauth_loopback/callback_query.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace pendro {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string form_decode(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            raw += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A; a cut-off "%4" goes to the branch below.
            raw += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            raw += c;
        }
    }
    // Invalid bytes become U+FFFD, so the value can travel as JSON text.
    return utf8_lossy(raw);
}

Result<OAuthCallbackQuery> parse_callback_query(std::string_view query) {
    OAuthCallbackQuery parsed;
    const std::array<std::pair<std::string_view, std::optional<std::string>*>, 4> fields = {{
        {"code", &parsed.code},
        {"state", &parsed.state},
        {"error", &parsed.error},
        {"realmId", &parsed.realm_id},
    }};
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        // Stray separators, as in "a=1&&b=2", are skipped.
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        const auto key = form_decode(pair.substr(0, equals));
        // Both "code" and "code=" store an empty string, which still counts as given:
        // "code=&code=x" is refused as a duplicate.
        const auto value = equals == std::string_view::npos ? std::string{} : form_decode(pair.substr(equals + 1));
        for (const auto& [name, slot] : fields) {
            if (key != name) continue;
            if (slot->has_value())
                return Error{fmt::format("Failed to deserialize query string: duplicate field `{}`", name)};
            *slot = value;
        }
    }
    return parsed;
}

}  // namespace pendro
