/*
 * Finds, verifies, stages and installs a new release of the program. The order is check, download,
 * install: check fills pending_, download turns it into a verified file recorded in staged_, and
 * install renames that file over the executable. The mutex guards those two fields and is not held
 * during network transfers. Commands run these steps on the blocking pool and turn an Error into a
 * failure reply.
 */
#include "platform/plugins/updater.h"

#include "base/build_settings.h"
#include "base/logging.h"
#include "platform/context.h"
#include "platform/plugins/core_plugins.h"
#include "platform/plugins/http_fetch.h"
#include "platform/plugins/minisign.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendro::platform {

namespace {

constexpr std::string_view kTarget = "pendro_lib::platform::updater";
using json = nlohmann::json;

// Takes "v1.2.3" and "1.2.3" alike, so a tag-style version in the manifest or the signed comment
// compares equal to the plain one.
std::optional<SemVer> version_of(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    return SemVer::parse(text);
}

// Compares numerically from major to patch, so 0.10.0 is newer than 0.9.9, and equal versions are
// not newer. These three fields alone decide.
bool newer(const SemVer& a, const SemVer& b) {
    return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
}

// A missing or null field is nothing; any other type throws with the key as its message, which
// parse_release_manifest turns into an error naming that field.
std::optional<std::string> text_field(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(key);
    return it->get<std::string>();
}

}  // namespace

std::optional<std::string> signed_release_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    std::optional<std::string> found;
    while (true) {
        const auto end = trusted_comment.find('\t');
        const auto field = trusted_comment.substr(0, end);
        if (field.starts_with(kField)) {
            // A second version field makes the comment ambiguous, so it vouches for no release
            // rather than for the first or the last.
            if (found) return std::nullopt;
            found = std::string(field.substr(kField.size()));
        }
        // Without a further tab, substr has already taken the whole remainder as the last field.
        // For "timestamp:1", tab, "version:0.3.37", the first pass skips the timestamp and the
        // second finds 0.3.37.
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end + 1);
    }
    return found;
}

Result<std::optional<UpdateInfo>> parse_release_manifest(std::string_view text, const std::string& current) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so falls into the same error as a wrong top-level type.
    const auto manifest = json::parse(text, nullptr, false);
    if (!manifest.is_object()) return Error{"the release manifest is not a JSON object"};
    try {
        UpdateInfo info;
        info.version = text_field(manifest, "version").value_or("");
        info.current_version = current;
        info.notes = text_field(manifest, "notes");
        info.date = text_field(manifest, "pub_date");
        const auto offered = version_of(info.version);
        if (!offered)
            return Error{fmt::format("the release manifest's version `{}` is not MAJOR.MINOR.PATCH", info.version)};
        const auto running = version_of(current);
        if (!running) return Error{"the running version does not parse"};
        // Returned before the platforms are looked at, so a release that is not newer counts as no
        // update even if it has no build for this target.
        if (!newer(*offered, *running)) return std::optional<UpdateInfo>();
        const auto platforms = manifest.find("platforms");
        if (platforms == manifest.end() || !platforms->is_object())
            return Error{"the release manifest lists no platforms"};
        const auto build = platforms->find(kUpdateTarget);
        if (build == platforms->end() || !build->is_object())
            return Error{fmt::format("the release has no build for {}", kUpdateTarget)};
        info.url = text_field(*build, "url").value_or("");
        info.signature = text_field(*build, "signature").value_or("");
        // Both are needed later: download fetches the url and refuses to start without a signature
        // it can parse.
        if (info.url.empty() || info.signature.empty())
            return Error{fmt::format("the {} build has no url or no signature", kUpdateTarget)};
        return std::optional<UpdateInfo>(std::move(info));
    } catch (const std::invalid_argument& e) {
        return Error{fmt::format("the release manifest's `{}` is not text", e.what())};
    }
}

Updater::Updater(UpdaterConfig config, std::function<bool()> recording)
    : config_(std::move(config)), recording_(std::move(recording)) {
    // Cleared once here, so the later uses of the flag in check and download need no build test of
    // their own to keep plain http off.
    if constexpr (!build::kTestHooks) config_.allow_plain_http = false;
}

std::optional<Error> Updater::refuse_while_recording() const {
    // An Updater made without a recording callback does not refuse on this ground.
    if (recording_ && recording_()) return Error{std::string(kRecordingRefusal)};
    return std::nullopt;
}

