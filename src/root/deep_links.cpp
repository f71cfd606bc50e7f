/*
 * Picks a deep link out of a command line and, on a second launch, makes it current, emits it as
 * an event, then raises the main window whether or not a link was found.
 */
#include "root/deep_links.h"

#include "app/app.h"
#include "companion_window/companion.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace pendro {

std::optional<std::string> deep_link_in(std::span<const std::string> args, std::span<const std::string> schemes) {
    if (args.size() != 2) return std::nullopt;
    const auto url = boost::urls::parse_absolute_uri(args[1]);
    if (!url) return std::nullopt;
    std::string scheme(url->scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return std::nullopt;
    return args[1];
}

void on_second_instance(App& app, const platform::Handoff& handoff, std::span<const std::string> schemes) {
    if (auto link = deep_link_in(handoff.args, schemes)) {
        app.deep_links().replace({*link});
        try {
            app.events().emit("deep-link://new-url", nlohmann::json::array({*link}));
        } catch (...) {
        }
    }
    bring_main_forward(app.shell());
}

}  // namespace pendro
