/*
 * Works out the per-user folders from the environment, closes them to other users and claims file
 * names for downloads. The app folders are base_dir's answer plus the identifier;
 * make_app_dirs_private runs make_private_dir over them and gathers its failures as text.
 * Filesystem errors are reported by return value, as a message or an empty path, so callers have
 * to look at the result.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pendro::platform {

namespace {

std::filesystem::path base_dir(const char* variable, const char* fallback_under_home) {
    // A relative value counts as unset: XDG_CACHE_HOME=cache falls through to .cache under HOME.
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

std::optional<std::string> make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // The mode is given at creation, so a new folder is never open for a moment. EEXIST goes on to
    // the checks below, as the folder is usually there from an earlier run.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return dir.string() + ": " + std::strerror(errno);
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link standing in the folder's place is
    // refused as not a folder.
    if (::lstat(dir.c_str(), &st) != 0) return dir.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir.string() + ": not a folder";
    if (st.st_uid != ::geteuid()) return dir.string() + ": owned by another user";
    if ((st.st_mode & 07777) == 0700) return std::nullopt;
    // For example, 0755 leaves 055 here and the contents are walked; 0500 leaves 0 and only the
    // folder's own mode is put right.
    const bool was_open = (st.st_mode & 077) != 0;
    if (::chmod(dir.c_str(), 0700) != 0) return dir.string() + ": " + std::strerror(errno);
    // Closed now, so nobody else reaches what is inside from here on; what
    // was written while it stood open is closed too.
    if (!was_open) return std::nullopt;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0 || S_ISLNK(entry.st_mode) || entry.st_uid != ::geteuid()) continue;
        const mode_t mode = entry.st_mode & 07777;
        // Owner bits of files are kept: 0644 becomes 0600 and 0755 becomes 0700. A subfolder is
        // changed before the iterator steps into it, so one of ours that was unreadable can be
        // listed by then.
        const mode_t wanted = S_ISDIR(entry.st_mode) ? 0700 : mode & ~mode_t{077};
        if (mode != wanted) ::chmod(it->path().c_str(), wanted);
    }
    if (ec) return dir.string() + ": " + ec.message();
    return std::nullopt;
}

std::vector<std::string> make_app_dirs_private(std::string_view identifier) {
    std::vector<std::string> failures;
    // The data folder comes before the log folder inside it, so it is normally made with 0700 and
    // not as a missing parent with default permissions. One failure does not stop the others.
    for (const auto& dir : {app_data_dir(identifier), app_cache_dir(identifier), app_log_dir(identifier)})
        if (auto failure = make_private_dir(dir)) failures.push_back(std::move(*failure));
    return failures;
}

std::filesystem::path download_dir() { return base_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::filesystem::path reserve_download_path(const std::filesystem::path& dir, std::string_view suggested) {
    std::string name(suggested);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download";
    const auto dot = name.find_last_of('.');
    // A leading dot starts a hidden name, not an extension: ".env" is all stem. "a.tar.gz" splits
    // at the last dot, so its second copy is "a.tar (1).gz".
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : "";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    for (int n = 0; n < 10000; ++n) {
        const auto path = dir / (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        // O_EXCL makes the test for a taken name and the creation one step, so two callers cannot
        // both get the same path.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number; a missing folder or a full disk would fail
        // the same way each time.
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace pendro::platform
