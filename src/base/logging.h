#pragma once
// The process-wide logger: standard output plus a size-capped log file, one
// line per record as "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message".

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendro::log {

enum class Level { error = 1, warn, info, debug, trace };

std::string_view level_name(Level level);
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message);

// Per-target levels: a name covers the target itself and its "::" children;
// the longest matching name wins, otherwise the global level applies.
struct Filter {
    Level global = Level::info;
    std::vector<std::pair<std::string, Level>> targets;
    bool enabled(std::string_view target, Level level) const;
};

// The program's own filter: global info, libraries held at warn.
Filter default_filter();

// A log file that is deleted and started anew instead of passing `cap` bytes.
class CappedFile {
public:
    CappedFile(std::filesystem::path path, std::uintmax_t cap);
    ~CappedFile();
    CappedFile(const CappedFile&) = delete;
    CappedFile& operator=(const CappedFile&) = delete;
    void write(std::string_view line);

private:
    void reopen();
    std::filesystem::path path_;
    std::uintmax_t cap_;
    std::uintmax_t size_ = 0;
    std::FILE* file_ = nullptr;
};

inline constexpr std::uintmax_t kLogFileCap = 40'000;

class Logger {
public:
    static Logger& instance();
    void configure(Filter filter, std::optional<std::filesystem::path> file, std::FILE* console = stdout);
    bool enabled(std::string_view target, Level level) const;
    void write(std::string_view target, Level level, std::string_view message);

private:
    mutable std::mutex mutex_;
    Filter filter_;
    std::FILE* console_ = stdout;
    std::optional<CappedFile> file_;
};

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    auto& logger = Logger::instance();
    if (!logger.enabled(target, level)) return;
    logger.write(target, level, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::debug, target, format, std::forward<Args>(args)...);
}

}  // namespace pendro::log
