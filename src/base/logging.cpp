/*
 * Decides which log records pass, formats them and writes them to the console stream and a
 * size-capped file. The logging templates ask Logger::enabled() first and then call
 * Logger::write(), which builds the line and hands it to both outputs. One mutex guards the
 * filter, the console pointer and the file, so CappedFile needs no lock of its own.
 */
#include "base/logging.h"

#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendro::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return "WARN";
        case Level::info: return "INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
    }
    return "?";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // The time is UTC. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target, level_name(level), message);
}

bool Filter::enabled(std::string_view target, Level level) const {
    Level limit = global;
    std::size_t best = 0;
    for (const auto& [name, name_level] : targets) {
        // The "::" test stops a bare prefix from matching: "pendro" covers "pendro::audio" but not
        // "pendro_lib::audio", which gets the global level.
        const bool covers =
            target == name || (target.starts_with(name) && target.substr(name.size()).starts_with("::"));
        // With >=, the later of two entries with the same name wins.
        if (covers && name.size() >= best) {
            best = name.size();
            limit = name_level;
        }
    }
    // Level values grow with verbosity, so a limit of info (3) admits error, warn and info.
    return level <= limit;
}

Filter default_filter() {
    return Filter{Level::info,
                  {
                      {"pendro", Level::info},
                      {"libpulse", Level::warn},                 // audio
                      {"beast::websocket", Level::warn},         // WebSocket protocol layer
                      {"beast::websocket::async", Level::warn},  // its asynchronous wrapper
                      {"beast::http", Level::warn},              // HTTP
                      {"openssl", Level::warn},                  // TLS
                  }};
}

CappedFile::CappedFile(std::filesystem::path path, std::uintmax_t cap) : path_(std::move(path)), cap_(cap) {
    // The log names meetings and accounts: its folder and the file are the user's alone.
    std::error_code ec;
    const auto folder = path_.parent_path();
    // Creates just the ancestors; the log folder itself is made by mkdir so that it starts with
    // mode 0700.
    std::filesystem::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // lstat() does not follow links, so the mode is tightened just for a real directory owned by
    // the effective user.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    const auto existing = std::filesystem::file_size(path_, ec);
    // A file left at or over the cap by an earlier run is dropped before the first write.
    if (!ec && existing >= cap_) std::filesystem::remove(path_, ec);
    reopen();
}

CappedFile::~CappedFile() {
    if (file_) std::fclose(file_);
}

void CappedFile::reopen() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        struct stat st {};
        // The mode given to open() applies to a newly created file; an existing one has its group
        // and other bits removed here.
        if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
        file_ = ::fdopen(fd, "a");
        // After a successful fdopen() the stream owns the descriptor; on failure it must be closed
        // by hand.
        if (!file_) ::close(fd);
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    // Appending continues an existing file, so the count starts from its size on disk.
    size_ = ec ? 0 : size;
}

void CappedFile::write(std::string_view line) {
    // At 39,950 bytes, a 100-byte line would pass the 40,000 cap, so the file is replaced first.
    // An empty file is exempt: a line longer than the cap is written whole.
    if (size_ > 0 && size_ + line.size() > cap_) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        reopen();
    }
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    size_ += line.size();
}

Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

void Logger::configure(Filter filter, std::optional<std::filesystem::path> file, std::FILE* console) {
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
    console_ = console;
    // Closes the previous file; without a new path, file logging stays off.
    file_.reset();
    if (file) file_.emplace(*file, kLogFileCap);
}

bool Logger::enabled(std::string_view target, Level level) const {
    std::lock_guard lock(mutex_);
    return filter_.enabled(target, level);
}

// Does not consult the filter; that is left to the caller. The line is formatted before locking,
// so threads may write slightly out of time order, but their lines do not interleave.
void Logger::write(std::string_view target, Level level, std::string_view message) {
    const std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
    std::lock_guard lock(mutex_);
    if (console_) {
        std::fwrite(line.data(), 1, line.size(), console_);
        std::fflush(console_);
    }
    if (file_) file_->write(line);
}

}  // namespace pendro::log
