#pragma once
// Where the application keeps its files, after the XDG base directories.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::platform {

std::filesystem::path app_data_dir(std::string_view identifier);
std::filesystem::path app_cache_dir(std::string_view identifier);
std::filesystem::path app_log_dir(std::string_view identifier);

// Makes `dir` (and any missing parent) and leaves it to its owner alone:
// 0700. A folder that was open to others is closed whole: the folders in it
// become 0700 and its files lose their group and other bits (links are not
// followed, and what isn't ours is left alone). Answers why it could not.
std::optional<std::string> make_private_dir(const std::filesystem::path& dir);

// The data, cache and log folders, made private before anything writes
// there (the session's tokens, the web cache, the log): one line per folder
// that could not be.
std::vector<std::string> make_app_dirs_private(std::string_view identifier);

// The user's download folder: XDG_DOWNLOAD_DIR when given, else ~/Downloads.
std::filesystem::path download_dir();

// Reserves a file in `dir` for a download suggested as `suggested`: only its
// last component is used, and a taken name becomes "name (1).ext", "name (2).ext"…
// The file is created empty, so two downloads never pick the same name.
// Answers the path, or an empty path when none could be created.
std::filesystem::path reserve_download_path(const std::filesystem::path& dir, std::string_view suggested);

}  // namespace pendro::platform
