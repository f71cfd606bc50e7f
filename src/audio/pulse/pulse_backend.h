#pragma once
// The audio library on Linux: the PulseAudio client library (PipeWire serves
// it too). The microphone is the default source, system sound the monitor of
// the default sink; monitor sources are not inputs.

#include "audio/backend.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pendro::audio::pulse {

class PulseLoop;

class PulseBackend final : public AudioBackend {
public:
    // `server`: a PulseAudio server address; none means the user's default.
    explicit PulseBackend(std::optional<std::string> server = std::nullopt);
    ~PulseBackend() override;

    std::shared_ptr<Device> default_input_device() override;
    std::shared_ptr<Device> default_output_device() override;
    Result<std::vector<std::shared_ptr<Device>>> input_devices() override;
    std::optional<std::string> unreachable() override;

private:
    // The live connection, reconnecting after the server went away.
    Result<std::shared_ptr<PulseLoop>> connection();

    std::optional<std::string> server_;
    std::mutex mutex_;
    std::shared_ptr<PulseLoop> loop_;
    std::optional<std::string> unreachable_;  // the last connection's failure
};

}  // namespace pendro::audio::pulse
