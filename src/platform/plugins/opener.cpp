/*
 * Decides by scheme whether an address may be opened, and launches those that pass. The open
 * command runs its checks in order: arguments, then the named-program refusal, then
 * refusal_to_open, then the launcher. The first error text becomes the reply, so the launcher sees
 * no refused address.
 */
#include "platform/plugins/opener.h"

#include <algorithm>
#include <cctype>

namespace pendro::platform {

std::optional<std::string> refusal_to_open(std::string_view url) {
    if (url.empty()) return "nothing to open: the address is empty";
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f || c == ' ') return "refused to open an address with spaces or control characters";
    const auto colon = url.find(':');
    // Without a colon the scheme is cut to length 0 and fails the well_formed test, so colon + 1
    // below is reached with a real position.
    std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    const bool well_formed = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                             std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                                 return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                             });
    if (!well_formed) return "refused to open an address without a scheme";
    // Lowercased so that HTTPS: and https: meet the same comparisons.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        // The search starts after the two slashes: in "//a.org/x" it finds index 7 and the host is
        // "a.org", while "///x" gives an empty host and is refused.
        const auto host_end = rest.find_first_of("/?#", 2);
        if (!rest.starts_with("//") ||
            rest.substr(2, host_end == std::string_view::npos ? rest.npos : host_end - 2).empty())
            return "refused to open a web address without a host";
        return std::nullopt;
    }
    if (scheme == "mailto") return std::nullopt;
    if (scheme == "ms-settings" || scheme == "x-apple.systempreferences")
        return "system settings pages cannot be opened on this platform";
    return "refused to open a " + scheme + ": address; only http, https and mailto links are opened";
}

void register_shell_plugin(IpcRouter& router, UrlLauncher& launcher) {
    router.add_sync("plugin:shell|open", [&launcher](const IncomingCall& call) {
        const PluginArgs args(call);
        const auto url = args.required<std::string>("path");
        // A "with" argument is refused outright rather than ignored, so the caller learns that its
        // choice had no effect.
        if (args.optional<std::string>("with"))
            return CommandReply::failure("opening with a named program is not allowed");
        if (auto refused = refusal_to_open(url)) return CommandReply::failure(*refused);
        if (auto failed = launcher.launch(url)) return CommandReply::failure(*failed);
        return CommandReply::success(nullptr);
    });
}

}  // namespace pendro::platform
