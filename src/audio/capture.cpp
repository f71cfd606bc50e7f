/*
 * Connects a device's input stream to a sample buffer. The builder packs the buffer and its
 * settings into one shared target, which the data callback reads for each block, while stream
 * errors take a separate callback. Both callbacks run their work through guarded.
 */
#include "audio/capture.h"

#include "audio/audio_error.h"
#include "audio/convert.h"
#include "base/panic.h"

#include <fmt/format.h>

#include <cstdio>

namespace pendro::audio {

void on_capture_data(const CaptureTarget& target, const InputBlock& block) {
    // The resampler's presence alone picks the path, and the level flag has no effect when there
    // is one.
    if (target.resampler)
        push_loopback_samples(block, target.channels, target.buffer, *target.resampler);
    else
        push_mic_samples(block, target.channels, target.buffer, target.level);
}

void on_capture_stream_error(const std::string& error, const ErrorCallback& on_failure) {
    std::fputs(fmt::format("audio stream error: {}\n", error).c_str(), stderr);
    // The handler is optional, and calling an empty std::function would throw.
    if (on_failure) on_failure(error);
}

Result<std::unique_ptr<InputStream>> build_capture_stream(Device& device, const StreamConfig& config,
                                                          SampleFormat format, std::uint16_t channels,
                                                          SampleBuffer buffer, bool level,
                                                          std::shared_ptr<SharedResampler> resampler,
                                                          ErrorCallback on_failure) {
    if (!is_capturable(format)) return Error{fmt::format("unsupported sample format: {}", format_name(format))};
    // Shared because std::function needs copyable callables; copies of the callback then use one
    // target, freed with the last of them.
    auto target =
        std::make_shared<const CaptureTarget>(CaptureTarget{std::move(buffer), std::move(resampler), channels, level});
    auto stream = device.build_input_stream(
        config, format, [target](const InputBlock& block) { guarded([&] { on_capture_data(*target, block); }); },
        [on_failure = std::move(on_failure)](const std::string& error) {
            guarded([&] { on_capture_stream_error(error, on_failure); });
        });
    if (!stream) return Error{AudioError(AudioErrorKind::BuildStream, stream.error()).text()};
    return std::move(stream.value());
}

}  // namespace pendro::audio
