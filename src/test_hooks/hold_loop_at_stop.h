#pragma once
// Holds the event loop at every stop (test builds only): with
// PENDRO_E2E_HOLD_LOOP_AT_STOP_MS set, a stop first makes the loop sleep that
// long and only then reaches the recording, as when WebKit keeps the loop
// busy at End.

#include "app/services.h"

#include <chrono>
#include <optional>

namespace pendro::test_hooks {

class HoldLoopAtStop final : public RecordingService {
public:
    HoldLoopAtStop(RecordingService& inner, std::chrono::milliseconds hold) : inner_(inner), hold_(hold) {}

    // The hold the environment asks for; none when unset or not a number.
    static std::optional<std::chrono::milliseconds> requested();

    Result<RecordingStarted> start_recording(App& app, StartRecordingArgs args) override;
    Result<RecordingStopped> stop_recording_sync(App& app) override;
    std::optional<std::string> current_session_meeting_id() override;
    std::optional<std::string> ending_meeting_id() override;
    void wait_for_finalize(std::chrono::steady_clock::time_point until) override;

private:
    RecordingService& inner_;
    std::chrono::milliseconds hold_;
};

}  // namespace pendro::test_hooks
