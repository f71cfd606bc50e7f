/*
 * Builds the content security policies for production and development, and adapts a configured
 * policy to each page served. For a page, the policy text is parsed into directives, extended with
 * nonces and hashes, and written out again. The page text changes in the same call, so the page
 * and the returned policy belong together.
 */
#include "platform/csp.h"

#include <sodium.h>

#include <algorithm>

namespace pendro::platform {

namespace {

std::string websocket_origin(std::string_view origin) {
    if (origin.starts_with("https://")) return "wss://" + std::string(origin.substr(8));
    if (origin.starts_with("http://")) return "ws://" + std::string(origin.substr(7));
    return std::string(origin);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// `connect_prefix` goes between 'self' and the backend's origins; production passes none.
std::vector<Directive> base_policy(std::string_view backend_origin, std::vector<std::string> connect_prefix) {
    std::vector<std::string> connect = {"'self'"};
    connect.insert(connect.end(), connect_prefix.begin(), connect_prefix.end());
    connect.insert(connect.end(), {std::string(backend_origin), websocket_origin(backend_origin), "http://127.0.0.1:*",
                                   "http://localhost:*", "ipc:", "http://ipc.localhost"});
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "https:"}},
        {"font-src", {"'self'", "data:"}},
        {"connect-src", connect},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
    };
}

}  // namespace

std::string production_policy(std::string_view backend_origin) {
    return serialize_policy(base_policy(backend_origin, {}));
}

std::string development_policy(std::string_view backend_origin, std::string_view dev_server) {
    std::string server(dev_server);
    if (server.ends_with('/')) server.pop_back();
    auto directives = base_policy(backend_origin, {websocket_origin(server), server});
    for (auto& [name, sources] : directives)
        if (name == "script-src") sources = {"'self'", "'unsafe-inline'", "'unsafe-eval'"};
    // Development pages may therefore be framed by other pages.
    std::erase_if(directives, [](const Directive& d) { return d.first == "frame-ancestors"; });
    return serialize_policy(directives);
}

// Splits at ';' and then at spaces. Empty directives are dropped and repeated names are kept in
// order: "img-src 'self' data:; ;" gives one directive with two sources.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::vector<std::string> words;
        std::size_t i = start;
        while (i < end) {
            while (i < end && policy[i] == ' ') ++i;
            std::size_t j = i;
            while (j < end && policy[j] != ' ') ++j;
            if (j > i) words.emplace_back(policy.substr(i, j - i));
            i = j;
        }
        if (!words.empty()) out.emplace_back(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
        // Steps past the ';'. At the end of the text this exceeds the size, which ends the loop.
        start = end + 1;
    }
    return out;
}

std::string serialize_policy(const std::vector<Directive>& directives) {
    std::vector<std::string> parts;
    for (const auto& [name, sources] : directives)
        parts.push_back(sources.empty() ? name : name + " " + join(sources, " "));
    return join(parts, "; ");
}

// Replaces the nonce placeholders in `page` itself, so the page must be sent with the policy
// returned by the same call. `random` may be null; libsodium's generator is used then.
std::string policy_for_page(std::string_view configured, const std::vector<PolicyHash>& hashes, std::string& page,
                            unsigned (*random)()) {
    auto directives = parse_policy(configured);
    const auto next_random = [random] { return random ? random() : static_cast<unsigned>(randombytes_random()); };

    const std::pair<std::string_view, PolicyHash::Kind> kinds[] = {{"script-src", PolicyHash::Kind::script},
                                                                   {"style-src", PolicyHash::Kind::style}};
    for (const auto& [directive, kind] : kinds) {
        const auto placeholder = kind == PolicyHash::Kind::script ? kScriptNoncePlaceholder : kStyleNoncePlaceholder;
        std::vector<std::string> nonces;
        for (auto pos = page.find(placeholder); pos != std::string::npos; pos = page.find(placeholder, pos)) {
            // Each placeholder gets its own number: draws of 7 and 9 add 'nonce-7' and 'nonce-9'
            // to the directive.
            const std::string nonce = std::to_string(next_random());
            page.replace(pos, placeholder.size(), nonce);
            // The search goes on behind the inserted number, so replaced text isn't scanned again.
            pos += nonce.size();
            nonces.push_back("'nonce-" + nonce + "'");
        }
        std::vector<std::string> kind_hashes;
        for (const auto& h : hashes)
            if (h.kind == kind) kind_hashes.emplace_back(h.source);
        // With nothing to add, the directive stays as configured and isn't created if absent.
        if (nonces.empty() && kind_hashes.empty()) continue;

        // Takes the first directive of that name, which is also the one browsers apply when a name
        // is repeated.
        auto it = std::find_if(directives.begin(), directives.end(),
                               [&](const Directive& d) { return d.first == directive; });
        if (it == directives.end()) it = directives.insert(directives.end(), {std::string(directive), {}});
        auto& sources = it->second;
        // Keeps the page's own files loadable when the directive was just created or doesn't list
        // 'self'.
        if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
        sources.insert(sources.end(), nonces.begin(), nonces.end());
        sources.insert(sources.end(), kind_hashes.begin(), kind_hashes.end());
    }
    return serialize_policy(directives);
}

}  // namespace pendro::platform
