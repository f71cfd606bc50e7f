#pragma once
// Single-file open and save dialogs, and reading and writing exactly the
// files those dialogs returned: a path the user picked in an open dialog may
// be read, one picked in a save dialog may be written, and only by the
// window the dialog was shown for.

#include "platform/ipc_router.h"
#include "platform/runtime.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pendro::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
    enum class Kind { open, save } kind = Kind::open;
    std::string window;  // label of the window it is shown for
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Shows the dialog without blocking the caller; `done` gets the picked
    // absolute path, or nothing when the user cancelled.
    virtual void show(FileDialogRequest request, std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

class PickedPaths {
public:
    enum class Access { read, write };
    void remember(const std::string& window, Access access, const std::filesystem::path& path);
    bool permits(const std::string& window, Access access, const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::tuple<std::string, Access, std::string>> picked_;
};

// Files larger than this are not read into a page.
inline constexpr std::uintmax_t kMaxReadBytes = 64 * 1024 * 1024;

// The error texts of a refused path.
std::string not_picked_error(const std::string& path);

void register_dialog_plugin(IpcRouter& router, FileDialogs& dialogs, PickedPaths& picked);
// Reading and writing run on the blocking pool. File contents travel as base64.
void register_fs_plugin(IpcRouter& router, PickedPaths& picked, Runtime& runtime);

}  // namespace pendro::platform
