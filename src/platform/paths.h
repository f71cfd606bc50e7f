#pragma once
// Where the application keeps its files, after the XDG base directories.
#include <filesystem>
#include <string_view>

namespace pendro::platform {

std::filesystem::path app_data_dir(std::string_view identifier);
std::filesystem::path app_cache_dir(std::string_view identifier);
std::filesystem::path app_log_dir(std::string_view identifier);

// The user's download folder: XDG_DOWNLOAD_DIR when given, else ~/Downloads.
std::filesystem::path download_dir();

// Reserves a file in `dir` for a download suggested as `suggested`: only its
// last component is used, and a taken name becomes "name (1).ext", "name (2).ext"…
// The file is created empty, so two downloads never pick the same name.
// Answers the path, or an empty path when none could be created.
std::filesystem::path reserve_download_path(const std::filesystem::path& dir, std::string_view suggested);

}  // namespace pendro::platform
