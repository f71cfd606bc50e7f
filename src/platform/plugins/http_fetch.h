#pragma once
// A small blocking HTTPS GET for the updater: system trust store, SNI and
// host-name verification, bounded size, a few redirects, progress.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pendro::platform {

struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // without brackets
    std::string port;
    std::string target;  // path and query, at least "/"
};
std::optional<ParsedUrl> parse_url(std::string_view url);

struct FetchOptions {
    // Plain http is accepted only when the build has test hooks and the
    // caller asks for it; everything else must be https.
    bool allow_plain_http = false;
    std::uint64_t max_bytes = 256ull * 1024 * 1024;
    std::function<void(std::optional<std::uint64_t> content_length)> on_start;
    std::function<void(std::uint64_t chunk)> on_chunk;
};

Result<std::string> http_get(const std::string& url, const FetchOptions& options);

}  // namespace pendro::platform
