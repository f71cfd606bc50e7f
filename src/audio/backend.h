#pragma once
// What the recording needs of the audio input/output library: default
// devices with their default configurations, the input-device list, input
// streams in three sample formats, and loopback capture of an output device.
// PulseAudio implements it on Linux (audio/pulse); tests script their own.

#include "audio/sample_format.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pendro::audio {

// A device's default stream configuration.
struct SupportedConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::I16;
};

// What a stream is opened with; the buffer size is always the library's default.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

using DataCallback = std::function<void(const InputBlock&)>;
using ErrorCallback = std::function<void(const std::string&)>;

// Built stopped. Destroying it stops its callbacks: none runs once the
// destructor has returned.
class InputStream {
public:
    virtual ~InputStream() = default;
    // The library's text on failure.
    virtual std::optional<Error> play() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual Result<std::string> name() const = 0;
    // What tells this device from another of the same name; its name unless
    // the library has a better one.
    virtual std::string id() const {
        auto n = name();
        return n ? n.value() : std::string();
    }
    virtual Result<SupportedConfig> default_input_config() const = 0;
    virtual Result<SupportedConfig> default_output_config() const = 0;
    // Whether it offers at least one input configuration; an error when its
    // configurations can't be read.
    virtual Result<bool> has_input_config() const = 0;
    // On an output device this captures what the device plays (loopback).
    // Errors carry the library's text.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                    DataCallback on_data, ErrorCallback on_error) = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // nullptr when there is none.
    virtual std::shared_ptr<Device> default_input_device() = 0;
    virtual std::shared_ptr<Device> default_output_device() = 0;
    // Every device that may capture, in the library's order.
    virtual Result<std::vector<std::shared_ptr<Device>>> input_devices() = 0;
    // Why the last look for a device couldn't reach the sound server (the
    // library's text); none when it could, or the backend has no server.
    virtual std::optional<std::string> unreachable() { return std::nullopt; }
    // Calls `changed` (on any thread, quickly) whenever the default input or
    // output may have changed, for as long as the returned handle lives;
    // none when the library can't tell.
    virtual std::shared_ptr<void> watch_defaults(std::function<void()> changed) {
        (void)changed;
        return nullptr;
    }
};

}  // namespace pendro::audio
