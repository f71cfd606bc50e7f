/*
 * Gathers the system's facts once and serves them as constant replies. current_os reads uname,
 * then os-release, then the environment, with the later version source overriding the earlier. The
 * two parsers take plain text and touch no system state.
 */
#include "platform/plugins/os_plugin.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pendro::platform {

std::optional<std::string> locale_from_env(std::string_view value) {
    const auto cut = value.find_first_of(".@");
    std::string tag(value.substr(0, cut));
    // Tested after the cut, so "C.UTF-8" also yields nothing.
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

std::optional<std::string> os_release_version(std::string_view text) {
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("VERSION_ID=")) continue;
        auto value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // VERSION_ID="24.04" gives 24.04. An empty value does not end the search, so a later line
        // can still supply one.
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

OsInfo current_os() {
    OsInfo info;
    info.platform = "linux";
    utsname u{};
    if (uname(&u) == 0) {
        info.arch = u.machine;
        info.version = u.release;
    }
    std::ifstream in("/etc/os-release");
    std::stringstream text;
    text << in.rdbuf();
    // A missing file leaves the text empty and the kernel release from uname in place.
    if (auto v = os_release_version(text.str())) info.version = *v;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            info.locale = locale_from_env(value);
            // The first variable that is set and not empty decides, even when it yields no locale:
            // LC_ALL=C hides LANG=de_DE.UTF-8.
            break;
        }
    }
    return info;
}

void register_os_plugin(IpcRouter& router, OsInfo info) {
    const auto fixed = [&router](std::string key, nlohmann::json value) {
        // The value is captured by copy, so replies do not depend on info, which ends with this
        // function.
        router.add_sync(std::move(key), [value](const IncomingCall&) { return CommandReply::success(value); });
    };
    fixed("plugin:os|platform", info.platform);
    fixed("plugin:os|os_type", info.platform);
    fixed("plugin:os|version", info.version);
    fixed("plugin:os|arch", info.arch);
    fixed("plugin:os|family", "unix");
    fixed("plugin:os|exe_extension", "");
    fixed("plugin:os|locale", info.locale ? nlohmann::json(*info.locale) : nlohmann::json(nullptr));
}

}  // namespace pendro::platform
