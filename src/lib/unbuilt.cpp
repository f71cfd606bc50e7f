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

Status UnbuiltCompanionWindows::show_recording_pill(App&) { return unbuilt("the recording pill"); }
Status UnbuiltCompanionWindows::show_copilot_popout(App&, const std::string&) { return unbuilt("the co-pilot pop-out"); }
Status UnbuiltCompanionWindows::focus_main_and_open_meeting(App&, const std::string&) {
    return unbuilt("focusing the main window");
}
Status UnbuiltCompanionWindows::show_meeting_banner(App&, const MeetingBannerArgs&) {
    return unbuilt("the meeting banner");
}
Status UnbuiltCompanionWindows::request_meeting_action(App&, const std::string&, const std::string&,
                                                       const std::optional<std::string>&) {
    return unbuilt("meeting actions");
}

Result<ControlServerInfo> UnbuiltControlServer::start(App&) { return unbuilt("the control server"); }

Result<OAuthFlowStart> UnbuiltOAuthLoopback::start_oauth_flow(App&, const std::string&) {
    return unbuilt("the sign-in loopback");
}

Result<nlohmann::json> UnbuiltHardwareProber::run_hardware_probe() { return unbuilt("the hardware probe"); }

void UnbuiltMicMonitor::start(App&) { log::info("pendro_lib::mic_monitor", "mic_monitor · not built yet in this version"); }

}  // namespace pendro
