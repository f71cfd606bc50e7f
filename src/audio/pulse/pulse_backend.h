#pragma once
// The audio library on Linux: the PulseAudio client library (PipeWire serves
// it too). The microphone is the default source, system sound the monitor of
// the default sink; monitor sources are not inputs.

#include "audio/backend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pendro::audio::pulse {

class PulseLoop;

// Who hears of the server's changes of default device.
struct DefaultWatchers {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> list;
    void notify();
};

class PulseBackend final : public AudioBackend {
public:
    // `server`: a PulseAudio server address; none means the user's default.
    explicit PulseBackend(std::optional<std::string> server = std::nullopt);
    ~PulseBackend() override;

    std::shared_ptr<Device> default_input_device() override;
    std::shared_ptr<Device> default_output_device() override;
    Result<std::vector<std::shared_ptr<Device>>> input_devices() override;
    std::optional<std::string> unreachable() override;
    // From the server's change events, on its connection's thread.
    std::shared_ptr<void> watch_defaults(std::function<void()> changed) override;

private:
    // The live connection, reconnecting after the server went away.
    Result<std::shared_ptr<PulseLoop>> connection();

    std::optional<std::string> server_;
    std::mutex mutex_;
    std::shared_ptr<PulseLoop> loop_;
    std::optional<std::string> unreachable_;  // the last connection's failure
    std::shared_ptr<DefaultWatchers> watchers_;
};

}  // namespace pendro::audio::pulse
