#pragma once
// The recording session: at most one meeting records at a time. The start
// opens the microphone and the system sound, starts the pump and the live
// transcriber and stores the session; the stop takes it out and answers at
// once, leaving the release of its resources to a detached finalize task,
// which reports `transcript_ended` once the session's last line is out.

#include "audio/audio_channel.h"
#include "audio/backend.h"
#include "audio/capture_health.h"
#include "audio/pump.h"
#include "audio/reopen.h"
#include "audio/sample_buffer.h"
#include "app/services.h"
#include "transcriber/deepgram/transcriber.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pendro::recording {

struct RecordingSession {
    std::string meeting_id;
    // Each reopens on the current default device when its stream fails.
    std::unique_ptr<audio::ReopeningCapture> mic_stream;
    std::unique_ptr<audio::ReopeningCapture> system_stream;  // none in a mono session
    // Tells both reopeners when the server's default devices change.
    std::shared_ptr<void> device_watch;
    // What the capture lost, reported as gaps in the audio sent.
    std::shared_ptr<audio::CaptureHealth> health;
    audio::SampleBuffer mic_buffer;
    audio::SampleBuffer system_buffer;  // stays empty in a mono session
    std::optional<audio::AudioSender> audio_tx;
    audio::StopFlag stop_flag;
    std::chrono::steady_clock::time_point started;
    std::int64_t started_at_unix_ms = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;
    bool system_audio = false;
    // Ready when the pump has ended (after its final drain) and when the
    // transcriber has finished its drain or given up.
    std::shared_future<void> pump_ended;
    std::shared_future<void> transcriber_finished;
};

struct CurrentSession {
    std::mutex mutex;
    std::optional<RecordingSession> session;
};

// The process's one recording slot.
inline CurrentSession CURRENT_SESSION;

inline constexpr std::chrono::milliseconds kLoopbackProbe{500};
inline constexpr std::int16_t kLoopbackPeakThreshold = 200;
inline constexpr std::chrono::milliseconds kMicGrace{1500};
// How long the finalize waits for a session's transcript to end before it
// reports `transcript_ended` anyway.
inline constexpr std::chrono::seconds kTranscriptEndLimit{30};
// How long after `transcript_ended` the page may still be finishing the
// meeting (its count, "completed", the finalize call): a quit then still
// hands the meeting to the page, which answers at once if it is done.
inline constexpr std::chrono::seconds kPageFinishGrace{30};

// `peak_abs_sample`: the largest absolute sample of a buffer, -32768
// counting as 32767; 0 when empty.
inline std::int16_t peak_abs_sample(const audio::SampleQueue& queue) { return queue.peak_abs(); }

// Wall-clock milliseconds since the epoch, truncated; 0 before 1970.
std::int64_t unix_ms(std::chrono::system_clock::time_point now);

class Recorder final : public RecordingService {
public:
    explicit Recorder(audio::AudioBackend& backend, transcriber::deepgram::TranscriberOptions options = {},
                      std::chrono::milliseconds page_finish_grace = kPageFinishGrace, audio::ReopenPolicy reopen = {})
        : backend_(backend), options_(std::move(options)), page_finish_grace_(page_finish_grace), reopen_(reopen) {}

    Result<RecordingStarted> start_recording(App& app, StartRecordingArgs args) override;
    Result<RecordingStopped> stop_recording_sync(App& app) override;
    std::optional<std::string> current_session_meeting_id() override;
    std::optional<std::string> ending_meeting_id() override;
    void wait_for_finalize(std::chrono::steady_clock::time_point until) override;

private:
    audio::AudioBackend& backend_;
    transcriber::deepgram::TranscriberOptions options_;
    std::chrono::milliseconds page_finish_grace_;
    audio::ReopenPolicy reopen_;

    // What the last stopped session's finalize is waiting on; `transcript_end_`
    // holds when its `transcript_ended` went out.
    std::mutex finalize_mutex_;
    std::vector<std::shared_future<void>> finalizing_;
    std::shared_future<std::chrono::steady_clock::time_point> transcript_end_;
    std::string finalizing_meeting_;
};

}  // namespace pendro::recording
