#pragma once
// Stand-ins for modules that are not built yet. Each answers plainly that
// it is missing; none pretends to work.

#include "lib/services.h"

namespace pendro {

class UnbuiltRecording final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App& app, StartRecordingArgs args) override;
    Result<RecordingStopped> stop_recording_sync(App& app) override;
    Result<std::string> probe_mic() override;
    Result<std::vector<AudioDevice>> list_audio_devices() override;
    // No recording can exist without the recording module.
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}
};

class UnbuiltHardwareProber final : public HardwareProber {
public:
    Result<nlohmann::json> run_hardware_probe() override;
};

class UnbuiltMicMonitor final : public MicMonitor {
public:
    void start(App& app) override;
    void stop() override {}
};

}  // namespace pendro
