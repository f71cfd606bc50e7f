#pragma once
// The bodies of native commands that live in other modules (recording,
// audio devices, companion windows, control server, sign-in loopback, hardware probe,
// microphone monitor). The dispatcher and the setup hook only see these
// interfaces, so a module landing later changes no dispatcher code.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pendro {

class App;

struct RecordingStarted {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::int64_t started_at_unix_ms = 0;
    bool system_audio = false;
    friend bool operator==(const RecordingStarted&, const RecordingStarted&) = default;
};

struct RecordingStopped {
    double duration_seconds = 0;
    std::uint16_t channels = 0;
};

struct AudioDevice {
    std::string name;
    bool is_default = false;
};

struct StartRecordingArgs {
    std::string meeting_id;
    std::optional<std::string> deepgram_token;
    std::optional<std::vector<std::string>> keywords;
    std::optional<bool> privacy_mode;
    std::optional<bool> aec_enabled;
};

struct ControlServerInfo {
    std::uint16_t port = 0;
    std::string token;
};

struct OAuthFlowStart {
    std::string provider;
    std::string redirect_uri;
    std::string state;
};

struct MeetingBannerArgs {
    std::string meeting_id;
    std::string title;
    std::int32_t minutes_until = 0;
    std::optional<std::string> meeting_url;
    std::optional<std::string> variant;
    std::optional<std::string> source;
};

void to_json(nlohmann::json& j, const RecordingStarted& v);
void to_json(nlohmann::json& j, const RecordingStopped& v);
void to_json(nlohmann::json& j, const AudioDevice& v);
void to_json(nlohmann::json& j, const ControlServerInfo& v);
void to_json(nlohmann::json& j, const OAuthFlowStart& v);

// An operation that answers nothing on success, or an error text.
using Status = std::optional<Error>;

class RecordingService {
public:
    virtual ~RecordingService() = default;
    virtual Result<RecordingStarted> start_recording(App& app, StartRecordingArgs args) = 0;
    virtual Result<RecordingStopped> stop_recording_sync(App& app) = 0;
    virtual std::optional<std::string> current_session_meeting_id() = 0;
    // The meeting of a stopped session whose transcript has not ended yet
    // (its page is still finishing it); none once it ended.
    virtual std::optional<std::string> ending_meeting_id() { return std::nullopt; }
    // Waits until the last recording's end has reached the service (its
    // finalize is done) or `until` passes; at once when none is finalizing.
    virtual void wait_for_finalize(std::chrono::steady_clock::time_point until) = 0;
};

// The microphone probe and the device list: straight to the audio library,
// independent of any recording.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    // Blocking; the dispatcher runs it on the blocking pool.
    virtual Result<std::string> probe_mic() = 0;
    virtual Result<std::vector<AudioDevice>> list_audio_devices() = 0;
};

class CompanionWindows {
public:
    virtual ~CompanionWindows() = default;
    virtual Status show_recording_pill(App& app) = 0;
    virtual void hide_recording_pill(App& app) = 0;
    virtual Status show_copilot_popout(App& app, const std::string& meeting_id) = 0;
    virtual void hide_copilot_popout(App& app) = 0;
    virtual Status focus_main_and_open_meeting(App& app, const std::string& meeting_id) = 0;
    virtual Status show_meeting_banner(App& app, const MeetingBannerArgs& args) = 0;
    virtual void hide_meeting_banner(App& app) = 0;
    virtual Status request_meeting_action(App& app, const std::string& action, const std::string& title,
                                          const std::optional<std::string>& meeting_url) = 0;
    // Brings the pill in line with its rule, on the runtime; returns at once.
    virtual void spawn_pill_refresh(App& app) = 0;
    // Closes the banner because the main window gained focus; returns at once.
    virtual void spawn_close_banner_on_focus(App& app) = 0;
};

class ControlServer {
public:
    virtual ~ControlServer() = default;
    // Binds, starts serving on the runtime and returns its port and token.
    virtual Result<ControlServerInfo> start(App& app) = 0;
};

class OAuthLoopback {
public:
    virtual ~OAuthLoopback() = default;
    virtual Result<OAuthFlowStart> start_oauth_flow(App& app, const std::string& provider) = 0;
};

class HardwareProber {
public:
    virtual ~HardwareProber() = default;
    // About one second of measuring.
    virtual Result<nlohmann::json> run_hardware_probe() = 0;
};

class MicMonitor {
public:
    virtual ~MicMonitor() = default;
    // Reports its own failures; never fails the caller.
    virtual void start(App& app) = 0;
    virtual void stop() = 0;
};

struct Services {
    RecordingService& recording;
    CompanionWindows& windows;
    ControlServer& control_server;
    OAuthLoopback& oauth;
    HardwareProber& hardware;
    MicMonitor& mic_monitor;
    AudioDevices& audio_devices;
};

}  // namespace pendro
