#pragma once
// One running instance per user: the first launch listens on a Unix socket
// in the user's runtime folder (owner-only); a later launch hands it its
// command line, only ever to a listener of the same user, and ends.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::platform {

struct Handoff {
    std::vector<std::string> args;  // the first is the program path
    std::string cwd;
};

// The hand-off as the one JSON line a second launch sends, and back.
// Bytes that are not UTF-8 travel as U+FFFD.
std::string handoff_message(const Handoff& handoff);
// Nothing for a line that is not a hand-off; arguments that are not text are skipped.
std::optional<Handoff> read_handoff(std::string_view line);

class SingleInstance {
public:
    // Called on a listener thread for each second launch.
    using OnSecondInstance = std::function<void(Handoff)>;

    // Becomes the instance (true), or hands `self` to the running one and
    // answers false. A running owner that does not answer (it is exiting)
    // is waited for briefly, then replaced. A listener of another user is
    // told nothing: this launch then runs alone.
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& socket_path, const Handoff& self,
                                                   OnSecondInstance on_second, bool& handed_over);
    ~SingleInstance();
    // Stops listening and removes the socket (before a relaunch).
    void release();

    // In XDG_RUNTIME_DIR, else in $TMPDIR/pendro-<uid>, which is used only
    // when it is a folder of ours that nobody else may enter (0700; made so
    // when missing). Empty, with `refusal` saying why, when that folder is
    // another's or open: a launch then runs alone, without the hand-off,
    // since a second one could not find a folder made elsewhere.
    static std::filesystem::path default_socket_path(std::string_view identifier, std::string& refusal);

    struct Impl;

private:
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendro::platform
