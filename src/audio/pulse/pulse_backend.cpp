/*
 * Finds devices on a PulseAudio server and records from them. The backend keeps one connection,
 * replaced once it is no longer ready, and every device and stream holds a share of the connection
 * it came from. Queries and stream calls take that connection's loop lock, then wait for a reply
 * which a callback on the loop's thread stores and signals. Captured fragments go from the read
 * callback through format conversion to the caller's data callback on that same thread. Changes of
 * the default devices reach the registered watchers through the server's subscription events.
 */
#include "audio/pulse/pulse_backend.h"

#include "audio/pulse/pulse_loop.h"
#include "base/panic.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

namespace pendro::audio::pulse {

namespace {

// Capture blocks of about this length: WASAPI's default period, and short
// enough that the microphone probe sees a block well within its window.
constexpr pa_usec_t kFragment = 10 * PA_USEC_PER_MSEC;

// The server converts to whatever a stream asks for, so a device's default
// format is its own when we capture that format, else 32-bit float (for
// 24- and 32-bit devices, which would otherwise be refused).
SampleFormat capture_format(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_S16LE:
        // Big-endian samples count too, because the stream is opened in native byte order and the
        // server swaps them.
        case PA_SAMPLE_S16BE: return SampleFormat::I16;
        default: return SampleFormat::F32;
    }
}

pa_sample_format_t pulse_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        // PulseAudio has no unsigned 16-bit samples; we read signed ones and
        // hand them on with the top bit flipped.
        case SampleFormat::U16: return PA_SAMPLE_S16NE;
        // The invalid format makes the spec check in build_input_stream() fail, so an unsupported
        // format is refused before a stream exists.
        default: return PA_SAMPLE_INVALID;
    }
}

enum class Role { source, sink };

// Owns copies of the strings, because the server's info structures are valid only during the
// callback that receives them.
struct DeviceInfo {
    Role role;
    std::string pa_name;         // the server's name, used to open streams
    std::string description;     // what people see; our device name
    std::string monitor_source;  // sinks: where their sound is captured
    pa_sample_spec spec{};
};

// A recording stream that open() leaves paused and play() starts. Its static callbacks run on the
// loop's thread with the loop's lock held and get a raw pointer to this object, so it must not
// move, and its fields are touched either there or under the lock.
class PulseInputStream final : public InputStream {
public:
    PulseInputStream(std::shared_ptr<PulseLoop> loop, SampleFormat format, DataCallback on_data, ErrorCallback on_error)
        : loop_(std::move(loop)), format_(format), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

    // The callbacks are cleared before disconnecting, so that the state change this causes cannot
    // call into an object being destroyed. The lock is released at the end of the body, before
    // loop_ gives up its share: if that was the last one, the loop's thread is stopped, which must
    // not happen under the lock.
    ~PulseInputStream() override {
        if (!stream_) return;
        PulseLoop::Lock lock(*loop_);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // On failure stream_ may already be set; the destructor then disconnects and releases it.
    std::optional<Error> open(const std::string& source, const pa_sample_spec& spec) {
        PulseLoop::Lock lock(*loop_);
        if (!loop_->ready()) return Error{loop_->error_text()};
        stream_ = pa_stream_new(loop_->context(), "Pendro capture", &spec, nullptr);
        if (!stream_) return Error{loop_->error_text()};
        pa_stream_set_state_callback(stream_, on_state, this);
        pa_stream_set_read_callback(stream_, on_read, this);
        pa_stream_set_moved_callback(stream_, on_moved, this);
        pa_buffer_attr attr;
        // All bits set means "server's default" for each field; only the fragment size is then
        // chosen. For 48000 Hz stereo float, 10 ms are 480 frames of 8 bytes, so 3840 bytes.
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
        // When its device goes, the server would move the stream to the
        // default source, which for a sink's monitor is the microphone: we'd
        // rather it failed, and reopen on the right kind of device ourselves.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) return Error{loop_->error_text()};
        // Waiting lets go of the lock, so the loop's thread can run on_state(), whose signal
        // causes the state to be checked again. The failed states also end the wait, so a refusal
        // is reported without waiting for the time limit.
        const bool ready = loop_->wait([this] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        });
        if (!ready) return Error{"timed out opening the stream on " + source};
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Error{loop_->error_text()};
        // From here on a failure goes to the error callback; until now it was returned to the
        // caller instead, and fail() stayed silent.
        opened_ = true;
        return std::nullopt;
    }