// Works without the lock until the result is complete. Any error returns before pending_ and
// staged_ are touched, so a failed check keeps what an earlier one found.
Result<std::optional<UpdateInfo>> Updater::check() {
    if (config_.endpoint.empty() || config_.public_key.empty())
        return Error{"updates are not configured in this build (no endpoint or public key)"};
    FetchOptions options;
    options.allow_plain_http = config_.allow_plain_http;
    // The manifest is held to 1 MiB (1024 * 1024 bytes); the release download sets no such value.
    options.max_bytes = 1024 * 1024;
    auto body = http_get(config_.endpoint, options);
    if (!body) return Error{body.error()};
    auto found = parse_release_manifest(body.value(), config_.current_version);
    if (!found) return found;
    if (const auto& u = found.value()) {
        const auto url = parse_url(u->url);
        const bool plain_ok = build::kTestHooks && config_.allow_plain_http && url && url->scheme == "http";
        // The download address comes from the manifest, so its scheme is checked here before it
        // can become pending_. Plain http passes only with test hooks built in and the
        // configuration allowing it.
        if (!url || (url->scheme != "https" && !plain_ok))
            return Error{fmt::format("refused a non-https URL: {}", u->url)};
    }
    std::lock_guard lock(mutex_);
    pending_ = found.value();
    // A file staged for an earlier result must not be installed as this one, so install reports
    // that nothing was downloaded until download runs again. This happens even when the same
    // version is found.
    staged_.reset();
    if (pending_)
        log::info(kTarget, "updater · {} is available (running {})", pending_->version, config_.current_version);
    return found;
}

