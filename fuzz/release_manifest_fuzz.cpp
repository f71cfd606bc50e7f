// The update check's reading of a release manifest and of the address it
// names: a manifest is refused, means no update, or offers a newer build
// with an address and a signature; an address that parses is whole (lower-
// case scheme, a host, a numeric port, a path) and reads back the same when
// written as a redirect writes it.

#include "platform/context.h"
#include "platform/plugins/http_fetch.h"
#include "platform/plugins/updater.h"
#include "support/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <tuple>

namespace {

constexpr const char* kRunning = "1.2.3";

void check_address(std::string_view text) {
    const auto url = pendro::platform::parse_url(text);
    if (!url) return;
    FUZZ_CHECK(std::none_of(url->scheme.begin(), url->scheme.end(), [](unsigned char c) { return std::isupper(c); }));
    FUZZ_CHECK(!url->host.empty() && url->host.find_first_of("@/?#") == std::string::npos);
    FUZZ_CHECK(!url->port.empty() &&
               std::all_of(url->port.begin(), url->port.end(), [](unsigned char c) { return std::isdigit(c); }));
    FUZZ_CHECK(url->target.starts_with('/') && url->target.find('#') == std::string::npos);
    if (url->host.find_first_of("[]") != std::string::npos) return;  // a bracketed host is written back bracketed
    const auto again =
        pendro::platform::parse_url(fmt::format("{}://{}:{}{}", url->scheme, url->host, url->port, url->target));
    FUZZ_CHECK(again && again->scheme == url->scheme && again->host == url->host && again->port == url->port &&
               again->target == url->target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_address(text);

    const auto found = pendro::platform::parse_release_manifest(text, kRunning);
    if (!found) {
        FUZZ_CHECK(!found.error().empty());
        return 0;
    }
    const auto& info = found.value();
    if (!info) return 0;
    std::string_view version = info->version;
    if (version.starts_with('v')) version.remove_prefix(1);
    const auto offered = pendro::platform::SemVer::parse(version);
    const auto running = pendro::platform::SemVer::parse(kRunning);
    FUZZ_CHECK(offered && running);
    FUZZ_CHECK(std::tie(offered->major, offered->minor, offered->patch) >
               std::tie(running->major, running->minor, running->patch));
    FUZZ_CHECK(info->current_version == kRunning && !info->url.empty() && !info->signature.empty());
    check_address(info->url);
    return 0;
}
