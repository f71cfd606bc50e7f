/*
 * Lets a page open or save single files that its user chose in a dialog. The dialog handlers
 * record each pick in PickedPaths under window, kind of access and normalized path; the file
 * handlers look up the same key and then leave the disk work to the blocking pool. A dialog must
 * therefore have been answered before a read or write can succeed, and a pick stays valid for
 * repeated use. The router's handlers share the one PickedPaths object, which has to outlive them.
 */
#include "platform/plugins/files.h"

#include "base/logging.h"
#include "platform/plugins/minisign.h"

#include <sodium.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>

namespace pendro::platform {

namespace {

constexpr std::string_view kTarget = "pendro_lib::platform::fs";

// Works on the text alone: "/a/./b/../c" becomes "/a/c" without touching the disk or resolving
// links. remember and permits must both use it, or their keys would not meet.
std::string key_of(const std::filesystem::path& path) { return path.lexically_normal().string(); }

std::string to_base64(const std::string& bytes) {
    // The length libsodium gives includes a terminating zero: 3 bytes need 4 characters and so 5
    // places, of which the last is cut off below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::optional<std::string> read_whole(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = fmt::format("failed to read {}: {}", path.string(), ec.message());
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so a huge file costs no memory. Exactly 64 MiB is
    // still read.
    if (size > kMaxReadBytes) {
        error = fmt::format("failed to read {}: the file is larger than 64 MiB", path.string());
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    // Asks for just the measured size: a file that shrank in the meantime fails here, and bytes
    // added since are left out. An empty file gives an empty string, not an error.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        error = fmt::format("failed to read {}: {}", path.string(), std::strerror(errno));
        return std::nullopt;
    }
    return bytes;
}

// Writes beside the target and renames over it, so a failed write never
// leaves half a file where the user's file was.
std::optional<std::string> write_whole(const std::filesystem::path& path, const std::string& bytes) {
    const auto fail = [&](const char* what) {
        return fmt::format("failed to write {}: {} ({})", path.string(), what, std::strerror(errno));
    };
    // The temporary file lies in the target's folder because rename cannot cross filesystems.
    // mkstemp replaces the six X's in place, so from then on this string is the real name.
    std::string temp = path.string() + ".pendro-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail("cannot create a file beside it");
    std::size_t written = 0;
    // write may take fewer bytes than it is offered, so each turn goes on from what was accepted.
    // A call interrupted before it wrote anything is repeated.
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("write failed");
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, and the rename would carry that mode
    // over to the user's file.
    fchmod(fd, 0644);
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for contents that never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail("flush failed");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail("rename failed");
    }
    return std::nullopt;
}

std::vector<FileFilter> read_filters(const PluginArgs& args) {
    std::vector<FileFilter> filters;
    const auto list = args.optional<nlohmann::json>("filters");
    if (!list) return filters;
    if (!list->is_array()) throw PluginArgError("filters must be a list");
    for (const auto& f : *list) {
        // The extensions are required but the name is not: a filter without one gets an empty
        // name. Wrong types inside are caught below and become the same kind of argument error.
        if (!f.is_object() || !f.contains("extensions")) throw PluginArgError("each filter needs its extensions");
        try {
            filters.push_back({f.value("name", ""), f.at("extensions").get<std::vector<std::string>>()});
        } catch (const nlohmann::json::exception&) {
            throw PluginArgError("a filter's name and extensions must be text");
        }
    }
    return filters;
}

}  // namespace

void PickedPaths::remember(const std::string& window, Access access, const std::filesystem::path& path) {
    // The set may be used from a dialog's answer and from a page's call at once, hence the lock
    // here and in permits. Picking the same file twice leaves a single entry.
    std::lock_guard lock(mutex_);
    picked_.emplace(window, access, key_of(path));
}

bool PickedPaths::permits(const std::string& window, Access access, const std::filesystem::path& path) const {
    // A relative path would depend on the working folder, so it is refused before any lookup.
    if (!path.is_absolute()) return false;
    std::lock_guard lock(mutex_);
    return picked_.count({window, access, key_of(path)}) > 0;
}

std::string not_picked_error(const std::string& path) {
    return fmt::format("forbidden path: {} was not picked in a file dialog of this window", path);
}

void register_dialog_plugin(IpcRouter& router, FileDialogs& dialogs, PickedPaths& picked) {
    const auto add = [&](std::string key, FileDialogRequest::Kind kind) {
        router.add(std::move(key), [&dialogs, &picked, kind](IncomingCall call) {
            const PluginArgs args(call);
            // Refused before a dialog appears, as the answer below carries one path. Absent flags
            // count as false.
            if (args.optional<bool>("multiple").value_or(false) || args.optional<bool>("directory").value_or(false))
                throw PluginArgError("only single-file dialogs are available");
            FileDialogRequest request;
            request.kind = kind;
            request.window = call.window;
            request.title = args.optional<std::string>("title");
            request.default_path = args.optional<std::string>("defaultPath");
            request.filters = read_filters(args);
            // The dialog answers after this handler has returned, so the callback owns copies of
            // the window label and the resolver; only picked is held by reference.
            dialogs.show(std::move(request), [&picked, kind, window = call.window,
                                              resolve = call.resolve](std::optional<std::filesystem::path> path) {
                // Cancelling is a success with null and records nothing.
                if (!path) return resolve(CommandReply::success(nullptr));
                // Recorded before the page gets its answer, since the page may ask for the file as
                // soon as it knows the path.
                picked.remember(
                    window,
                    kind == FileDialogRequest::Kind::open ? PickedPaths::Access::read : PickedPaths::Access::write,
                    *path);
                resolve(CommandReply::success(path->string()));
            });
        });
    };
    add("plugin:dialog|open", FileDialogRequest::Kind::open);
    add("plugin:dialog|save", FileDialogRequest::Kind::save);
}

void register_fs_plugin(IpcRouter& router, PickedPaths& picked, Runtime& runtime) {
    router.add("plugin:fs|read_file", [&picked, &runtime](IncomingCall call) {
        const auto path = PluginArgs(call).required<std::string>("path");
        // Read and write picks are separate: a file chosen in a save dialog cannot be read back
        // through that pick.
        if (!picked.permits(call.window, PickedPaths::Access::read, path))
            return call.resolve(CommandReply::failure(not_picked_error(path)));
        runtime.spawn_blocking([path, resolve = call.resolve] {
            std::string error;
            const auto bytes = read_whole(path, error);
            resolve(bytes ? CommandReply::success(to_base64(*bytes)) : CommandReply::failure(error));
        });
    });
    router.add("plugin:fs|write_file", [&picked, &runtime](IncomingCall call) {
        const PluginArgs args(call);
        const auto path = args.required<std::string>("path");
        const auto data = args.required<std::string>("data");
        if (!picked.permits(call.window, PickedPaths::Access::write, path))
            return call.resolve(CommandReply::failure(not_picked_error(path)));
        // Decoded before the work is handed over, so bad base64 is still thrown from the handler
        // as an argument error and no file is touched.
        auto bytes = decode_base64(data);
        if (!bytes) throw PluginArgError("write_file expects its data as base64");
        runtime.spawn_blocking([path, bytes = std::move(*bytes), resolve = call.resolve] {
            const auto error = write_whole(path, bytes);
            if (!error) log::info(kTarget, "fs · wrote {} bytes to a file the user picked", bytes.size());
            resolve(error ? CommandReply::failure(*error) : CommandReply::success(nullptr));
        });
    });
}

}  // namespace pendro::platform
