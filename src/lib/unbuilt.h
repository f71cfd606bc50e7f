#pragma once
// Stand-ins for modules that are not built yet. Each answers plainly that
// it is missing; none pretends to work.

#include "lib/services.h"

namespace pendro {

class UnbuiltRecording final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App& app, StartRecordingArgs args) override;
    Result<RecordingStopped> stop_recording_sync(App& app) override;
    // No recording can exist without the recording module.
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}
};

}  // namespace pendro
