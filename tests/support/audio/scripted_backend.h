#pragma once
// An in-process audio library for tests: devices, their configurations and
// formats (including ones we refuse), blocks pushed by the test, and a
// failure at every step a real library can fail.

#include "audio/backend.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pendro::testing {

struct ScriptedDeviceSpec {
    std::optional<std::string> name;  // none: reading the name fails
    // Input and output default configurations; none: reading fails with
    // the matching *_error text.
    std::optional<audio::SupportedConfig> input_config;
    std::string input_config_error = "device does not support input";
    std::optional<audio::SupportedConfig> output_config;
    std::string output_config_error = "device does not support output";
    // Whether the device lists any input configuration; none: unreadable.
    std::optional<bool> offers_input = true;
    std::string build_error;     // non-empty: building a stream fails with it
    std::string play_error;      // non-empty: starting a stream fails with it
    bool block_on_play = false;  // push one empty block as soon as a stream starts
};

struct StreamState;
class ScriptedStream;

class ScriptedDevice final : public audio::Device {
public:
    explicit ScriptedDevice(ScriptedDeviceSpec spec) : spec_(std::move(spec)) {}

    Result<std::string> name() const override;
    Result<audio::SupportedConfig> default_input_config() const override;
    Result<audio::SupportedConfig> default_output_config() const override;
    Result<bool> has_input_config() const override;
    Result<std::unique_ptr<audio::InputStream>> build_input_stream(const audio::StreamConfig& config,
                                                                   audio::SampleFormat format,
                                                                   audio::DataCallback on_data,
                                                                   audio::ErrorCallback on_error) override;

    // What the last stream was built with.
    struct Built {
        audio::StreamConfig config;
        audio::SampleFormat format;
    };
    std::optional<Built> last_built() const;
    std::size_t streams_built() const;

    // Delivers a block to every live, started stream; false when none took it.
    bool push(const audio::InputBlock& block);
    // Reports an error on every live stream.
    void fail(const std::string& error);
    std::size_t live_streams() const;

private:
    friend class ScriptedStream;
    ScriptedDeviceSpec spec_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<StreamState>> streams_;
    std::optional<Built> last_built_;
    std::size_t built_count_ = 0;
};

class ScriptedBackend final : public audio::AudioBackend {
public:
    std::shared_ptr<ScriptedDevice> add(ScriptedDeviceSpec spec);
    // The defaults may change while a recording's reopener reads them.
    void set_default_input(std::shared_ptr<ScriptedDevice> device) {
        std::lock_guard lock(defaults_mutex_);
        default_input_ = std::move(device);
    }
    void set_default_output(std::shared_ptr<ScriptedDevice> device) {
        std::lock_guard lock(defaults_mutex_);
        default_output_ = std::move(device);
    }
    void fail_enumeration(std::string error) { list_error_ = std::move(error); }

    std::shared_ptr<audio::Device> default_input_device() override {
        std::lock_guard lock(defaults_mutex_);
        return default_input_;
    }
    std::shared_ptr<audio::Device> default_output_device() override {
        std::lock_guard lock(defaults_mutex_);
        return default_output_;
    }
    Result<std::vector<std::shared_ptr<audio::Device>>> input_devices() override;

private:
    std::vector<std::shared_ptr<ScriptedDevice>> devices_;
    std::mutex defaults_mutex_;
    std::shared_ptr<ScriptedDevice> default_input_;
    std::shared_ptr<ScriptedDevice> default_output_;
    std::optional<std::string> list_error_;
};

}  // namespace pendro::testing
