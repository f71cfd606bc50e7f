#pragma once
// Where the application keeps its files, after the XDG base directories.
#include <filesystem>
#include <string_view>

namespace pendro::platform {

std::filesystem::path app_data_dir(std::string_view identifier);
std::filesystem::path app_cache_dir(std::string_view identifier);
std::filesystem::path app_log_dir(std::string_view identifier);

}  // namespace pendro::platform
