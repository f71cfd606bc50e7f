#pragma once
// A recording stand-in for end-to-end tests of the windows around a
// recording (test builds only): it keeps the session state, not audio.

#include "app/services.h"

#include <mutex>

namespace pendro::test_hooks {

class TestRecording final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App& app, StartRecordingArgs args) override;
    Result<RecordingStopped> stop_recording_sync(App& app) override;
    std::optional<std::string> current_session_meeting_id() override;
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}

private:
    std::mutex mutex_;
    std::optional<std::string> meeting_;
    std::optional<RecordingStarted> started_;
};

}  // namespace pendro::test_hooks
