/*
 * Building a stream makes one `StreamState`, owned by the returned stream and only weakly
 * referenced by the device, so dropping the stream is what ends it. `push` and `fail` first
 * collect the living states under the device's lock, then deliver under each state's own lock.
 * That second lock makes a stream's destructor wait for a running callback, and afterwards the
 * cleared callbacks can't be reached.
 */
#include "support/audio/scripted_backend.h"

#include <stdexcept>

namespace pendro::testing {

namespace {

// An empty block of the stream's own sample type.
audio::InputBlock empty_block(audio::SampleFormat format) {
    // Formats other than I16 and U16 get float, so a test that scripts one of them has to push
    // float blocks.
    switch (format) {
        case audio::SampleFormat::I16: return std::span<const std::int16_t>{};
        case audio::SampleFormat::U16: return std::span<const std::uint16_t>{};
        default: return std::span<const float>{};
    }
}

bool block_fits(audio::SampleFormat format, const audio::InputBlock& block) {
    return block.index() == empty_block(format).index();
}

}  // namespace

// The mutex is not recursive: a callback that destroys its own stream, or pushes to it, would lock
// it twice.
struct StreamState {
    std::mutex mutex;  // held while a callback runs, so destruction waits for it
    audio::SampleFormat format;
    audio::DataCallback on_data;
    audio::ErrorCallback on_error;
    bool playing = false;
    bool alive = true;
};

class ScriptedStream final : public audio::InputStream {
public:
    ScriptedStream(std::shared_ptr<StreamState> state, std::string play_error, bool block_on_play)
        : state_(std::move(state)), play_error_(std::move(play_error)), block_on_play_(block_on_play) {}
    // `push` or `fail` may still hold a strong reference here, so the state is marked dead and its
    // callbacks dropped, whoever frees the memory last.
    ~ScriptedStream() override {
        std::lock_guard lock(state_->mutex);
        state_->alive = false;
        state_->on_data = nullptr;
        state_->on_error = nullptr;
    }
    std::optional<Error> play() override {
        // A failed start leaves `playing` false, so later pushes pass the stream by; `fail` still
        // reaches it, as it doesn't ask for `playing`.
        if (!play_error_.empty()) return Error{play_error_};
        std::lock_guard lock(state_->mutex);
        state_->playing = true;
        if (block_on_play_) state_->on_data(empty_block(state_->format));
        return std::nullopt;
    }

private:
    std::shared_ptr<StreamState> state_;
    std::string play_error_;
    bool block_on_play_;
};

Result<std::string> ScriptedDevice::name() const {
    if (!spec_.name) return Error{"the device's name can't be read"};
    return *spec_.name;
}

Result<audio::SupportedConfig> ScriptedDevice::default_input_config() const {
    if (!spec_.input_config) return Error{spec_.input_config_error};
    return *spec_.input_config;
}

Result<audio::SupportedConfig> ScriptedDevice::default_output_config() const {
    if (!spec_.output_config) return Error{spec_.output_config_error};
    return *spec_.output_config;
}

Result<bool> ScriptedDevice::has_input_config() const {
    if (!spec_.offers_input) return Error{"the device's configurations can't be read"};
    return *spec_.offers_input;
}

Result<std::unique_ptr<audio::InputStream>> ScriptedDevice::build_input_stream(const audio::StreamConfig& config,
                                                                               audio::SampleFormat format,
                                                                               audio::DataCallback on_data,
                                                                               audio::ErrorCallback on_error) {
    std::lock_guard lock(mutex_);
    // Recorded before the scripted failure, so a refused build still shows in `last_built` and
    // counts in `streams_built`.
    last_built_ = Built{config, format};
    ++built_count_;
    if (!spec_.build_error.empty()) return Error{spec_.build_error};
    auto state = std::make_shared<StreamState>();
    state->format = format;
    state->on_data = std::move(on_data);
    state->on_error = std::move(on_error);
    streams_.push_back(state);
    return std::unique_ptr<audio::InputStream>(
        std::make_unique<ScriptedStream>(std::move(state), spec_.play_error, spec_.block_on_play));
}

std::optional<ScriptedDevice::Built> ScriptedDevice::last_built() const {
    std::lock_guard lock(mutex_);
    return last_built_;
}

std::size_t ScriptedDevice::streams_built() const {
    std::lock_guard lock(mutex_);
    return built_count_;
}

bool ScriptedDevice::push(const audio::InputBlock& block) {
    std::vector<std::shared_ptr<StreamState>> live;
    {
        // Strong references keep the states alive during delivery. The device's lock is released
        // before any callback runs, so a callback may call the device, to build a new stream for
        // instance.
        std::lock_guard lock(mutex_);
        for (auto& weak : streams_)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    bool taken = false;
    for (auto& s : live) {
        std::lock_guard lock(s->mutex);
        // The type is checked before `playing`, so a wrong block throws even for a stream not
        // started yet; streams earlier in the list may already have taken it.
        if (!block_fits(s->format, block)) throw std::logic_error("a block of another sample type than the stream's");
        if (s->alive && s->playing && s->on_data) {
            s->on_data(block);
            taken = true;
        }
    }
    return taken;
}

void ScriptedDevice::fail(const std::string& error) {
    std::vector<std::shared_ptr<StreamState>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : streams_)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) {
        std::lock_guard lock(s->mutex);
        if (s->alive && s->on_error) s->on_error(error);
    }
}

std::size_t ScriptedDevice::live_streams() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // A state expires with its stream, so a built stream counts even if it was never started.
    for (auto& weak : streams_) n += !weak.expired();
    return n;
}

std::shared_ptr<ScriptedDevice> ScriptedBackend::add(ScriptedDeviceSpec spec) {
    auto device = std::make_shared<ScriptedDevice>(std::move(spec));
    devices_.push_back(device);
    return device;
}

Result<std::vector<std::shared_ptr<audio::Device>>> ScriptedBackend::input_devices() {
    if (list_error_) return Error{*list_error_};
    return std::vector<std::shared_ptr<audio::Device>>(devices_.begin(), devices_.end());
}

}  // namespace pendro::testing
