/*
 * Asks PulseAudio whether another process is capturing from the default source. A poll takes three
 * steps over one kept connection, each needing the one before: the default source's name, its
 * index, then the capture streams filtered by that index. Callbacks write the replies into structs
 * on the stack of poll() and signal the loop, and finish() is called on an operation before its
 * struct is read. A step that fails returns an error, not "unused", so the caller can keep its
 * previous answer.
 */
#include "mic_monitor/pulse_poller.h"

#include "audio/pulse/pulse_loop.h"

#include <charconv>
#include <cstring>
#include <unistd.h>

namespace pendro::mic_monitor {

using audio::pulse::PulseLoop;

namespace {

// A stream whose process id can't be read counts as another process's (0).
pid_t process_of(const pa_proplist* props) {
    const char* text = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!text) return 0;
    long pid = 0;
    const auto* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, pid);
    // The whole text has to be a number: "12a" would parse as 12 but stops short of the end, so it
    // gives 0.
    if (ec != std::errc() || ptr != end) return 0;
    return static_cast<pid_t>(pid);
}

}  // namespace

PulseMicPoller::PulseMicPoller(std::optional<std::string> server) : server_(std::move(server)), own_pid_(getpid()) {}
PulseMicPoller::~PulseMicPoller() = default;

Result<bool> PulseMicPoller::poll() {
    if (loop_) {
        PulseLoop::Lock lock(*loop_);
        if (!loop_->ready()) loop_.reset();
    }
    if (!loop_) {
        auto fresh = PulseLoop::connect(server_, "Pendro microphone monitor");
        // The connection stays empty here, so the next poll tries to connect again.
        if (!fresh) return Error{fresh.error()};
        loop_ = std::move(fresh.value());
    }
    PulseLoop& loop = *loop_;
    PulseLoop::Lock lock(loop);

    auto defaults = loop.server_defaults();
    if (!defaults) return Error{defaults.error()};
    if (defaults.value().default_source.empty()) return Error{"no default source"};

    struct SourceReply {
        PulseLoop* loop;
        std::optional<std::uint32_t> index;
    } source{&loop, std::nullopt};
    auto* op = pa_context_get_source_info_by_name(
        loop.context(), defaults.value().default_source.c_str(),
        [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* r = static_cast<SourceReply*>(data);
            // The closing call of a reply carries no info, so the index is stored only when there
            // is some and stays empty for an unknown source.
            if (info) r->index = info->index;
            r->loop->signal();
        },
        &source);
    if (!loop.finish(op) || !source.index) return Error{"the default source is gone"};

    struct OutputsReply {
        PulseLoop* loop;
        std::uint32_t source;
        pid_t own;
        bool in_use = false;
    } outputs{&loop, *source.index, own_pid_};
    op = pa_context_get_source_output_info_list(
        loop.context(),
        [](pa_context*, const pa_source_output_info* info, int, void* data) {
            auto* r = static_cast<OutputsReply*>(data);
            // One match settles it, and later streams cannot clear it. With own id 500, a stream
            // of 500 is skipped, while one with an unreadable id (0) counts.
            if (info && !r->in_use && info->source == r->source && process_of(info->proplist) != r->own &&
                !info->corked)
                r->in_use = true;
            r->loop->signal();
        },
        &outputs);
    if (!loop.finish(op)) return Error{"could not list capture streams: " + loop.error_text()};
    return outputs.in_use;
}

}  // namespace pendro::mic_monitor
