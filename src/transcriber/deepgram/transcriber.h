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
    // After the quick reconnects the supervisor goes on trying, at most this far apart.
    std::chrono::milliseconds longest_pause{5000};
    // The audio that may wait for the service; beyond it the oldest is dropped.
    std::chrono::milliseconds queue_limit{std::chrono::minutes(10)};
    // How long after the recording stopped a lost service is still tried for.
    std::chrono::milliseconds retry_after_stop{10000};
};

// 250 ms before reconnect 1, then 500 and 1000 (with the default first pause),
// doubling on to `longest`.
std::chrono::milliseconds reconnect_pause(std::uint32_t attempt, std::chrono::milliseconds first_pause,
                                          std::chrono::milliseconds longest = std::chrono::milliseconds::max());

// Stands for a started transcriber; it gives no control over the work. Its
// only handle is `finished`, ready once the supervisor has ended: after the
// last connection sent CloseStream and drained, or after giving up, which it
// does only once the recording has stopped and the service stayed away.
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