    std::optional<Error> play() override {
        PulseLoop::Lock lock(*loop_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Error{loop_->error_text()};
        // Lives on this stack frame, which works because finish() cancels an operation that has
        // not completed, and a cancelled one no longer calls back.
        struct Outcome {
            PulseLoop* loop;
            int success = 0;
        } outcome{loop_.get()};
        auto* op = pa_stream_cork(
            stream_, 0,
            [](pa_stream*, int success, void* data) {
                auto* o = static_cast<Outcome*>(data);
                o->success = success;
                o->loop->signal();
            },
            &outcome);
        // A completed operation only means that the server answered; success tells whether it
        // agreed to start the stream.
        if (!loop_->finish(op) || !outcome.success) return Error{loop_->error_text()};
        return std::nullopt;
    }

private:
    static void on_state(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        // Wakes open(), which may be waiting for this very change.
        self->loop_->signal();
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->fail(self->loop_->error_text());
    }

    // A server that moves it anyway (one that ignores the flag, or a user
    // in a mixer) may have put it on any device: it counts as a failure.
    static void on_moved(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        const char* to = pa_stream_get_device_name(stream);
        self->fail(fmt::format("stream moved to {}", to ? to : "another device"));
    }

    // Reports at most one error per stream: a move followed by a failed state gives a single call.
    // The flag is set before the callback runs.
    void fail(const std::string& text) {
        if (!opened_ || failed_) return;
        failed_ = true;
        guarded([&] { on_error_(text); });
    }

    static void on_read(pa_stream* stream, std::size_t, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        const void* bytes = nullptr;
        std::size_t size = 0;
        // One callback may announce several fragments, so it reads until none is left.
        while (pa_stream_readable_size(stream) > 0) {
            // A size of zero means that the buffer is empty, and then there is nothing to drop. A
            // hole has a size but no data, and must be dropped or the next peek would return it
            // again.
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
            if (bytes) self->deliver(bytes, size);  // a hole (no data) is skipped
            // Only after delivery, since the peeked memory belongs to the stream and may be reused
            // once dropped.
            pa_stream_drop(stream);
        }
    }

    template <class T>
    std::span<const T> view(const void* bytes, std::size_t size) {
        const std::size_t count = size / sizeof(T);
        // Aligned data is passed on in place, without a copy. Otherwise it goes through scratch_,
        // whose float elements are aligned strictly enough for both sample types. Either way the
        // span is good only until the fragment is dropped or scratch_ is refilled.
        if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(T) != 0) {
            // Rounds up to whole floats: three 16-bit samples take 6 bytes, so (6 + 3) / 4 = 2
            // floats.
            scratch_.resize((count * sizeof(T) + sizeof(float) - 1) / sizeof(float));
            std::memcpy(scratch_.data(), bytes, count * sizeof(T));
            bytes = scratch_.data();
        }
        return {static_cast<const T*>(bytes), count};
    }

    // The blocks point into memory that the next fragment may overwrite, so the data callback must
    // copy what it wants to keep.
    void deliver(const void* bytes, std::size_t size) {
        switch (format_) {
            case SampleFormat::I16: on_data_(InputBlock{view<std::int16_t>(bytes, size)}); break;
            case SampleFormat::F32: on_data_(InputBlock{view<float>(bytes, size)}); break;
            // Flipping the top bit adds 32768: -32768 becomes 0, 0 becomes 32768 and 32767 becomes
            // 65535. The conversion to mono later undoes exactly this.
            case SampleFormat::U16: {
                auto signed_samples = view<std::int16_t>(bytes, size);
                unsigned_.resize(signed_samples.size());
                for (std::size_t i = 0; i < signed_samples.size(); ++i)
                    unsigned_[i] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(signed_samples[i]) ^ 0x8000u);
                on_data_(InputBlock{std::span<const std::uint16_t>(unsigned_)});
                break;
            }
            default: break;
        }
    }

    std::shared_ptr<PulseLoop> loop_;
    SampleFormat format_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    pa_stream* stream_ = nullptr;
    bool opened_ = false;
    bool failed_ = false;
    // Both buffers are used only while delivering on the loop's thread, and keep their capacity
    // from one fragment to the next.
    std::vector<float> scratch_;
    std::vector<std::uint16_t> unsigned_;
};

// A snapshot of what the server said when the device was looked up. It stays tied to that
// connection: once the connection is lost, opening a stream here fails, and the device has to be
// looked up again through the backend.
class PulseDevice final : public Device {
public:
    PulseDevice(std::shared_ptr<PulseLoop> loop, DeviceInfo info) : loop_(std::move(loop)), info_(std::move(info)) {}

