#include "lib/unbuilt.h"

#include "lib/logging.h"

namespace pendro {

namespace {
Error unbuilt(std::string_view what) { return Error{std::string(what) + " is not built yet in this version"}; }
}  // namespace

Result<RecordingStarted> UnbuiltRecording::start_recording(App&, StartRecordingArgs) { return unbuilt("recording"); }
Result<RecordingStopped> UnbuiltRecording::stop_recording_sync(App&) { return Error{"no recording in progress"}; }
Result<std::string> UnbuiltRecording::probe_mic() { return unbuilt("the microphone probe"); }
Result<std::vector<AudioDevice>> UnbuiltRecording::list_audio_devices() { return unbuilt("the audio device list"); }

Result<nlohmann::json> UnbuiltHardwareProber::run_hardware_probe() { return unbuilt("the hardware probe"); }

void UnbuiltMicMonitor::start(App&) { log::info("pendro_lib::mic_monitor", "mic_monitor · not built yet in this version"); }

}  // namespace pendro
