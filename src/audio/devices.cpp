/*
 * Answers two questions about input devices by asking the backend anew on each call. The probe
 * runs the default microphone for a short while and reports whether its data callback was called.
 * The list pairs the name of each device that offers an input configuration with a flag for the
 * default one.
 */
#include "audio/devices.h"

#include "base/logging.h"

#include <atomic>
#include <memory>
#include <thread>

namespace pendro::audio {

namespace {
constexpr std::string_view kTarget = "pendro_lib::audio";
}

bool probe_default_mic(AudioBackend& backend) {
    auto device = backend.default_input_device();
    if (!device) return false;
    auto config = device->default_input_config();
    if (!config) return false;
    const StreamConfig stream_config{config.value().channels, config.value().sample_rate};
    const SampleFormat format = config.value().format;
    if (!is_capturable(format)) {
        log::warn(kTarget, "mic probe: unsupported sample format {}", format_name(format));
        return false;
    }

    // The callback holds its own reference to the flag, independent of this function's.
    auto seen = std::make_shared<std::atomic<bool>>(false);
    auto stream = device->build_input_stream(
        stream_config, format, [seen](const InputBlock&) { seen->store(true); },
        [](const std::string& error) { log::warn(kTarget, "mic probe stream error: {}", error); });
    if (!stream) return false;
    // play() returns an error or nothing, so a true value here means failure.
    if (stream.value()->play()) return false;  // the built stream is destroyed on return
    std::this_thread::sleep_for(kMicProbeWindow);
    // Destroying the stream before the flag is read lets a block that arrives during the teardown
    // still count.
    stream.value().reset();
    return seen->load();
}

Result<std::vector<pendro::AudioDevice>> list_audio_devices(AudioBackend& backend) {
    std::optional<std::string> default_name;
    if (auto device = backend.default_input_device()) {
        if (auto name = device->name()) default_name = std::move(name.value());
    }
    auto devices = backend.input_devices();
    if (!devices) return Error{"could not list devices: " + devices.error()};

    std::vector<pendro::AudioDevice> listed;
    for (const auto& device : devices.value()) {
        const auto offers = device->has_input_config();
        if (!offers || !offers.value()) continue;
        auto name = device->name();
        std::string shown = name ? std::move(name.value()) : std::string("<unnamed>");
        // If the default device's name could not be read, no entry is marked.
        const bool is_default = default_name && *default_name == shown;
        listed.push_back({std::move(shown), is_default});
    }
    return listed;
}

Result<std::string> BackendAudioDevices::probe_mic() {
    // A missing device, an unsupported format or a stream that fails to start also ends up as
    // "denied".
    return std::string(probe_default_mic(backend_) ? "authorized" : "denied");
}

Result<std::vector<pendro::AudioDevice>> BackendAudioDevices::list_audio_devices() {
    return audio::list_audio_devices(backend_);
}

}  // namespace pendro::audio