    Result<std::string> name() const override { return info_.description; }
    std::string id() const override { return info_.pa_name; }

    Result<SupportedConfig> default_input_config() const override {
        if (info_.role != Role::source) return Error{info_.pa_name + " is not an input device"};
        return config();
    }
    Result<SupportedConfig> default_output_config() const override {
        if (info_.role != Role::sink) return Error{info_.pa_name + " is not an output device"};
        return config();
    }
    Result<bool> has_input_config() const override {
        return info_.role == Role::source && pa_sample_spec_valid(&info_.spec) != 0;
    }

    Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                            DataCallback on_data, ErrorCallback on_error) override {
        const pa_sample_spec spec{pulse_format(format), config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        // The channel count is checked at its full width, because the spec holds only 8 bits: 258
        // channels would have become 2 there and passed as valid.
        if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return Error{fmt::format("{} Hz × {} channels as {} is not a valid stream", config.sample_rate,
                                     config.channels, format_name(format))};
        // A sink cannot be recorded itself; its monitor source carries what it plays.
        const std::string& source = info_.role == Role::sink ? info_.monitor_source : info_.pa_name;
        auto stream = std::make_unique<PulseInputStream>(loop_, format, std::move(on_data), std::move(on_error));
        if (auto error = stream->open(source, spec)) return *error;
        return std::unique_ptr<InputStream>(std::move(stream));
    }

private:
    SupportedConfig config() const {
        return {static_cast<std::uint16_t>(info_.spec.channels), info_.spec.rate, capture_format(info_.spec.format)};
    }

    std::shared_ptr<PulseLoop> loop_;
    DeviceInfo info_;
};

// Falls back to the server's name when the description is missing or empty, so that a device still
// has something to show.
std::string description_of(const char* description, const char* name) {
    return description && *description ? description : (name ? name : "");
}

// With the lock held. nullopt when the server has no such source (or it is
// a monitor, which is no input).
std::optional<DeviceInfo> source_named(PulseLoop& loop, const std::string& name) {
    struct Reply {
        PulseLoop* loop;
        std::optional<DeviceInfo> info;
    } reply{&loop, std::nullopt};
    auto* op = pa_context_get_source_info_by_name(
        loop.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* r = static_cast<Reply*>(data);
            // The callback runs once for the match and once more with a null info at the end, or
            // only with null if there is none. The null call must not clear what was stored.
            if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                r->info = DeviceInfo{
                    Role::source, info->name, description_of(info->description, info->name), {}, info->sample_spec};
            r->loop->signal();
        },
        &reply);
    // The result can be ignored: after a failure the reply simply stays empty.
    loop.finish(op);
    return reply.info;
}

std::optional<DeviceInfo> sink_named(PulseLoop& loop, const std::string& name) {
    struct Reply {
        PulseLoop* loop;
        std::optional<DeviceInfo> info;
    } reply{&loop, std::nullopt};
    auto* op = pa_context_get_sink_info_by_name(
        loop.context(), name.c_str(),
        [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* r = static_cast<Reply*>(data);
            // A sink without a monitor counts as not found, since its sound could not be captured.
            if (info && info->monitor_source_name)
                r->info = DeviceInfo{Role::sink, info->name, description_of(info->description, info->name),
                                     info->monitor_source_name, info->sample_spec};
            r->loop->signal();
        },
        &reply);
    loop.finish(op);
    return reply.info;
}

void on_server_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* data) {
    // The low bits name the kind of object and other bits the kind of change, so the mask is
    // needed before comparing. A change of default device arrives as a change of the server
    // itself.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<DefaultWatchers*>(data)->notify();
}

}  // namespace

// The callbacks run with the mutex held, so once a watch has been dropped its callback is neither
// running nor called again. In return, a callback must not add or drop a watch itself, as that
// would lock the same mutex twice.
void DefaultWatchers::notify() {
    std::lock_guard lock(mutex);
    for (const auto& [id, changed] : list) guarded([&] { changed(); });
}

PulseBackend::PulseBackend(std::optional<std::string> server)
    : server_(std::move(server)), watchers_(std::make_shared<DefaultWatchers>()) {}

// Devices and streams may keep the connection alive after the backend is gone, so its event
// callback, which holds a raw pointer to the watchers, is removed first.
PulseBackend::~PulseBackend() {
    if (!loop_) return;
    PulseLoop::Lock lock(*loop_);
    pa_context_set_subscribe_callback(loop_->context(), nullptr, nullptr);
}

