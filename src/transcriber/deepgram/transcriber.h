#pragma once
// Live transcription of one recording: a detached task that streams the
// audio channel to the service over as many connections as it takes.

#include "audio/audio_channel.h"
#include "base/result.h"
#include "transcriber/deepgram/config.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

namespace pendro {
class App;
}

namespace pendro::transcriber::deepgram {

inline constexpr std::uint32_t kMaxReconnects = 3;

struct TranscriberOptions {
    std::string service_url;  // empty: the build's speech-to-text address
    ConnectionTimings timings;
    std::chrono::milliseconds first_pause{250};  // doubled before each further reconnect
};

// 250 ms before reconnect 1, then 500 and 1000 (with the default first pause).
std::chrono::milliseconds reconnect_pause(std::uint32_t attempt, std::chrono::milliseconds first_pause);

// Milliseconds of audio that `bytes` of 16-bit samples hold.
std::int64_t audio_ms(std::uint64_t bytes, std::uint32_t sample_rate, std::uint16_t channels);

// Stands for a started transcriber; it gives no control over the work. Its
// only handle is `finished`, ready once the supervisor has ended: after the
// last connection sent CloseStream and drained, or after giving up.
class DeepgramTranscriber {
public:
    static Result<DeepgramTranscriber> create(App& app, std::string meeting_id, TranscriberConfig config,
                                              audio::AudioReceiver receiver, TranscriberOptions options = {});

    std::shared_future<void> finished() const { return finished_; }

private:
    explicit DeepgramTranscriber(std::shared_future<void> finished) : finished_(std::move(finished)) {}
    std::shared_future<void> finished_;
};

}  // namespace pendro::transcriber::deepgram
