#pragma once
// Self-update: a signed release manifest at the configured https endpoint,
// verified with the configured minisign key. Fails closed: nothing is staged
// unless the download carries a valid signature by that key.

#include "base/result.h"
#include "platform/host.h"
#include "platform/ipc_router.h"
#include "platform/runtime.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace pendro::platform {

inline constexpr std::string_view kUpdateTarget = "linux-x86_64";
inline constexpr std::string_view kRecordingRefusal = "update refused: a recording is in progress";

struct UpdaterConfig {
    std::string endpoint;
    std::string public_key;  // base64 of the minisign public-key file
    std::string current_version;
    std::filesystem::path executable;  // replaced by install
    bool allow_plain_http = false;     // honoured only in builds with test hooks
};

struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

// Reads a release manifest; nothing when its version is not newer than
// `current` (no update), an error when it is malformed or has no build here.
Result<std::optional<UpdateInfo>> parse_release_manifest(std::string_view text, const std::string& current);

// The release a signature vouches for: the `version:` field of its signed
// trusted comment, whose fields are separated by tabs (as in
// `minisign -S -t "version:0.3.37"`). Nothing when there is none, or more than one.
std::optional<std::string> signed_release_version(std::string_view trusted_comment);

struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t>)> started;
    std::function<void(std::uint64_t)> chunk;
    std::function<void()> finished;
};

class Updater {
public:
    Updater(UpdaterConfig config, std::function<bool()> recording);

    // Blocking. Nothing when there is no newer release.
    Result<std::optional<UpdateInfo>> check();
    // Blocking: fetches the release of the last check, verifies and stages it.
    std::optional<Error> download(const DownloadProgress& progress);
    // Replaces the executable with the staged release in one rename.
    std::optional<Error> install();

private:
    std::optional<Error> refuse_while_recording() const;

    UpdaterConfig config_;
    std::function<bool()> recording_;
    std::mutex mutex_;
    std::optional<UpdateInfo> pending_;
    std::optional<std::filesystem::path> staged_;
};

// Every command runs on the blocking pool. Download progress goes out as
// the event the page names in `onEvent`: {event: "Started", data:
// {contentLength}}, {event: "Progress", data: {chunkLength}}, {event: "Finished"}.
void register_updater_plugin(IpcRouter& router, Updater& updater, Runtime& runtime, EventSink& events);

}  // namespace pendro::platform
