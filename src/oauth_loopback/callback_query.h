#pragma once
// The query of a sign-in callback, read as form-URL-encoded text.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace pendro {

struct OAuthCallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    std::optional<std::string> realm_id;  // the query's realmId
};

// Percent escapes decoded (a malformed one kept as written), "+" read as a
// blank, invalid UTF-8 replaced. Keys match exactly; unknown keys are
// ignored; a known key given twice makes the query unreadable.
Result<OAuthCallbackQuery> parse_callback_query(std::string_view query);

std::string form_decode(std::string_view text);

}  // namespace pendro
