#pragma once
// The microphone probe and the input-device list: both go straight to the
// audio library and share nothing with a running recording.

#include "audio/backend.h"
#include "app/services.h"

#include <chrono>

namespace pendro::audio {

inline constexpr std::chrono::milliseconds kMicProbeWindow{600};

// True when the default microphone delivered any block (silence counts)
// between its stream's start and its destruction about 600 ms later.
bool probe_default_mic(AudioBackend& backend);

Result<std::vector<pendro::AudioDevice>> list_audio_devices(AudioBackend& backend);

class BackendAudioDevices final : public pendro::AudioDevices {
public:
    explicit BackendAudioDevices(AudioBackend& backend) : backend_(backend) {}
    Result<std::string> probe_mic() override;
    Result<std::vector<pendro::AudioDevice>> list_audio_devices() override;

private:
    AudioBackend& backend_;
};

}  // namespace pendro::audio
