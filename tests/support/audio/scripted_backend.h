#pragma once
// An in-process audio library for tests: devices, their configurations and
// formats (including ones we refuse), blocks pushed by the test, and a
// failure at every step a real library can fail.

#include "audio/backend.h"

#include <atomic>
#include <functional>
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
    // Devices of one name are still told apart, as a server tells them.
    std::string id() const override { return "scripted-" + std::to_string(serial_); }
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
    const unsigned serial_ = next_serial();
    static unsigned next_serial() {
        static std::atomic<unsigned> counter{0};
        return ++counter;
    }
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<StreamState>> streams_;
    std::optional<Built> last_built_;
    std::size_t built_count_ = 0;
};

class ScriptedBackend final : public audio::AudioBackend {
public:
    std::shared_ptr<ScriptedDevice> add(ScriptedDeviceSpec spec);
    // The defaults may change while a recording's reopener reads them;
    // whoever watches them hears of each change.
    void set_default_input(std::shared_ptr<ScriptedDevice> device) {
        {
            std::lock_guard lock(defaults_mutex_);
            default_input_ = std::move(device);
        }
        notify_watchers();
    }
    void set_default_output(std::shared_ptr<ScriptedDevice> device) {
        {
            std::lock_guard lock(defaults_mutex_);
            default_output_ = std::move(device);
        }
        notify_watchers();
    }
    std::shared_ptr<void> watch_defaults(std::function<void()> changed) override {
        auto watch = std::make_shared<std::function<void()>>(std::move(changed));
        std::lock_guard lock(defaults_mutex_);
        watchers_.push_back(watch);
        return watch;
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
    void notify_watchers() {
        std::vector<std::shared_ptr<std::function<void()>>> live;
        {
            std::lock_guard lock(defaults_mutex_);
            for (auto& w : watchers_)
                if (auto alive = w.lock()) live.push_back(alive);
        }
        for (auto& w : live) (*w)();
    }
    std::vector<std::weak_ptr<std::function<void()>>> watchers_;
    std::vector<std::shared_ptr<ScriptedDevice>> devices_;
    std::mutex defaults_mutex_;
    std::shared_ptr<ScriptedDevice> default_input_;
    std::shared_ptr<ScriptedDevice> default_output_;
    std::optional<std::string> list_error_;
};

}  // namespace pendro::testing
