#include "platform/paths.h"

#include <cstdlib>

namespace pendro::platform {

namespace {

std::filesystem::path base_dir(const char* variable, const char* fallback_under_home) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / fallback_under_home;
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view identifier) {
    return base_dir("XDG_DATA_HOME", ".local/share") / identifier;
}

std::filesystem::path app_cache_dir(std::string_view identifier) {
    return base_dir("XDG_CACHE_HOME", ".cache") / identifier;
}

std::filesystem::path app_log_dir(std::string_view identifier) { return app_data_dir(identifier) / "logs"; }

}  // namespace pendro::platform
