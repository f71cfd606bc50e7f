#pragma once
// The content security policy of our pages: the two policies of the build
// and the per-response form with nonces and script hashes added.

#include "platform/asset_table.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendro::platform {

// Placeholders a page may carry; each occurrence gets a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__PENDRO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__PENDRO_STYLE_NONCE__";

using Directive = std::pair<std::string, std::vector<std::string>>;

// backend_origin: "https://host" (its wss form is derived); dev_server: the
// development server's origin, e.g. "http://localhost:5173".
std::string production_policy(std::string_view backend_origin);
std::string development_policy(std::string_view backend_origin, std::string_view dev_server);

std::vector<Directive> parse_policy(std::string_view policy);
std::string serialize_policy(const std::vector<Directive>& directives);

// Rewrites `page` in place (nonce placeholders → numbers) and returns the
// policy to send with it.
std::string policy_for_page(std::string_view configured, const std::vector<PolicyHash>& hashes, std::string& page,
                            unsigned (*random)() = nullptr);

}  // namespace pendro::platform
