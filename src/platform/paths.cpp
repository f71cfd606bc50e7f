#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

std::filesystem::path download_dir() { return base_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::filesystem::path reserve_download_path(const std::filesystem::path& dir, std::string_view suggested) {
    std::string name(suggested);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download";
    const auto dot = name.find_last_of('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : "";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    for (int n = 0; n < 10000; ++n) {
        const auto path = dir / (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace pendro::platform