std::shared_ptr<void> PulseBackend::watch_defaults(std::function<void()> changed) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(watchers_->mutex);
        id = ++watchers_->next;
        // Registered before connecting, so that a reconnect made by the call below already
        // notifies this watcher.
        watchers_->list.emplace_back(id, std::move(changed));
    }
    (void)connection();  // subscribes, if the server is there; a reconnect does later
    // The handle returned to the caller: the watch ends when its last copy goes. It shares the
    // watcher list, so it may outlive the backend.
    struct Watch {
        Watch(std::shared_ptr<DefaultWatchers> w, std::uint64_t i) : watchers(std::move(w)), id(i) {}
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        std::shared_ptr<DefaultWatchers> watchers;
        std::uint64_t id;
        ~Watch() {
            std::lock_guard lock(watchers->mutex);
            std::erase_if(watchers->list, [this](const auto& entry) { return entry.first == id; });
        }
    };
    return std::make_shared<Watch>(watchers_, id);
}

// The mutex is held throughout, even while connecting, so that callers arriving together share one
// new connection instead of each making their own.
Result<std::shared_ptr<PulseLoop>> PulseBackend::connection() {
    std::lock_guard guard(mutex_);
    if (loop_) {
        PulseLoop::Lock lock(*loop_);
        if (loop_->ready()) return loop_;
    }
    auto fresh = PulseLoop::connect(server_, "Pendro");
    if (!fresh) {
        // A dead loop_ is left in place here, so a later success still counts as a reconnect and
        // notifies the watchers.
        unreachable_ = fresh.error();
        return fresh;
    }
    unreachable_.reset();
    const bool reconnected = loop_ != nullptr;
    loop_ = fresh.value();
    {
        PulseLoop::Lock lock(*loop_);
        pa_context_set_subscribe_callback(loop_->context(), on_server_event, watchers_.get());
        // Nobody waits for the answer; releasing the operation gives up only our reference, and
        // the request still goes out.
        if (auto* op = pa_context_subscribe(loop_->context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
    }
    // A new server may have other defaults than the one that went away.
    if (reconnected) watchers_->notify();
    return fresh;
}

std::optional<std::string> PulseBackend::unreachable() {
    std::lock_guard guard(mutex_);
    return unreachable_;
}

std::shared_ptr<Device> PulseBackend::default_input_device() {
    auto loop = connection();
    if (!loop) return nullptr;
    auto& l = *loop.value();
    // Declared after the share in loop, so the lock is released before that share is given up.
    PulseLoop::Lock lock(l);
    auto defaults = l.server_defaults();
    if (!defaults || defaults.value().default_source.empty()) return nullptr;
    // The default may vanish between the two queries, or be a monitor; both end as no device.
    auto info = source_named(l, defaults.value().default_source);
    if (!info) return nullptr;
    return std::make_shared<PulseDevice>(loop.value(), std::move(*info));
}

std::shared_ptr<Device> PulseBackend::default_output_device() {
    auto loop = connection();
    if (!loop) return nullptr;
    auto& l = *loop.value();
    PulseLoop::Lock lock(l);
    auto defaults = l.server_defaults();
    if (!defaults || defaults.value().default_sink.empty()) return nullptr;
    auto info = sink_named(l, defaults.value().default_sink);
    if (!info) return nullptr;
    return std::make_shared<PulseDevice>(loop.value(), std::move(*info));
}

Result<std::vector<std::shared_ptr<Device>>> PulseBackend::input_devices() {
    auto loop = connection();
    if (!loop) return Error{loop.error()};
    auto& l = *loop.value();
    PulseLoop::Lock lock(l);
    struct Reply {
        PulseLoop* loop;
        std::vector<DeviceInfo> sources;
    } reply{&l, {}};
    auto* op = pa_context_get_source_info_list(
        l.context(),
        [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                r->sources.push_back(DeviceInfo{
                    Role::source, info->name, description_of(info->description, info->name), {}, info->sample_spec});
            r->loop->signal();
        },
        &reply);
    // Unlike the default lookups, a failed query is returned as an error, so it can be told apart
    // from an empty list.
    if (!l.finish(op)) return Error{l.error_text()};
    std::vector<std::shared_ptr<Device>> devices;
    for (auto& info : reply.sources) devices.push_back(std::make_shared<PulseDevice>(loop.value(), std::move(info)));
    return devices;
}

}  // namespace pendro::audio::pulse
