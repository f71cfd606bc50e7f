#pragma once
// The poll on Linux: the source-outputs (capture streams) of the default
// source, through libpulse. A stream of another process that is not corked
// means another application uses the microphone.

#include "mic_monitor/mic_monitor.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pendro::audio::pulse {
class PulseLoop;
}

namespace pendro::mic_monitor {

inline constexpr std::string_view kPulsePollerName = "PulseAudio";

class PulseMicPoller final : public MicSessionPoller {
public:
    explicit PulseMicPoller(std::optional<std::string> server = std::nullopt);
    ~PulseMicPoller() override;
    Result<bool> poll() override;

private:
    std::optional<std::string> server_;
    pid_t own_pid_;
    // Kept between polls; a dead connection is replaced at the next poll,
    // and the default source is looked up afresh every time.
    std::shared_ptr<audio::pulse::PulseLoop> loop_;
};

}  // namespace pendro::mic_monitor
