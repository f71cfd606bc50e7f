#pragma once
// What the pages learn of the operating system.

#include "platform/ipc_router.h"

#include <optional>
#include <string>

namespace pendro::platform {

struct OsInfo {
    std::string platform;               // "linux"
    std::string version;                // the distribution's version, else the kernel release
    std::string arch;                   // "x86_64", …
    std::optional<std::string> locale;  // BCP 47, e.g. "en-US"
};

OsInfo current_os();
// "de_DE.UTF-8" → "de-DE"; "C" and "POSIX" → nothing.
std::optional<std::string> locale_from_env(std::string_view value);
// VERSION_ID of an os-release file's text.
std::optional<std::string> os_release_version(std::string_view os_release);

void register_os_plugin(IpcRouter& router, OsInfo info);

}  // namespace pendro::platform
