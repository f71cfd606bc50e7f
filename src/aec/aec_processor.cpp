/*
 * Queues both streams and lets the number of whole microphone frames decide how much each call
 * processes. The canceller and the preprocessor adapt from frame to frame, so audio has to be
 * passed in stream order. Microphone samples short of a frame stay queued for the next call.
 */
#include "aec/aec_processor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>

namespace pendro::aec {

std::unique_ptr<AecProcessor> AecProcessor::create(std::uint32_t sample_rate, EchoRate echo_rate) {
    // Also keeps the frame size above zero, which process() divides by.
    if (sample_rate < kMinSampleRate) return nullptr;
    return std::unique_ptr<AecProcessor>(new AecProcessor(sample_rate, echo_rate));
}

// At 16'000 Hz a frame is 160 samples and the filter 3'200, so it covers 200 ms of echo.
AecProcessor::AecProcessor(std::uint32_t sample_rate, EchoRate echo_rate)
    : sample_rate_(sample_rate), frame_size_(sample_rate / 100), filter_length_(sample_rate / 5) {
    const int frame = static_cast<int>(frame_size_);
    const int rate = static_cast<int>(sample_rate_);
    echo_ = speex_echo_state_init(frame, static_cast<int>(filter_length_));
    preprocess_ = speex_preprocess_state_init(frame, rate);
    // Lets the preprocessor also suppress the residual echo the canceller reports.
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
    if (echo_rate == EchoRate::microphone_rate) {
        int value = rate;
        speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &value);
    }
}

AecProcessor::~AecProcessor() {
    speex_echo_state_destroy(echo_);
    speex_preprocess_state_destroy(preprocess_);
}

Processed AecProcessor::process(std::span<const std::int16_t> mic, std::span<const std::int16_t> system) {
    mic_queue_.append(mic);
    far_queue_.append(system);

    // With 160-sample frames, 500 queued samples give 3 frames and leave 20 waiting.
    const std::size_t frames = mic_queue_.size() / frame_size_;
    Processed out;
    out.cleaned.resize(frames * frame_size_);
    out.far_end.resize(frames * frame_size_);

    std::vector<std::int16_t> mic_frame(frame_size_);
    std::vector<std::int16_t> far_frame(frame_size_);
    std::vector<std::int16_t> out_frame(frame_size_);
    for (std::size_t f = 0; f < frames; ++f) {
        mic_queue_.pop_front(mic_frame);
        const std::size_t got = far_queue_.pop_front(far_frame);
        // The buffer is reused, so without this a short read would leave the previous frame's
        // samples in the tail.
        std::fill(far_frame.begin() + static_cast<std::ptrdiff_t>(got), far_frame.end(), std::int16_t{0});

        speex_echo_cancellation(echo_, mic_frame.data(), far_frame.data(), out_frame.data());
        // Works in place on the canceller's output, and must follow it because the residual echo
        // it suppresses is estimated from that same frame.
        speex_preprocess_run(preprocess_, out_frame.data());

        const auto at = static_cast<std::ptrdiff_t>(f * frame_size_);
        std::copy(out_frame.begin(), out_frame.end(), out.cleaned.begin() + at);
        std::copy(far_frame.begin(), far_frame.end(), out.far_end.begin() + at);
    }
    return out;
}

}  // namespace pendro::aec
