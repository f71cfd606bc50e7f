#pragma once
// Building a recording's capture stream: the microphone, or the default
// output device in loopback, feeding one SampleBuffer.

#include "audio/backend.h"
#include "audio/resampler.h"
#include "audio/sample_buffer.h"

#include <memory>

namespace pendro::audio {

// What a capture stream's data callback holds; released with the stream.
struct CaptureTarget {
    SampleBuffer buffer;
    std::shared_ptr<SharedResampler> resampler;  // only for loopback at another rate
    std::uint16_t channels = 0;
    bool level = false;  // the microphone drives AUDIO_LEVEL
};

void on_capture_data(const CaptureTarget& target, const InputBlock& block);
// A running stream's failure: a line to standard error, then `on_failure`
// (the recording's reopener), which brings the capture back.
void on_capture_stream_error(const std::string& error, const ErrorCallback& on_failure);

// Built, not started. Errors: "unsupported sample format: {}" or the text of
// AudioError BuildStream.
Result<std::unique_ptr<InputStream>> build_capture_stream(Device& device, const StreamConfig& config,
                                                          SampleFormat format, std::uint16_t channels,
                                                          SampleBuffer buffer, bool level,
                                                          std::shared_ptr<SharedResampler> resampler,
                                                          ErrorCallback on_failure = {});

}  // namespace pendro::audio
