/*
 * Parses strict three-part versions and answers lookups on the start-up configuration.
 */
#include "platform/context.h"

#include "base/build_settings.h"

#include <charconv>

namespace pendro::platform {

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // A zero must stand alone: "1.0.2" passes, "1.02.3" doesn't.
        if (p == end || (*p == '0' && p + 1 != end && p[1] != '.')) return std::nullopt;  // no leading zeros
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // Signs, empty parts and numbers beyond 64 bits end here.
        if (ec != std::errc() || next == p) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return v;
}

// The pointer leads into `config.windows` and holds only while that vector is unchanged; null
// means no such label.
const WindowConfig* ApplicationContext::window(std::string_view label) const {
    for (const auto& w : config.windows)
        if (w.label == label) return &w;
    return nullptr;
}

const std::string& ApplicationContext::served_policy() const {
    return build::kDevBuild ? config.security.dev_csp : config.security.csp;
}

}  // namespace pendro::platform