std::optional<Error> Updater::download(const DownloadProgress& progress) {
    if (auto refused = refuse_while_recording()) return refused;
    std::optional<UpdateInfo> update;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the lock can be released before the transfer; a check running meanwhile
        // may replace pending_ without disturbing this copy.
        update = pending_;
    }
    if (!update) return Error{"no update: check for one first"};

    // Everything about the signature is settled before a byte is fetched or staged.
    const auto key_file = decode_base64(config_.public_key);
    if (!key_file) return Error{"the update public key is not base64"};
    const auto key = parse_minisign_key(*key_file);
    if (!key) return Error{key.error()};
    const auto sig_file = decode_base64(update->signature);
    if (!sig_file) return Error{"the update signature is not base64"};
    const auto signature = parse_minisign_signature(*sig_file);
    if (!signature) return Error{signature.error()};
    // The manifest isn't signed: only the signed comment says which release the
    // file is, so an older genuine build can't come in under a newer number.
    const auto vouched_text = signed_release_version(signature.value().trusted_comment);
    // A version field that does not parse is treated like a missing one, and the download is
    // refused.
    const auto vouched = vouched_text ? version_of(*vouched_text) : std::nullopt;
    if (!vouched) return Error{"the update's signature names no release version"};
    const auto offered = version_of(update->version);
    const auto running = version_of(config_.current_version);
    std::optional<Error> refused;
    // Versions are compared as parsed numbers, so "v0.4.0" in the comment matches "0.4.0" in the
    // manifest. A manifest offering 0.4.0 with a signature made for 0.3.37 stops here.
    if (!offered || *vouched != *offered)
        refused =
            Error{fmt::format("the update is signed as {}, not as the offered {}", *vouched_text, update->version)};
    else if (!running || !newer(*vouched, *running))
        refused = Error{fmt::format("the update is signed as {}, not newer than the running {}", *vouched_text,
                                    config_.current_version)};
    if (refused) {
        log::warn(kTarget, "updater · refused {}: {}", update->version, refused->message);
        return refused;
    }

    FetchOptions options;
    options.allow_plain_http = config_.allow_plain_http;
    options.on_start = progress.started;
    options.on_chunk = progress.chunk;
    auto body = http_get(update->url, options);
    if (!body) return Error{body.error()};
    // The comment read above counts for nothing until this passes, since it is taken from the
    // signature before any cryptographic check. The whole body is in memory, and the bytes
    // verified here are the same ones written below.
    if (auto bad = verify_minisign(key.value(), signature.value(), body.value())) {
        log::warn(kTarget, "updater · refused {}: {}", update->version, bad->message);
        return bad;
    }
    // Sent after verification but before staging, so a page can see Finished and still receive a
    // failure reply if the disk write fails.
    if (progress.finished) progress.finished();

    const auto dir = config_.executable.parent_path();
    // Staged beside the executable because rename works only within one filesystem. For an
    // executable named "app" the template is ".app.update-XXXXXX", and mkstemp replaces the X's in
    // the string itself.
    std::string temp = (dir / ("." + config_.executable.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return Error{fmt::format("cannot stage the update in {}: {}", dir.string(), std::strerror(errno))};
    const auto& bytes = body.value();
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop continues from what was written. An
        // interrupted call is retried; any other failure leaves written short, which complete then
        // detects.
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file without execute permission, hence the chmod. The sync puts the
    // contents on disk before install can rename the file into place.
    const bool complete = written == bytes.size() && fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released on the failing path
    // too.
    if (::close(fd) != 0 || !complete) {
        ::unlink(temp.c_str());
        return Error{fmt::format("cannot stage the update: {}", std::strerror(errno))};
    }
    std::lock_guard lock(mutex_);
    // Repeating the download replaces the staged file, so the previous one is deleted instead of
    // being left beside the executable.
    if (staged_) std::filesystem::remove(*staged_);
    staged_ = temp;
    log::info(kTarget, "updater · {} verified and staged", update->version);
    return std::nullopt;
}

std::optional<Error> Updater::install() {
    // Asked again because a recording may have started since the download.
    if (auto refused = refuse_while_recording()) return refused;
    std::lock_guard lock(mutex_);
    if (!staged_) return Error{"no update has been downloaded"};
    // The rename swaps the directory entry in one step, so the path holds either the old program
    // or the new one. The running process keeps its old file open. On failure staged_ stays set
    // and install can be tried again.
    if (std::rename(staged_->c_str(), config_.executable.c_str()) != 0)
        return Error{fmt::format("cannot install the update: {}", std::strerror(errno))};
    // Logged before the resets, since it reads the version from pending_.
    log::info(kTarget, "updater · installed {}", pending_ ? pending_->version : "the staged release");
    staged_.reset();
    pending_.reset();
    return std::nullopt;
}

void register_updater_plugin(IpcRouter& router, Updater& updater, Runtime& runtime, EventSink& events) {
    const auto answer = [](const std::optional<Error>& e) {
        return e ? CommandReply::failure(e->message) : CommandReply::success(nullptr);
    };
    router.add("plugin:updater|check", [&updater, &runtime](IncomingCall call) {
        runtime.spawn_blocking([&updater, resolve = call.resolve] {
            auto found = updater.check();
            if (!found) return resolve(CommandReply::failure(found.error()));
            const auto& u = found.value();
            // No update is a success with null, which keeps it apart from a failed check. The url
            // and signature are not part of the reply.
            if (!u) return resolve(CommandReply::success(nullptr));
            resolve(CommandReply::success(json{{"version", u->version},
                                               {"currentVersion", u->current_version},
                                               {"notes", u->notes ? json(*u->notes) : json(nullptr)},
                                               {"date", u->date ? json(*u->date) : json(nullptr)}}));
        });
    });
    // Without onEvent the callbacks stay empty and the download runs silently. The channel name
    // comes from the page and is validated before events are emitted under it.
    const auto progress_for = [&events](const PluginArgs& args) {
        DownloadProgress p;
        const auto channel = args.optional<std::string>("onEvent");
        if (!channel) return p;
        if (!is_valid_event_name(*channel)) throw PluginArgError("invalid event name for the download progress");
        p.started = [&events, channel = *channel](std::optional<std::uint64_t> length) {
            events.emit(channel,
                        {{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
        };
        p.chunk = [&events, channel = *channel](std::uint64_t n) {
            events.emit(channel, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
        };
        p.finished = [&events, channel = *channel] { events.emit(channel, {{"event", "Finished"}}); };
        return p;
    };
    router.add("plugin:updater|download", [&updater, &runtime, progress_for, answer](IncomingCall call) {
        // progress_for runs while the capture is built, so bad arguments throw in the handler
        // before a task is queued.
        runtime.spawn_blocking([&updater, p = progress_for(PluginArgs(call)), resolve = call.resolve, answer] {
            resolve(answer(updater.download(p)));
        });
    });
    router.add("plugin:updater|install", [&updater, &runtime, answer](IncomingCall call) {
        runtime.spawn_blocking([&updater, resolve = call.resolve, answer] { resolve(answer(updater.install())); });
    });
    router.add("plugin:updater|download_and_install", [&updater, &runtime, progress_for, answer](IncomingCall call) {
        runtime.spawn_blocking([&updater, p = progress_for(PluginArgs(call)), resolve = call.resolve, answer] {
            auto error = updater.download(p);
            // Installs only after a clean download result; the first error is the one reported.
            if (!error) error = updater.install();
            resolve(answer(error));
        });
    });
}

}  // namespace pendro::platform
